// The plug-in's side of the file dialogs, against a driver of the test's
// own: paths of any length, and a failed dialog told from a cancel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/params/param_block.h"
#include "framework/params/param_files.h"
#include "framework/platform/os.h"
#include "interface/dialog_driver.h"

using namespace vl;
namespace fs = std::filesystem;

namespace {

// What the driver answers the next file dialog: 1 the path, 0 cancel, -1 a
// failed dialog.
struct Answer {
  int32_t kind = 0;
  std::string path;
};
// Shared by the test body, which writes it, and FileDialog, which reads it on every call.
Answer gAnswer;

void NoMessage(void*, const char*, const char*) {}
void NoBeep(void*, int32_t, int32_t) {}
void Version(void*, int32_t* nt, int32_t* major, int32_t* minor) { *nt = 1, *major = 10, *minor = 0; }
int32_t NoFolder(void*, char*, int32_t) { return 0; }
void Done(void*, const VlDialogView*, VlEvent* e) { *e = VlEvent{VL_EV_DONE, 0, 0, 0, 0, nullptr}; }
void Shown(void*, const VlDialogView*, int32_t) {}

// For a path that does not fit, it returns minus the size needed, terminator included: a
// 300-character path with capacity 256 gives -301.
int32_t FileDialog(void*, int32_t, char* path, int32_t capacity) {
  if (gAnswer.kind != 1) return gAnswer.kind;
  const int32_t need = int32_t(gAnswer.path.size()) + 1;
  if (need > capacity) return -need;  // asks again with room for it
  std::memcpy(path, gAnswer.path.c_str(), size_t(need));
  return 1;
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velantra-files-test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // No callback shows anything: Done ends each dialog at once with VL_EV_DONE, so only
    // FileDialog decides how a load or save turns out.
    driver = VlDriver{sizeof(VlDriver), nullptr, NoMessage, NoBeep, Version, NoFolder,
                      NoFolder,         FileDialog, Done,   Shown, nullptr};
    platform = VlHeadlessPlatform{0x1000, &driver, 0, 0, 1280, 800};
    // Load and save must reach this driver, so the platform is installed before any case runs.
    // TearDown removes it before deleting the directory.
    os::SetHostPlatform(&platform);
  }
  void TearDown() override {
    os::SetHostPlatform(nullptr);
    fs::remove_all(dir);
  }
  // FindField is dereferenced without a check, so the live table must have a field named "gain".
  int32_t LiveGain() const { return GetField(LiveParams(), *FindField(Params(), "gain")); }
  // A path of about length characters below dir, in segments of 200.
  std::string Deep(size_t length, const std::string& leaf) const {
    std::string p = dir.string();
    // Each pass adds a segment of at most 200 'd's, and the last one is cut so that the result is
    // exactly length characters long. With a 40-character dir, length 300 and leaf g.prm, the
    // segments are 200 and then 52, giving 294 + 1 + 5 = 300. If dir is already too long, no
    // segment is added and the path comes out longer.
    while (p.size() + 3 + leaf.size() <= length) {
      const size_t n = std::min<size_t>(200, length - p.size() - 2 - leaf.size());
      p += '/';
      p.append(n, 'd');
    }
    fs::create_directories(p);
    return p + "/" + leaf;
  }

  fs::path dir;
  VlDriver driver{};
  VlHeadlessPlatform platform{};
};

// A Testbed parameter file with gain 40, big-endian.
std::vector<uint8_t> GainFile() {
  // Bytes not written here stay zero. The load test expects this file to set the gain to 40, and
  // the default gain to be 100.
  std::vector<uint8_t> b(304, 0);
  const uint8_t header[] = {'T', 's', 't', 'b', 'P', 'r', 'm', 's', 0, 0, 0, 3,
                            's', 't', 'd', ' ', 0, 0, 0, 0xC9, 0, 0, 0x06, 0x95};
  std::memcpy(b.data(), header, sizeof header);
  b[287] = 40;
  return b;
}

}  // namespace

TEST_F(FileDialogTest, LoadTakesPathsOfAnyLengthAndTellsFailuresFromCancels) {
  const struct {
    const char* what;
    int32_t kind;
    size_t length;  // of the chosen path; 0: a file that does not exist
    bool error;
    bool loaded;
  } cases[] = {
      {"short path", 1, 60, false, true},      {"path of 300", 1, 300, false, true},
      {"path of 4000", 1, 4000, false, true},  {"cancel", 0, 60, false, false},
      {"failed dialog", -1, 60, true, false},  {"missing file", 1, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With length 0 no file is written, so the dialog succeeds but the path it answers does not
    // exist.
    std::string path = c.length ? Deep(c.length, "g.prm") : (dir / "missing.prm").string();
    if (c.length) {
      const std::vector<uint8_t> bytes = GainFile();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 304);
    }
    gAnswer = Answer{c.kind, path};
    // Resetting to defaults before each case stops a gain of 40 from an earlier load showing in a
    // case that must not load.
    SetDefaultParams(nullptr, LiveParams());
    const int32 r = LoadParamFile();
    // A cancel returns 0, just as a success does; the gain check below is what tells the two
    // apart.
    EXPECT_EQ(r != 0, c.error) << r;
    EXPECT_EQ(LiveGain(), c.loaded ? 40 : 100);
  }
}

TEST_F(FileDialogTest, SaveTakesPathsOfAnyLengthAndTellsFailuresFromCancels) {
  const struct {
    const char* what;
    int32_t kind;
    size_t length;
    bool error;
    bool saved;
  } cases[] = {
      {"path of 300", 1, 300, false, true},
      {"path of 4000", 1, 4000, false, true},
      {"cancel", 0, 60, false, false},
      {"failed dialog", -1, 60, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Deep creates the directory even for a cancel or a failed dialog, so only the file itself
    // shows whether the save wrote anything.
    const std::string path = Deep(c.length, "s.prm");
    gAnswer = Answer{c.kind, path};
    SetDefaultParams(nullptr, LiveParams());
    const int32 r = SaveParamFile();
    EXPECT_EQ(r != 0, c.error) << r;
    std::error_code ec;
    // With an error_code, file_size returns uintmax_t(-1) for a missing file; a saved file is as
    // long as the one the load test reads.
    EXPECT_EQ(fs::file_size(path, ec), c.saved ? 304u : uintmax_t(-1));
  }
}
