// Shared pieces of the tests that run the test plug-in through our host.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/lib/host.h"
#include "host/lib/library.h"

namespace vl::test {

namespace fs = std::filesystem;

// A user who follows a script: each step returns the next event, and may
// look at the dialog first.
class ScriptedUser : public host::User {
 public:
  using Step = std::function<VlEvent(const VlDialogView&)>;
  std::deque<Step> steps;
  std::deque<std::string> files;  // answers to file dialogs; empty: cancel
  std::vector<std::string> messageBoxes;
  std::vector<std::pair<int32_t, int32_t>> beeps;
  int dialogsOpened = 0;
  int asked = 0;  // how often the dialog asked for the next action
  std::function<void(const VlDialogView&, bool)> onDialog;
  // Popup menus: the items each one showed, and the answers to give (-1
  // dismisses; none left: dismissed).
  std::vector<std::vector<std::string>> menus;
  std::deque<int32_t> menuChoices;
  int32_t ChooseMenuItem(const std::vector<std::string>& items) override;

  void MessageBox(const std::string& title, const std::string& text) override;
  void Beep(int32_t f, int32_t ms) override { beeps.emplace_back(f, ms); }
  bool ChooseFile(bool save, std::string* path) override;
  VlEvent NextEvent(const VlDialogView& view) override;
  void DialogShown(const VlDialogView& view, bool open) override;
  std::string lastTitle;
};

VlEvent Event(int32_t kind, int32_t control = 0, int32_t value = 0, const char* text = nullptr);
VlEvent Mouse(int32_t kind, int32_t x, int32_t y);  // in the preview window (control 5)

// Reading the dialog the user sees.
std::string Text(const VlDialogView& v, int32_t id);
VlControlState State(const VlDialogView& v, int32_t id);
// A pixel of the dialog's canvas, in its client coordinates: r, g, b.
std::array<int, 3> Pixel(const VlDialogView& v, int32_t x, int32_t y);
// A pixel of the preview window's client area.
std::array<int, 3> PreviewPixel(const VlDialogView& v, int32_t x, int32_t y);

// An image whose samples differ from pixel to pixel and plane to plane.
host::Image Pattern(int32_t width, int32_t height, int32_t planes, int32_t depth,
                    host::ColourModel model = host::ColourModel::RGB);

// What a run of the tool printed and how it ended.
struct ToolRun {
  int status;  // the exit status; -1 when it did not exit
  std::string out, err;
};

// A file's whole text.
std::string Slurp(const fs::path& p);

class TestbedTest : public ::testing::Test {
 protected:
  // The library under test: Testbed unless a fixture says otherwise.
  virtual const char* LibraryPath() const { return VELANTRA_TESTBED; }
  void SetUp() override;
  void TearDown() override;
  host::Host& NewHost();
  fs::path SettingsFile() const { return appData / "velantra" / "PS Filters" / "Testbed"; }
  std::vector<uint8_t> ReadFile(const fs::path& p) const;
  void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) const;
  // Sets the parameters handle kept by the host to gain and offset, with the
  // dialog flag cleared so that a repeat renders with them.
  void SetLive(int32_t gain, int32_t offset);
  // Runs the tool (VELANTRA_TOOL) with args, shell words; with settings, its
  // settings folder is this test's application-data folder.
  ToolRun Tool(const std::string& args, bool settings = false);
  // A shell command line that runs the tool by $VELANTRA.
  ToolRun Shell(const std::string& command);
  int32_t HandleInt(size_t at) const;

  host::PluginLibrary library;
  std::unique_ptr<host::Host> host;
  ScriptedUser user;
  fs::path dir;      // scratch folder of the test
  fs::path appData;  // the user's application-data folder
};

// The test plug-in's block: 24-byte header, then the body.
constexpr size_t kBlockSize = 304;
constexpr size_t kShowDialogAt = 24, kNameAt = 28, kGainAt = 284, kOffsetAt = 288, kTagAt = 292;

// The gain and offset the test plug-in applies to an 8-bit sample.
inline int32_t Expected8(int32_t v, int32_t gain, int32_t offset) {
  const int32_t o = v * gain / 100 + offset;
  return o < 0 ? 0 : (o > 255 ? 255 : o);
}

}  // namespace vl::test
