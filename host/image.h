// Images as our host holds them: interleaved planes, 8 bits (0..255) or
// 16 bits on the host scale 0..32768, with an image mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::host {

// Colour model of the image; with the depth it gives the record's imageMode.
enum class ColourModel { Gray, RGB, CMYK, Lab, Multichannel };

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;  // 1..24: colour planes first, then extra planes (alpha, spot)
  int32_t depth = 8;   // 8 or 16
  ColourModel model = ColourModel::RGB;
  // Samples, interleaved, rows without padding. 16-bit samples are uint16_t
  // in machine order on 0..32768.
  std::vector<uint8_t> data;

  // Carried through unchanged from the file read to the file written.
  std::vector<uint8_t> iccProfile;
  double xResolution = 0;  // pixels per inch; 0 = unknown
  double yResolution = 0;

  int32_t BytesPerSample() const { return depth == 16 ? 2 : 1; }
  int32_t RowBytes() const { return width * planes * BytesPerSample(); }
  size_t ByteSize() const { return size_t(RowBytes()) * size_t(height); }
  uint8_t* Row(int32_t y) { return data.data() + size_t(y) * size_t(RowBytes()); }
  const uint8_t* Row(int32_t y) const { return data.data() + size_t(y) * size_t(RowBytes()); }
  uint16_t* Row16(int32_t y) { return reinterpret_cast<uint16_t*>(Row(y)); }
  const uint16_t* Row16(int32_t y) const { return reinterpret_cast<const uint16_t*>(Row(y)); }

  // Number of colour planes of the model (Multichannel: every plane).
  int32_t ColourPlanes() const;
  // The interface's image mode (1 gray, 3 RGB, 4 CMYK, 7 multichannel,
  // 9 Lab; 10..14 for the 16-bit forms).
  int16_t Mode() const;

  // Allocates zeroed samples for the given geometry.
  void Allocate(int32_t w, int32_t h, int32_t nPlanes, int32_t bitDepth, ColourModel m);
};

// 16-bit file samples (0..65535) to and from the host scale (0..32768);
// lossless for every host value.
inline uint16_t FileToHost16(uint32_t v) { return uint16_t((v * 32768u + 32767u) / 65535u); }
inline uint16_t HostToFile16(uint32_t h) { return uint16_t((h * 65535u + 16384u) / 32768u); }

const char* ModelName(ColourModel m);

}  // namespace vl::host
