// What the format readers and writers share inside the imageio library. Their
// messages are the part after "cannot read 'file': "; imageio.cpp adds the
// rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/image.h"

// Which libraries the build found; CMake defines each to 0 or 1.
#ifndef VELANTRA_HAVE_PNG
#define VELANTRA_HAVE_PNG 0
#endif
#ifndef VELANTRA_HAVE_TIFF
#define VELANTRA_HAVE_TIFF 0
#endif
#ifndef VELANTRA_HAVE_JPEG
#define VELANTRA_HAVE_JPEG 0
#endif

namespace vl::host::imageio {

// The plug-in interface has 16-bit coordinates.
constexpr uint64_t kMaxDimension = 30000;
// Upper bound on the samples of one image, whatever the format.
constexpr uint64_t kMaxSampleBytes = uint64_t(1) << 31;

// Checks a geometry found in a file before anything is allocated for it;
// returns a message, empty when the image can be held.
std::string CheckGeometry(uint64_t width, uint64_t height, uint64_t planes, int depth);

// What one read may take on. A reader checks the size its file declares
// against these before it decodes or allocates anything for the samples.
struct ReadLimits {
  uint64_t maxPixels = 0;  // this many pixels or more are refused; 0: no limit
  // The declared size of a file refused for maxPixels; 0 otherwise.
  uint64_t refusedWidth = 0, refusedHeight = 0;
};

// Empty when width x height is under the limit; otherwise notes the size in
// limits and returns a message.
std::string CheckPixels(uint64_t width, uint64_t height, ReadLimits* limits);

// The message for a file too short to hold the pixels it declares.
std::string TooShort(uint64_t width, uint64_t height);

// Library messages made fit for one line.
std::string OneLine(const char* text);

// Host samples clamped to the host scale before they go to a file.
inline uint16_t HostSampleToFile16(uint16_t h) { return HostToFile16(h > 32768 ? 32768u : h); }

// PAM is streamed both ways: no library, no second copy of the samples.
std::string ReadPam(std::istream& in, Image* out, ReadLimits* limits);
std::string CheckPamWritable(const Image& image);
std::string WritePam(std::ostream& out, const Image& image);

// The library formats decode from memory and encode into the file as they
// go, so that no whole encoded image is held. TIFF's encoder reads back
// what it wrote (its directories point backwards), hence a stream both ways.
std::string ReadPng(const uint8_t* data, size_t size, Image* out, ReadLimits* limits);
std::string CheckPngWritable(const Image& image);
std::string EncodePng(const Image& image, std::ostream& out);

std::string ReadTiff(const uint8_t* data, size_t size, Image* out, ReadLimits* limits);
std::string CheckTiffWritable(const Image& image);
std::string EncodeTiff(const Image& image, std::iostream& file);

std::string ReadJpeg(const uint8_t* data, size_t size, Image* out, ReadLimits* limits);
std::string CheckJpegWritable(const Image& image);
std::string EncodeJpeg(const Image& image, std::ostream& out);

}  // namespace vl::host::imageio
