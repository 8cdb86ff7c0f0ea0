/*
 * Builds the fixtures shared by the imageio tests: a scratch folder per test, fixed 8- and 16-bit
 * images, sample access by pixel and plane, comparisons that report the first mismatch, small ICC
 * profiles, and raw file helpers. SampleAt and SetSample are the one place where (x, y, plane)
 * becomes an index into an interleaved row, using Row16 at depth 16 and Row otherwise. The
 * generators write through SetSample and the comparisons read through SampleAt. SameImage and
 * CloseImage both run SameGeometry first, so their sample loops only read images of equal size
 * whose buffers have the expected length.
 */
#include "test_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vl::host::test {

// The folder name comes from the running test, so tests never share files. Outside a test only the
// prefix is used.
TempDir::TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "velantra_imageio_";
  if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized gtest names contain '/', which would otherwise create nested folders.
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  }
  dir_ = std::filesystem::temp_directory_path() / name;
  // Removing first clears anything an earlier run of the same test left behind.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload stops a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(dir_, ec);
}

uint32_t SampleAt(const Image& im, int32_t x, int32_t y, int32_t plane) {
  // Samples are interleaved by pixel: in RGB, x = 2 and plane 1 give index 2 × 3 + 1 = 7 within
  // row y.
  const size_t i = size_t(x) * size_t(im.planes) + size_t(plane);
  // Any depth other than 16 is read as bytes.
  return im.depth == 16 ? im.Row16(y)[i] : im.Row(y)[i];
}

void SetSample(Image* im, int32_t x, int32_t y, int32_t plane, uint32_t value) {
  const size_t i = size_t(x) * size_t(im->planes) + size_t(plane);
  if (im->depth == 16) {
    // The value is cut to the sample type, so callers must keep it within the depth's range.
    im->Row16(y)[i] = uint16_t(value);
  } else {
    im->Row(y)[i] = uint8_t(value);
  }
}

Image MakeImage(int32_t width, int32_t height, int32_t planes, int32_t depth, ColourModel model) {
  Image im;
  im.Allocate(width, height, planes, depth, model);
  // The 16-bit host scale tops out at 32768, not 65535.
  const uint32_t full = depth == 16 ? 32768u : 255u;
  // 12345 % (full + 1) is 12345 at 16 bits and 57 at 8 bits.
  const uint32_t corners[] = {0, full, 1, full - 1, full / 2, 12345u % (full + 1), 77};
  // With a fixed seed, every call with the same arguments builds the same image.
  uint32_t state = 2463534242u;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < planes; ++p) {
        // The xorshift state advances once per sample, corner samples included, so the other
        // values depend only on the sample's position.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int32_t pixel = y * width + x;
        // Each plane gets every extreme, in a different pixel.
        const int32_t k = (pixel + p) % 10;
        // Within the first ten pixels, plane p takes corners[k] where k = (pixel + p) % 10 is
        // below 7. Plane 0 gets 0 at pixel 0 and full at pixel 1, while plane 1 gets full at pixel
        // 0. Images under ten pixels miss some extremes.
        const uint32_t v = (pixel < 10 && k < 7) ? corners[k] : state % (full + 1);
        SetSample(&im, x, y, p, v);
      }
    }
  }
  return im;
}

Image MakeSmoothImage(int32_t width, int32_t height, int32_t planes, ColourModel model) {
  Image im;
  // Always 8 bits, whatever the model.
  im.Allocate(width, height, planes, 8, model);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t p = 0; p < planes; ++p) {
        // t stays within 0.1..0.9, so samples run from 26 to 230 and never clip. The 1.3 phase
        // step per plane keeps the planes different.
        const double t = 0.5 + 0.4 * std::sin(0.11 * x + 0.07 * y + 1.3 * p);
        SetSample(&im, x, y, p, uint32_t(std::lround(255 * t)));
      }
    }
  }
  return im;
}

namespace {

::testing::AssertionResult SameGeometry(const Image& e, const Image& a) {
  // A geometry or model mismatch is reported on one line that describes both images.
  if (e.width != a.width || e.height != a.height || e.planes != a.planes || e.depth != a.depth ||
      e.model != a.model) {
    std::ostringstream s;
    s << "expected " << e.width << "x" << e.height << " " << ModelName(e.model) << " " << e.planes
      << " planes " << e.depth << "-bit, got " << a.width << "x" << a.height << " "
      << ModelName(a.model) << " " << a.planes << " planes " << a.depth << "-bit";
    return ::testing::AssertionFailure() << s.str();
  }
  // Comparing the length with ByteSize keeps the sample loops from reading past a short buffer.
  if (a.data.size() != a.ByteSize()) return ::testing::AssertionFailure() << "bad data size";
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SameImage(const Image& expected, const Image& actual) {
  if (auto r = SameGeometry(expected, actual); !r) return r;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      for (int32_t p = 0; p < expected.planes; ++p) {
        // The first differing sample, scanning by row, then column, then plane, is reported and
        // the scan stops there.
        const uint32_t e = SampleAt(expected, x, y, p), a = SampleAt(actual, x, y, p);
        if (e != a) {
          return ::testing::AssertionFailure() << "sample (" << x << "," << y << ") plane " << p
                                               << ": expected " << e << ", got " << a;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CloseImage(const Image& expected, const Image& actual, int maxDiff,
                                      double maxMeanDiff) {
  if (auto r = SameGeometry(expected, actual); !r) return r;
  double total = 0;
  size_t count = 0;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      for (int32_t p = 0; p < expected.planes; ++p) {
        const int d = std::abs(int(SampleAt(expected, x, y, p)) - int(SampleAt(actual, x, y, p)));
        // One sample over maxDiff fails at once, before the mean is known.
        if (d > maxDiff) {
          return ::testing::AssertionFailure()
                 << "sample (" << x << "," << y << ") plane " << p << " differs by " << d;
        }
        total += d;
        ++count;
      }
    }
  }
  // An image with no samples gives 0/0, a NaN that compares false, so it passes.
  if (total / double(count) > maxMeanDiff) {
    return ::testing::AssertionFailure() << "mean difference " << total / double(count);
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> TestIcc(const char signature[4]) {
  // Header, one tag, and tag data that does not compress to almost nothing
  // (libpng refuses iCCP chunks that do).
  std::vector<uint8_t> p(656, 0);
  // Stores v big-endian, the byte order ICC profiles use for numbers.
  const auto put32 = [&p](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  // The profile's size field holds 656, the full length.
  put32(0, uint32_t(p.size()));
  put32(8, 0x02100000);  // version 2.1
  // Profile class at 12, the caller's colour space at 16, connection space at 20, and the file
  // signature at 36.
  std::memcpy(&p[12], "mntr", 4);
  std::memcpy(&p[16], signature, 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  put32(68, 0x0000F6D6);  // D50
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  // The tag table at 128 holds one entry with signature, offset 144 and size 512, so the tag ends
  // at 144 + 512 = 656, exactly the end of the profile.
  put32(128, 1);  // one tag
  std::memcpy(&p[132], "cprt", 4);
  put32(136, 144);
  put32(140, 512);
  std::memcpy(&p[144], "text", 4);
  uint32_t state = 1;
  // The bytes from 152 on, after the type signature and its four zero bytes, come from a linear
  // congruential sequence using bits 16 to 23 of each state.
  for (size_t i = 152; i < p.size(); ++i) {
    state = state * 1103515245u + 12345u;
    p[i] = uint8_t(state >> 16);
  }
  return p;
}

std::vector<uint8_t> TestIccFor(ColourModel model) {
  // Each model maps to a four-character colour space signature, padded with a space where needed.
  switch (model) {
    case ColourModel::Gray: return TestIcc("GRAY");
    case ColourModel::RGB: return TestIcc("RGB ");
    case ColourModel::CMYK: return TestIcc("CMYK");
    case ColourModel::Lab: return TestIcc("Lab ");
    case ColourModel::Multichannel: return TestIcc("7CLR");
  }
  // An enum value outside the five cases gives an empty profile.
  return {};
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // Binary mode returns the bytes unchanged. A file that cannot be opened yields an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // trunc drops any earlier content, so a shorter write leaves no old tail.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// This overload throws on a filesystem error, which gtest reports as a failure instead of reading
// it as false.
bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace vl::host::test
