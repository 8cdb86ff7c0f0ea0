// Helpers shared by the imageio tests: scratch folders, generated images,
// sample comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image.h"

namespace vl::host::test {

// A folder of its own for each test, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Samples that cover the extremes of the depth (0, full, 1, full - 1, the
// middle) in the first pixels and vary everywhere else.
Image MakeImage(int32_t width, int32_t height, int32_t planes, int32_t depth, ColourModel model);
// Smooth content that lossy compression keeps close.
Image MakeSmoothImage(int32_t width, int32_t height, int32_t planes, ColourModel model);

uint32_t SampleAt(const Image& im, int32_t x, int32_t y, int32_t plane);
void SetSample(Image* im, int32_t x, int32_t y, int32_t plane, uint32_t value);

// Same geometry, model and samples; the first difference otherwise.
::testing::AssertionResult SameImage(const Image& expected, const Image& actual);
// Same geometry and model, samples within a tolerance (largest and mean).
::testing::AssertionResult CloseImage(const Image& expected, const Image& actual, int maxDiff,
                                      double maxMeanDiff);

// A small ICC profile for the colour space signature that libpng accepts.
std::vector<uint8_t> TestIcc(const char signature[4]);
std::vector<uint8_t> TestIccFor(ColourModel model);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

}  // namespace vl::host::test
