// The framework's readers of the plug-in's own files, on arbitrary bytes in
// memory (no file, no host run: a million inputs in minutes): with
// VL_FUZZ_PARAMS the bytes are a parameter file as Load... reads it; with
// VL_FUZZ_SETTINGS they are the last-used settings file a first run reads.
// A file that is refused says why with one of the three messages; one that
// is taken, clamped as a run clamps it and saved again, reads back to the
// same saved bytes. (What a render makes of any block at all is the render
// targets' part.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/params/param_block.h"
#include "framework/params/param_files.h"

using namespace vl;

namespace {

// A block of this plug-in with its defaults, in machine order.
std::vector<uint8_t> DefaultBlock() {
  static const FilterRecord record{};
  std::vector<uint8_t> block(size_t(ThisPlugin().blockSize), 0);
  InitParamBlock(&record, block.data());
  return block;
}

// The block as the files hold it, after the clamp every run applies.
std::vector<uint8_t> Saved(std::vector<uint8_t> block) {
  ClampParams(block.data() + kHeaderSize);
  std::vector<uint8_t> file(block.size());
  SettingsFileBytes(block.data(), file.data());
  return file;
}

// What reading the bytes keeps: the file saved from it, or nothing when the
// bytes are refused.
bool Read(const uint8_t* data, size_t size, std::vector<uint8_t>* saved) {
  std::vector<uint8_t> block = DefaultBlock();
  const int32 n = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32(size);
#if defined(VL_FUZZ_PARAMS)
  const int32 refused = ParamsFromFile(data, n, block.data() + kHeaderSize);
  if (refused != 0 && refused != 2011 && refused != 2012 && refused != 2013) std::abort();
  if (refused != 0) return false;
#elif defined(VL_FUZZ_SETTINGS)
  if (!SettingsFromFile(data, n, block.data())) return false;
#else
#error "no file chosen"
#endif
  *saved = Saved(std::move(block));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> once, twice;
  if (!Read(data, size, &once)) return 0;
  // Saved, the file is taken again and saves to the same bytes.
  if (!Read(once.data(), once.size(), &twice)) std::abort();
  if (once != twice) std::abort();
  return 0;
}
