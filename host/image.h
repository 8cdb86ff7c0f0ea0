// Images as our host holds them: interleaved planes, 8 bits (0..255) or
// 16 bits on the host scale 0..32768, with an image mode.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vl::host {

// Where the samples of images live. Large blocks are aligned to 2 MiB and,
// on Linux, asked to use huge pages, so that a fresh image costs a few page
// faults instead of one per 4 KiB; and growing a block does not clear it,
// since samples are written before they are read (Allocate clears).
template <typename T>
struct SampleAllocator {
  using value_type = T;
  SampleAllocator() = default;
  template <typename U>
  SampleAllocator(const SampleAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n);
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  bool operator==(const SampleAllocator&) const { return true; }
};

void* AllocateSamples(size_t bytes);
void FreeSamples(void* p, size_t bytes);

template <typename T>
T* SampleAllocator<T>::allocate(size_t n) {
  return static_cast<T*>(AllocateSamples(n * sizeof(T)));
}
template <typename T>
void SampleAllocator<T>::deallocate(T* p, size_t n) {
  FreeSamples(p, n * sizeof(T));
}

using Samples = std::vector<uint8_t, SampleAllocator<uint8_t>>;

// Samples compare with plain bytes.
inline bool operator==(const Samples& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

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
  Samples data;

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
