// Reading and writing image files: PNG, TIFF and JPEG through their libraries
// where the build has them, PAM always.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "host/image.h"

namespace vl::host {

enum class FileFormat { Unknown, PNG, TIFF, JPEG, PAM };

// Format from a file name's extension (.png, .tif, .tiff, .jpg, .jpeg, .pam),
// letter case ignored.
FileFormat FormatFromName(const std::string& path);

// Whether this build can read and write the format.
bool FormatAvailable(FileFormat f);

// Files that declare this many megapixels (millions of pixels) or more are
// refused unless the caller raises the limit.
constexpr uint64_t kDefaultMaxMegapixels = 400;

// Reads the file, recognising the format by its content. Returns an empty
// string on success, otherwise a one-line message for the user. A file that
// declares maxMegapixels million pixels or more is refused from its header,
// before anything is decoded (0: no limit); *overLimit (when given) tells
// that refusal from the others.
std::string ReadImageFile(const std::string& path, Image* out,
                          uint64_t maxMegapixels = kDefaultMaxMegapixels, bool* overLimit = nullptr);

// Writes the image in the format of the file name's extension, keeping its
// model, depth and planes; a format that cannot hold them is an error, and
// nothing is written then. Returns an empty string on success.
std::string WriteImageFile(const std::string& path, const Image& image);

// The same into a stream open for reading and writing (TIFF reads back what
// it wrote) whose file the caller owns: the format goes by name's extension,
// and messages name it. Nothing is removed on a failure.
std::string WriteImageStream(const std::string& name, std::iostream& file, const Image& image);

// Whether WriteImageFile could write the image to a file of this name as
// far as its format goes (extension, model, depth, channels), without
// touching the disk: empty, or the message WriteImageFile would give.
std::string CheckWritable(const std::string& path, const Image& image);

}  // namespace vl::host
