/*
 * Test support for running a plug-in through the host: ScriptedUser answers the host's user
 * callbacks from queues that a test fills and records what it was shown, free functions build
 * events and read the dialog's controls and canvas, and Pattern makes reproducible images.
 * TestbedTest loads the library and gives each test a scratch folder with its own application-data
 * folder. It then creates hosts tied to the shared ScriptedUser, runs the command-line tool
 * through the shell, and edits the parameters block that the host keeps.
 */
#include "tests/e2e/testbed_fixture.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/wait.h>

#include <unistd.h>

namespace vl::test {

void ScriptedUser::MessageBox(const std::string& title, const std::string& text) {
  lastTitle = title;
  messageBoxes.push_back(text);
}

// An empty queue cancels; a queued empty string is used up and also counts as a cancel.
bool ScriptedUser::ChooseFile(bool, std::string* path) {
  if (files.empty()) return false;
  *path = files.front();
  files.pop_front();
  return !path->empty();
}

VlEvent ScriptedUser::NextEvent(const VlDialogView& view) {
  ++asked;
  // When the script runs out the dialog is closed with VL_EV_DONE, so it never waits for an event
  // that will not come.
  if (steps.empty()) return Event(VL_EV_DONE);
  // The step is taken off the queue before it runs, so steps it pushes go behind the ones still
  // waiting.
  Step s = std::move(steps.front());
  steps.pop_front();
  return s(view);
}

int32_t ScriptedUser::ChooseMenuItem(const std::vector<std::string>& items) {
  menus.push_back(items);
  // The items are recorded even when no answer is left, and -1 then dismisses the menu.
  if (menuChoices.empty()) return -1;
  const int32_t c = menuChoices.front();
  menuChoices.pop_front();
  return c;
}

void ScriptedUser::DialogShown(const VlDialogView& view, bool open) {
  // Only openings are counted, but onDialog hears both the opening and the closing.
  if (open) ++dialogsOpened;
  if (onDialog) onDialog(view, open);
}

VlEvent Event(int32_t kind, int32_t control, int32_t value, const char* text) {
  return VlEvent{kind, control, value, 0, 0, text};
}

VlEvent Mouse(int32_t kind, int32_t x, int32_t y) { return VlEvent{kind, 5, 0, x, y, nullptr}; }

std::string Text(const VlDialogView& v, int32_t id) {
  char b[1024] = "";
  // A negative result becomes "<missing>", so tests compare strings instead of reading an unset
  // buffer.
  if (v.controlText(v.dialog, id, b, sizeof b) < 0) return "<missing>";
  return b;
}

VlControlState State(const VlDialogView& v, int32_t id) {
  VlControlState s{};
  // EXPECT, not ASSERT: a missing control is reported and the test goes on with a zeroed state.
  EXPECT_TRUE(v.controlState(v.dialog, id, &s)) << "control " << id;
  return s;
}

std::array<int, 3> Pixel(const VlDialogView& v, int32_t x, int32_t y) {
  const VlCanvas* c = v.canvas(v.dialog);
  // Points outside the canvas give -1 in each channel instead of a read outside rgb.
  if (x < 0 || y < 0 || x >= c->width || y >= c->height) return {-1, -1, -1};
  const uint8_t* p = c->rgb + size_t(y) * size_t(c->rowBytes) + size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

std::array<int, 3> PreviewPixel(const VlDialogView& v, int32_t x, int32_t y) {
  // Moves from preview-client to canvas coordinates by the preview control's left and top.
  const VlControlState s = State(v, 5);
  return Pixel(v, s.left + x, s.top + y);
}

host::Image Pattern(int32_t width, int32_t height, int32_t planes, int32_t depth, host::ColourModel model) {
  host::Image im;
  im.Allocate(width, height, planes, depth, model);
  // The seed comes only from the arguments, so equal arguments give equal images in every run; 600
  // x 300 x 3 x 8 seeds 78600 + 2100 + 9 + 8 = 80717.
  std::mt19937 rng(uint32_t(width * 131 + height * 7 + planes * 3 + depth));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * planes; ++x) {
      if (depth == 16) {
        // 16-bit samples run from 0 to 32768 inclusive.
        im.Row16(y)[x] = uint16_t(rng() % 32769);
      } else {
        im.Row(y)[x] = uint8_t(rng());
      }
    }
  return im;
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ToolRun TestbedTest::Tool(const std::string& args, bool settings) {
  return Shell(std::string(VELANTRA_TOOL) + " " + args + (settings ? " --settings-dir " + appData.string() : ""));
}

ToolRun TestbedTest::Shell(const std::string& command) {
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  setenv("VELANTRA", VELANTRA_TOOL, 1);
  // The braces group the whole command line, so both redirections catch the output of every part
  // of it; each call overwrites the two files.
  const std::string cmd = "{ " + command + "; } >" + out.string() + " 2>" + err.string();
  const int status = std::system(cmd.c_str());
  // -1 when the shell did not exit normally, for instance when it was killed by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

void TestbedTest::SetUp() {
  std::string error;
  ASSERT_TRUE(library.Load(LibraryPath(), &error)) << error;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The pid in the name keeps test processes running at the same time apart, and the removal below
  // clears what an earlier run left.
  dir = fs::temp_directory_path() / "velantra-tests" /
        (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  appData = dir / "appdata";
  fs::create_directories(appData);
  NewHost();
}

void TestbedTest::TearDown() {
  // The host goes first; the folder is kept after a failure so it can be inspected.
  host.reset();
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(dir, ec);
}

host::Host& TestbedTest::NewHost() {
  // The user is shared across hosts, so queued answers and recorded messages carry over when a
  // test calls NewHost.
  host = std::make_unique<host::Host>(library);
  host->user = &user;
  host->env.appDataFolder = appData.string();
  return *host;
}

std::vector<uint8_t> TestbedTest::ReadFile(const fs::path& p) const {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void TestbedTest::WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) const {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void TestbedTest::SetLive(int32_t gain, int32_t offset) {
  std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  ASSERT_EQ(b.size(), kBlockSize);
  const int32_t zero = 0;
  std::memcpy(&b[kShowDialogAt], &zero, 4);
  std::memcpy(&b[kGainAt], &gain, 4);
  std::memcpy(&b[kOffsetAt], &offset, 4);
  // The old handle is freed before the rebuilt one is installed, so the host holds only the new
  // block.
  host::Host::FreeHandle(host->Parameters());
  host->SetParameters(host::Host::NewHandleWith(b));
}

int32_t TestbedTest::HandleInt(size_t at) const {
  const std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  int32_t v = 0;
  // A block too short for the field gives 0.
  if (b.size() >= at + 4) std::memcpy(&v, &b[at], 4);
  return v;
}

}  // namespace vl::test
