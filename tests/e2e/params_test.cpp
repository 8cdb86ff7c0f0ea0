// The parameters handle, the last-used settings file and parameter files,
// through the host and the test plug-in's dialog.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

// Reads a big-endian 32-bit word, the byte order of parameter and settings files.
uint32_t BE(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads a 32-bit word in machine order, the order the live handle uses.
int32_t Machine(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// The name is length-prefixed: the byte at kNameAt counts the characters that follow it.
std::string Name(const std::vector<uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(&b[kNameAt + 1]), b[kNameAt]);
}

// ParamFile copies these header bytes, and the Save test compares a written file against them.
const uint8_t kFileHeader[] = {'T', 's', 't', 'b', 'P', 'r', 'm', 's', 0, 0, 0, 3,
                               's', 't', 'd', ' ', 0, 0, 0, 0xC9, 0, 0, 0x06, 0x95};

// A parameter file as the plug-in writes one, with the given gain.
std::vector<uint8_t> ParamFile(int32_t gain) {
  std::vector<uint8_t> b(kBlockSize, 0);
  std::memcpy(b.data(), kFileHeader, sizeof kFileHeader);
  // Only the last byte of the big-endian show-dialog word is set, which makes the word 1.
  b[kShowDialogAt + 3] = 1;
  // The length byte 5 is followed by the five characters of x.prm, six bytes copied in all.
  const char name[] = "\x05x.prm";
  std::memcpy(&b[kNameAt], name, 6);
  // Gain is stored big-endian, most significant byte first.
  b[kGainAt] = uint8_t(uint32_t(gain) >> 24);
  b[kGainAt + 1] = uint8_t(uint32_t(gain) >> 16);
  b[kGainAt + 2] = uint8_t(uint32_t(gain) >> 8);
  b[kGainAt + 3] = uint8_t(gain);
  return b;
}

}  // namespace

TEST_F(TestbedTest, TheHandleIsCreatedFromDefaultsAndClearedAfterOK) {
  bool checked = false;
  user.steps.push_back([&](const VlDialogView&) {
    // While the dialog is open the handle still says: show the dialog.
    const std::vector<uint8_t> b = host::Host::HandleBytes(host->Record().parameters);
    // The handle keeps its header words in machine order, unlike the big-endian files, so they are
    // read with Machine.
    EXPECT_EQ(Machine(b, 0), int32_t(FourCC("Tstb")));
    EXPECT_EQ(Machine(b, 4), int32_t(FourCC("Prms")));
    EXPECT_EQ(Machine(b, 8), 3);
    EXPECT_EQ(Machine(b, 12), int32_t(FourCC("std ")));
    EXPECT_EQ(Machine(b, 16), 201);
    EXPECT_EQ(Machine(b, 20), 1684);
    EXPECT_EQ(Machine(b, kShowDialogAt), 1);
    EXPECT_EQ(Name(b), "Untitled parameters");
    EXPECT_EQ(Machine(b, kGainAt), 100);
    checked = true;
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  ASSERT_TRUE(checked);
  // OK clears the show-dialog word, which lets a later repeat render without the dialog.
  EXPECT_EQ(HandleInt(kShowDialogAt), 0);
}

TEST_F(TestbedTest, FirstRunCreatesTheSettingsFileAtOK) {
  ASSERT_FALSE(fs::exists(appData / "velantra"));
  bool absentWhileOpen = false;
  user.steps.push_back([&](const VlDialogView&) {
    // Fixes whether the settings file exists while the dialog is open, before OK stores anything.
    absentWhileOpen = !fs::exists(SettingsFile());  // reading creates nothing
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  EXPECT_TRUE(absentWhileOpen);
  const std::vector<uint8_t> f = ReadFile(SettingsFile());
  ASSERT_EQ(f.size(), kBlockSize);
  EXPECT_EQ(BE(f, 0), FourCC("Tstb"));
  EXPECT_EQ(BE(f, 4), FourCC("Prms"));
  EXPECT_EQ(BE(f, 8), 3u);
  EXPECT_EQ(BE(f, 12), FourCC("std "));
  EXPECT_EQ(BE(f, 16), 201u);
  EXPECT_EQ(BE(f, 20), 1684u);  // the handle's reserved word
  EXPECT_EQ(BE(f, kShowDialogAt), 0u);
  EXPECT_EQ(Name(f), "Untitled parameters");
  // Every byte from the end of the name up to 256 bytes past kNameAt must be zero.
  for (size_t i = kNameAt + 1 + f[kNameAt]; i < kNameAt + 256; ++i) ASSERT_EQ(f[i], 0) << i;
  EXPECT_EQ(BE(f, kGainAt), 100u);
  EXPECT_EQ(BE(f, kOffsetAt), 0u);
  // The tag is kept in machine order; the padding and the rest are zero.
  uint16_t tag;
  std::memcpy(&tag, &f[kTagAt], 2);
  EXPECT_EQ(tag, 0x1234);
  for (size_t i = kTagAt + 2; i < kBlockSize; ++i) ASSERT_EQ(f[i], 0) << i;
}

TEST_F(TestbedTest, TheSettingsFileSeedsTheNextSession) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  // Store gain 70 through an OK, as the user would.
  SetLive(70, -5);
  std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  const int32_t one = 1;
  // Setting the show-dialog word makes the repeat open the dialog, and its OK stores the live
  // values in the settings file.
  std::memcpy(&b[kShowDialogAt], &one, 4);
  host::Host::FreeHandle(host->Parameters());
  host->SetParameters(host::Host::NewHandleWith(b));
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr, /*repeat=*/true).ok());

  // A new host session has no handle: it starts from the settings file.
  NewHost();
  host::Image in = Pattern(16, 16, 3, 8), out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  EXPECT_EQ(HandleInt(kGainAt), 70);
  EXPECT_EQ(HandleInt(kOffsetAt), -5);
  // The rendered pixel shows that the values from the settings file reach the render, not only the
  // handle.
  EXPECT_EQ(out.Row(3)[7], Expected8(in.Row(3)[7], 70, -5));
}

TEST_F(TestbedTest, SettingsFilesOfOthersAreIgnoredAndOutOfRangeValuesClamped) {
  fs::create_directories(SettingsFile().parent_path());
  // A foreign signature, another version or a file shorter than the block is ignored, leaving the
  // default gain of 100. A valid file gives its 60, and an out-of-range 900 is clamped to 100.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t gain;
  } cases[] = {
      {"foreign signature", [] { auto b = ParamFile(60); b[0] = 'X'; return b; }(), 100},
      {"other version", [] { auto b = ParamFile(60); b[11] = 2; return b; }(), 100},
      {"short file", [] { auto b = ParamFile(60); b.resize(100); return b; }(), 100},
      {"valid", ParamFile(60), 60},
      {"out of range", ParamFile(900), 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(SettingsFile(), c.bytes);
    NewHost();
    // The value -1 remains only if the dialog never ran.
    int32_t seen = -1, flag = -1;
    user.steps.push_back([&](const VlDialogView&) {
      seen = HandleInt(kGainAt);
      flag = HandleInt(kShowDialogAt);
      return Event(VL_EV_ESCAPE);  // cancel: nothing stored
    });
    EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).outcome, host::Outcome::Cancelled);
    EXPECT_EQ(seen, c.gain);
    // The show-dialog word is 1 in every case, so a session seeded from the settings file still
    // opens the dialog.
    EXPECT_EQ(flag, 1);
  }
}

TEST_F(TestbedTest, CancelKeepsTheHandleAsItWas) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  SetLive(70, 3);
  // Escape gives the Cancelled outcome with code 1 and leaves the values SetLive wrote.
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_ESCAPE); });
  const host::RunResult r = host->Apply(Pattern(8, 8, 3, 8), nullptr);
  EXPECT_EQ(r.outcome, host::Outcome::Cancelled);
  EXPECT_EQ(r.code, 1);
  // The show-dialog word stays 1 after Cancel, unlike after OK.
  EXPECT_EQ(HandleInt(kShowDialogAt), 1);
  EXPECT_EQ(HandleInt(kGainAt), 70);
  EXPECT_EQ(HandleInt(kOffsetAt), 3);
}

TEST_F(TestbedTest, AHandleOfAnotherPlugInIsRefusedAndLeftAlone) {
  std::vector<uint8_t> foreign(348, 0x5A);
  std::memcpy(foreign.data(), "lnbN", 4);  // Nebulin's signature in machine order
  // Under host signature 8BIM the parameters selector returns 2010, and under vlnt it returns 1.
  // Neither shows a message box, and the handle is left byte for byte.
  for (uint32_t sig : {FourCC("8BIM"), FourCC("vlnt")}) {
    NewHost();
    host->env.hostSig = sig;
    host->SetParameters(host::Host::NewHandleWith(foreign));
    const host::RunResult r = host->Apply(Pattern(4, 4, 3, 8), nullptr);
    EXPECT_EQ(r.selector, filterSelectorParameters);
    EXPECT_EQ(r.code, sig == FourCC("8BIM") ? 2010 : 1);
    EXPECT_TRUE(user.messageBoxes.empty());
    EXPECT_EQ(host::Host::HandleBytes(host->Parameters()), foreign);
  }
  // Start with such a handle ends the run before any dialog.
  NewHost();
  host->SetParameters(host::Host::NewHandleWith(foreign));
  // The repeat goes straight to the start selector, which refuses the same handle with 2010.
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr, true).code, 2010);
  EXPECT_EQ(user.dialogsOpened, 0);
}

TEST_F(TestbedTest, AHandleWithOurSignatureIsClampedWhateverItsVersion) {
  std::vector<uint8_t> b(kBlockSize, 0xA7);
  // The header is written in machine order, as a live handle keeps it, with version 5 where the
  // current block has 3.
  const uint32_t header[6] = {FourCC("Tstb"), FourCC("Prms"), 5, FourCC("std "), 201, 1684};
  std::memcpy(b.data(), header, sizeof header);
  host->SetParameters(host::Host::NewHandleWith(b));
  int32_t gain = 0, offset = 0, flag = 0;
  user.steps.push_back([&](const VlDialogView&) {
    gain = HandleInt(kGainAt), offset = HandleInt(kOffsetAt), flag = HandleInt(kShowDialogAt);
    return Event(VL_EV_ESCAPE);
  });
  host->Apply(Pattern(4, 4, 3, 8), nullptr);
  EXPECT_EQ(gain, 0);      // 0xA7A7A7A7 is negative: the lower bound
  // The offset of 0xA7A7A7A7 is also negative and is clamped to -180.
  EXPECT_EQ(offset, -180);
  EXPECT_EQ(flag, 1);

  // A handle too small for the block is not taken as ours.
  NewHost();
  b.resize(100);
  host->SetParameters(host::Host::NewHandleWith(b));
  // This is the same 2010 given to another plug-in's handle.
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).code, 2010);
}

TEST_F(TestbedTest, OnWindows98TheSettingsLiveInTheWindowsFolder) {
  // NT family false with major version 4 is the Windows 98 case. The settings file then goes under
  // the Windows folder, using the same velantra/PS Filters/Testbed path.
  host->env.ntFamily = false;
  host->env.systemMajor = 4;
  host->env.windowsFolder = (dir / "WINDOWS").string();
  fs::create_directories(dir / "WINDOWS");
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  EXPECT_EQ(fs::file_size(dir / "WINDOWS" / "velantra" / "PS Filters" / "Testbed"), kBlockSize);
  EXPECT_FALSE(fs::exists(appData / "velantra"));
}

TEST_F(TestbedTest, WithoutASettingsFolderTheDefaultsServe) {
  host->env.ntFamily = false;  // and no Windows folder either
  host::Image in = Pattern(8, 8, 3, 8), out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  // With the default gain of 100 and offset of 0 the pixel passes through unchanged.
  EXPECT_EQ(out.Row(1)[1], in.Row(1)[1]);
}

TEST_F(TestbedTest, SaveWritesTheFileNameAndTheFileReservedWord) {
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  SetLive(80, -7);
  std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  b[kShowDialogAt] = 1;
  host::Host::FreeHandle(host->Parameters());
  host->SetParameters(host::Host::NewHandleWith(b));
  user.files.push_back((dir / "sunset").string());  // the dialog adds the extension
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 4); });
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr, true).ok());
  const std::vector<uint8_t> f = ReadFile(dir / "sunset.prm");
  ASSERT_EQ(f.size(), kBlockSize);
  // The saved file starts with exactly the 24 header bytes that ParamFile uses.
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 24), std::vector<uint8_t>(kFileHeader, kFileHeader + 24));
  EXPECT_EQ(BE(f, kShowDialogAt), 1u);
  // The file's name field takes the saved file's name, extension included.
  EXPECT_EQ(Name(f), "sunset.prm");
  for (size_t i = kNameAt + 1 + f[kNameAt]; i < kNameAt + 256; ++i) ASSERT_EQ(f[i], 0) << i;
  EXPECT_EQ(int32_t(BE(f, kGainAt)), 80);
  EXPECT_EQ(int32_t(BE(f, kOffsetAt)), -7);
  // The live parameters keep their name.
  EXPECT_EQ(Name(host::Host::HandleBytes(host->Parameters())), "Untitled parameters");
}

TEST_F(TestbedTest, LoadTakesOnlyThisPlugInsFilesOfThisVersion) {
  const std::string good = (dir / "good.prm").string();
  WriteFile(good, ParamFile(40));
  std::vector<uint8_t> v5 = ParamFile(40);
  v5[11] = 5;
  WriteFile(dir / "v5.prm", v5);
  std::vector<uint8_t> nebulin = ParamFile(40);
  std::memcpy(nebulin.data(), "Nbln", 4);
  WriteFile(dir / "nebulin.prm", nebulin);
  std::vector<uint8_t> notPrms = ParamFile(40);
  std::memcpy(notPrms.data() + 4, "Prmz", 4);
  WriteFile(dir / "other.prm", notPrms);
  const std::string text = "Some notes about a sunset, not parameters at all.\n";
  WriteFile(dir / "notes.prm", std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<uint8_t> shortFile = ParamFile(40);
  shortFile.resize(200);
  WriteFile(dir / "short.prm", shortFile);

  const struct {
    const char* file;
    int message;  // 0: loaded
  } cases[] = {{"nebulin.prm", 2011}, {"other.prm", 2012}, {"v5.prm", 2013},
               {"notes.prm", 2011},   {"short.prm", 2012}, {"good.prm", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    NewHost();
    user.messageBoxes.clear();
    // The scripted file dialog answers Load... with this case's path.
    user.files.push_back((dir / c.file).string());
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
    host::Image in = Pattern(8, 8, 3, 8), out;
    ASSERT_TRUE(host->Apply(in, &out).ok());
    if (c.message) {
      ASSERT_EQ(user.messageBoxes.size(), 1u);
      EXPECT_EQ(user.messageBoxes[0].rfind("This plug-in encountered incompatible parameters.", 0), 0u);
      const char* tail = c.message == 2011 ? "created by a different plug-in." :
                         c.message == 2012 ? "The filetype of these parameters is unknown." :
                                             "This version of parameters can not be read.";
      EXPECT_NE(user.messageBoxes[0].find(tail), std::string::npos);
      EXPECT_EQ(out.Row(2)[2], in.Row(2)[2]);  // defaults: nothing changed
    } else {
      EXPECT_TRUE(user.messageBoxes.empty());
      EXPECT_EQ(out.Row(2)[2], Expected8(in.Row(2)[2], 40, 0));
      // A loaded file brings its own name into the live handle.
      EXPECT_EQ(Name(host::Host::HandleBytes(host->Parameters())), "x.prm");
    }
  }
}

TEST_F(TestbedTest, CancelledFileDialogsChangeNothing) {
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 4); });  // save, cancelled
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });  // load, cancelled
  host::Image in = Pattern(8, 8, 3, 8), out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  EXPECT_TRUE(user.messageBoxes.empty());
  EXPECT_EQ(out.Row(1)[1], in.Row(1)[1]);
  size_t files = 0;
  // Counts .prm files in the test folder; the cancelled Save... must have written none.
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".prm";
  EXPECT_EQ(files, 0u);
}

// Values out of range never reach the render: a parameter file loaded with
// Load... shows what it holds and OK refuses it until corrected, and a
// repeat renders a handle that holds anything with values in range.
TEST_F(TestbedTest, OutOfRangeValuesNeverReachTheRender) {
  // Gain 900 lies beyond the trackbar's maximum of 100.
  WriteFile(dir / "far.prm", ParamFile(900));
  user.files.push_back((dir / "far.prm").string());
  std::string shown;
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
  user.steps.push_back([&](const VlDialogView& v) {
    shown = Text(v, 201);
    return Event(VL_EV_DONE);  // refused
  });
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_ENTER); });
  host::Image in = Pattern(8, 8, 3, 8), out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  // Load... shows the file's 900 as it is, and OK refuses it once and corrects it to 100.
  EXPECT_EQ(shown, "900");
  EXPECT_EQ(user.beeps.size(), 1u);
  EXPECT_EQ(HandleInt(kGainAt), 100);
  EXPECT_EQ(out.Row(2)[2], Expected8(in.Row(2)[2], 100, 0));

  // SetLive puts out-of-range values straight into the handle. The repeat renders as if they were
  // clamped to 100 and -180.
  SetLive(900, -500);
  ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(out.Row(3)[x], Expected8(in.Row(3)[x], 100, -180)) << x;
}

}  // namespace vl::test

namespace vl::test {

namespace {

// The names in a folder, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A path of exactly length characters below base, in segments the system
// takes (at most 255 bytes each); its last segment is the leaf, ending in
// suffix.
std::string PathOfLength(const fs::path& base, size_t length, const std::string& suffix = "") {
  std::string p = base.string();
  // The base, a separator, at least one leaf character and the suffix must all fit in the length.
  EXPECT_LT(p.size() + 2 + suffix.size(), length);
  // Each pass adds a '/' and up to 200 characters, until only the suffix is missing.
  while (p.size() + 1 + suffix.size() < length) {
    const size_t room = length - p.size() - 1 - suffix.size();
    // Leave at least two characters for the leaf.
    size_t n = std::min<size_t>(200, room);
    // With 201 characters of room, a 200-character segment would leave 1, too few for a '/' and a
    // name. Taking 199 leaves 2 for a '/' and a one-letter leaf.
    if (room > 200 && room - 200 < 2) n = room - 2;
    p += '/';
    // The letter depends on the current length, so neighbouring segments usually differ.
    p.append(n, char('a' + p.size() % 26));
  }
  p += suffix;
  EXPECT_EQ(p.size(), length);
  return p;
}

// Runs with file permissions enforced: a root test process gives the tree
// to an ordinary user and takes that user's identity for file accesses on
// this thread, as long as it lives.
class Unprivileged {
 public:
  explicit Unprivileged(const fs::path& tree) {
    // A process that is not root already has permissions enforced, and the object does nothing.
    if (::geteuid() != 0) return;
    const uid_t nobody = 65534;
    // lchown changes links themselves rather than what they name, and every entry of the tree is
    // handed over too.
    EXPECT_EQ(::lchown(tree.c_str(), nobody, nobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(tree))
      EXPECT_EQ(::lchown(e.path().c_str(), nobody, nobody), 0);
    ::setfsgid(nobody);
    ::setfsuid(nobody);
    // The file identity set here applies per thread on Linux, so only this thread's file accesses
    // act as the ordinary user.
    active_ = true;
  }
  ~Unprivileged() {
    if (!active_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  // A copy would restore the root identity a second time.
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool active_ = false;
};

class SettingsTest : public TestbedTest {
 protected:
  // A new session: returns the gain its dialog opens with; the user types
  // gain (unless null) and presses OK.
  std::string Session(const char* gain = nullptr) {
    NewHost();
    // The placeholder text remains if no dialog step ran.
    std::string seen = "<no dialog>";
    user.steps.push_back([&seen, gain](const VlDialogView& v) {
      seen = Text(v, 201);
      return gain ? Event(VL_EV_TYPE, 201, 0, gain) : Event(VL_EV_DONE);
    });
    EXPECT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
    return seen;
  }
  void FreshSettingsFolder() {
    // Removes everything under velantra and recreates only the settings folder, so Entries lists
    // just what the session leaves.
    fs::remove_all(appData / "velantra");
    fs::create_directories(SettingsFile().parent_path());
  }
  int32_t StoredGain() {
    const std::vector<uint8_t> f = ReadFile(SettingsFile());
    EXPECT_EQ(f.size(), kBlockSize);
    // A file of the wrong size gives -1, after the size expectation has already failed.
    return f.size() == kBlockSize ? int32_t(BE(f, kGainAt)) : -1;
  }
};

}  // namespace

TEST_F(SettingsTest, ParameterFilesOfAnyPathLengthSaveAndLoad) {
  // Lengths run from below 255 to past it and up to 4000, with each segment at most 200 bytes.
  for (size_t length : {200u, 255u, 256u, 300u, 1000u, 4000u}) {
    SCOPED_TRACE(length);
    const std::string path = PathOfLength(dir / "p", length, ".prm");
    // Only the folders are made here; Save... creates the file.
    fs::create_directories(fs::path(path).parent_path());
    NewHost();
    user.files.push_back(path);
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_TYPE, 201, 0, "45"); });
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 4); });
    ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
    const std::vector<uint8_t> f = ReadFile(path);
    ASSERT_EQ(f.size(), kBlockSize);
    EXPECT_EQ(int32_t(BE(f, kGainAt)), 45);
    EXPECT_EQ(Name(f), fs::path(path).filename().string());

    NewHost();
    user.files.push_back(path);
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
    host::Image in = Pattern(8, 8, 3, 8), out;
    ASSERT_TRUE(host->Apply(in, &out).ok());
    // Load... took the one queued path, so the user was asked once.
    EXPECT_TRUE(user.files.empty());  // the user was asked once
    EXPECT_EQ(HandleInt(kGainAt), 45);
    EXPECT_EQ(out.Row(2)[2], Expected8(in.Row(2)[2], 45, 0));
    fs::remove_all(dir / "p");
  }
}

TEST_F(SettingsTest, ReadOnlyAndLockedSettingsAreReadAndNeverReplacedByDefaults) {
  enum Hold { ReadOnly, Shared, Briefly, Throughout };
  // A read-only file or another reader's shared lock still lets the stored 60 be read and 70 be
  // stored. A brief exclusive lock is waited out. One held throughout gives the default 100 and
  // leaves the stored 60 untouched.
  const struct {
    const char* what;
    Hold hold;
    const char* seen;  // the gain the dialog opens with
    int32_t stored;    // the stored gain after OK with 70 typed
  } cases[] = {
      {"read-only file", ReadOnly, "60", 70},
      {"another reader's shared lock", Shared, "60", 70},
      {"an exclusive lock released soon", Briefly, "60", 70},
      {"an exclusive lock held throughout", Throughout, "100", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSettingsFolder();
    WriteFile(SettingsFile(), ParamFile(60));
    int fd = -1;
    std::thread release;
    std::string seen;
    if (c.hold == ReadOnly) {
      fs::permissions(SettingsFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      // Root ignores read-only bits, so the session runs as an ordinary user until this block ends
      // and the object is destroyed.
      const Unprivileged unprivileged(appData / "velantra");
      seen = Session("70");
    } else {
      fd = ::open(SettingsFile().c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      // The plug-in's own opens of the settings file meet this lock.
      ASSERT_EQ(::flock(fd, c.hold == Shared ? LOCK_SH : LOCK_EX), 0);
      if (c.hold == Briefly)
        release = std::thread([fd] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ::flock(fd, LOCK_UN);
        });
      seen = Session("70");
      if (release.joinable()) release.join();
      ::close(fd);
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(StoredGain(), c.stored);
    // Afterwards the folder holds only the settings file, so no temporary file is left beside it.
    EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<std::string>{"Testbed"});
    if (c.hold == ReadOnly) {  // the new file keeps the old one's permissions
      EXPECT_EQ(fs::status(SettingsFile()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
  }
}

TEST_F(SettingsTest, StoresReplaceTheWholeFileAndNeverRewriteIt) {
  // A 1 MiB file of varied bytes, far longer than a block, so the block-size check shows the whole
  // file was replaced.
  std::vector<uint8_t> junk(1 << 20);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 7 + 3);
  const struct {
    const char* what;
    bool save;  // Save... over a parameter file, else OK over the settings file
  } cases[] = {{"settings file", false}, {"parameter file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSettingsFolder();
    const fs::path target = c.save ? dir / "x.prm" : SettingsFile();
    WriteFile(target, junk);
    // A second name for the old file: what it holds must never change.
    const fs::path old = dir / "old";
    fs::remove(old);
    // A hard link shares the old file's content, so old still matching junk shows the new block
    // went into a new file.
    fs::create_hard_link(target, old);
    NewHost();
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_TYPE, 201, 0, "70"); });
    if (c.save) {
      user.files.push_back(target.string());
      user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 4); });
    }
    ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
    const std::vector<uint8_t> f = ReadFile(target);
    ASSERT_EQ(f.size(), kBlockSize);
    EXPECT_EQ(BE(f, 0), FourCC("Tstb"));
    EXPECT_EQ(int32_t(BE(f, kGainAt)), 70);
    EXPECT_EQ(ReadFile(old), junk);
    EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<std::string>{"Testbed"});
  }
}

TEST_F(SettingsTest, SettingsThatAreNotRegularFilesAreNeitherReadNorWrittenThrough) {
  // Only a link to a regular file is followed and read, giving 60. A FIFO, a folder or a link to a
  // FIFO gives the default 100, and none is written through.
  enum Kind { Fifo, Folder, LinkToFifo, LinkToFile };
  const struct {
    const char* what;
    Kind kind;
    const char* seen;
  } cases[] = {
      {"FIFO", Fifo, "100"},
      {"folder", Folder, "100"},
      {"link to a FIFO", LinkToFifo, "100"},
      {"link to a regular file", LinkToFile, "60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSettingsFolder();
    const fs::path elsewhere = dir / "elsewhere";
    fs::remove_all(elsewhere);
    switch (c.kind) {
      case Fifo:
        ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0666), 0);
        break;
      case Folder:
        fs::create_directory(SettingsFile());
        break;
      case LinkToFifo:
        ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0666), 0);
        fs::create_symlink(elsewhere, SettingsFile());
        break;
      case LinkToFile:
        WriteFile(elsewhere, ParamFile(60));
        fs::create_symlink(elsewhere, SettingsFile());
        break;
    }
    EXPECT_EQ(Session("70"), c.seen);
    EXPECT_EQ(Entries(SettingsFile().parent_path()), std::vector<std::string>{"Testbed"});
    // symlink_status looks at the settings entry itself rather than what a link names.
    const fs::file_status s = fs::symlink_status(SettingsFile());
    switch (c.kind) {
      case Fifo:
        EXPECT_EQ(s.type(), fs::file_type::fifo);
        break;
      case Folder:
        EXPECT_EQ(s.type(), fs::file_type::directory);
        // Nothing was written into the folder.
        EXPECT_TRUE(fs::is_empty(SettingsFile()));
        break;
      case LinkToFifo:
        EXPECT_EQ(s.type(), fs::file_type::symlink);
        EXPECT_EQ(fs::symlink_status(elsewhere).type(), fs::file_type::fifo);
        break;
      case LinkToFile: {
        // The link stays; the file it names is replaced.
        EXPECT_EQ(s.type(), fs::file_type::symlink);
        const std::vector<uint8_t> f = ReadFile(elsewhere);
        ASSERT_EQ(f.size(), kBlockSize);
        EXPECT_EQ(int32_t(BE(f, kGainAt)), 70);
        break;
      }
    }
  }

  // Load... of a FIFO changes nothing either.
  FreshSettingsFolder();
  const fs::path fifo = dir / "fifo.prm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  NewHost();
  user.files.push_back(fifo.string());
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
  user.steps.push_back([](const VlDialogView& v) {
    // The gain box keeps its default of 100, and no message box is shown.
    EXPECT_EQ(Text(v, 201), "100");
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  EXPECT_TRUE(user.messageBoxes.empty());
}

TEST_F(SettingsTest, LongApplicationDataFoldersKeepTheWholePathOrNothing) {
  const fs::path windows = dir / "WINDOWS";
  const struct {
    size_t length;
    bool kept;  // the system takes the settings path
  } cases[] = {{200, true}, {240, true}, {255, true}, {256, true}, {300, true}, {1000, true},
               {3900, true}, {4090, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    fs::remove_all(dir / "l");
    fs::remove_all(windows);
    fs::create_directories(windows);
    const std::string folder = PathOfLength(dir / "l", c.length);
    fs::create_directories(folder);
    NewHost();
    host->env.appDataFolder = folder;
    host->env.windowsFolder = windows.string();
    ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
    // The Windows folder stays empty in every case, including when the application data path is
    // not taken.
    EXPECT_TRUE(fs::is_empty(windows));
    if (c.kept) {
      EXPECT_EQ(Entries(folder), std::vector<std::string>{"velantra"});
      EXPECT_EQ(Entries(folder + "/velantra"), std::vector<std::string>{"PS Filters"});
      EXPECT_EQ(Entries(folder + "/velantra/PS Filters"), std::vector<std::string>{"Testbed"});
      const std::vector<uint8_t> f = ReadFile(folder + "/velantra/PS Filters/Testbed");
      EXPECT_EQ(f.size(), kBlockSize);
    } else {
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

TEST_F(SettingsTest, BlocksOfAnyHeaderAreStoredWithTheCurrentOne) {
  const struct {
    const char* what;
    uint32_t header[6];
  } cases[] = {
      {"version 5", {FourCC("Tstb"), FourCC("Prms"), 5, FourCC("std "), 201, 1684}},
      {"another type", {FourCC("Tstb"), FourCC("Prmz"), 3, FourCC("std "), 201, 1684}},
      {"another variant", {FourCC("Tstb"), FourCC("Prms"), 3, FourCC("abcd"), 7, 1684}},
  };
  const uint32_t current[6] = {FourCC("Tstb"), FourCC("Prms"), 3, FourCC("std "), 201, 1684};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSettingsFolder();
    // The block is built in machine order like a live handle, with the show-dialog word 1 and gain
    // 55.
    std::vector<uint8_t> b(kBlockSize, 0);
    std::memcpy(b.data(), c.header, sizeof c.header);
    const int32_t one = 1, gain = 55;
    std::memcpy(&b[kShowDialogAt], &one, 4);
    std::memcpy(&b[kGainAt], &gain, 4);
    NewHost();
    host->SetParameters(host::Host::NewHandleWith(b));
    ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
    const std::vector<uint8_t> h = host::Host::HandleBytes(host->Parameters());
    // After OK the handle carries the current header words whatever it came with, and the settings
    // file holds them big-endian.
    EXPECT_EQ(std::memcmp(h.data(), current, sizeof current), 0);
    const std::vector<uint8_t> f = ReadFile(SettingsFile());
    ASSERT_EQ(f.size(), kBlockSize);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(BE(f, size_t(4 * i)), current[i]) << i;
    // The next session starts from them.
    EXPECT_EQ(Session(), "55");
  }
}

TEST_F(TestbedTest, AHandleOfUnknownSizeIsOursOnlyWhenThisLibraryMadeIt) {
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  // From here on the host's size query answers 0.
  HandleProcs procs = *host->Record().handleProcs;
  procs.getSizeProc = [](Handle) -> int32 { return 0; };
  host->Record().handleProcs = &procs;
  EXPECT_EQ(host->CallSelector(filterSelectorParameters), 0);  // the handle this library made

  std::vector<uint8_t> small(100, 0x5A);
  const uint32_t signature = FourCC("Tstb");
  // The signature is written in machine order into a 100-byte handle that this library did not
  // make. Both selectors refuse it with 2010 and leave its bytes.
  std::memcpy(small.data(), &signature, 4);
  Handle h = host::Host::NewHandleWith(small);
  host->Record().parameters = h;
  EXPECT_EQ(host->CallSelector(filterSelectorParameters), 2010);
  EXPECT_EQ(host->CallSelector(filterSelectorStart), 2010);
  EXPECT_EQ(host::Host::HandleBytes(h), small);
  // The host's own handle is put back before h is freed, so the record never points at freed
  // memory.
  host->Record().parameters = host->Parameters();
  host::Host::FreeHandle(h);
}

}  // namespace vl::test

#ifdef VELANTRA_DUSKARA
namespace vl::test {

namespace {

// Duskara has fields without a control (the band's start and end).
class DuskaraSettingsTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_DUSKARA; }
};

// Byte offsets within Duskara's 348-byte block; values there are written big-endian.
constexpr size_t kDuskaraBlock = 348, kMaximumAt = 292, kStartAt = 304, kEndAt = 308;

// Writes v big-endian, most significant byte first.
void PutBE(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}

// Control 5's rectangle gives the preview's size, and pixels are collected row by row.
std::vector<std::array<int, 3>> PreviewPixels(const VlDialogView& v) {
  const VlControlState s = State(v, 5);
  std::vector<std::array<int, 3>> pixels;
  for (int32_t y = 0; y < s.bottom - s.top; ++y)
    for (int32_t x = 0; x < s.right - s.left; ++x) pixels.push_back(PreviewPixel(v, x, y));
  return pixels;
}

}  // namespace

TEST_F(DuskaraSettingsTest, OutOfRangeValuesReachNeitherRenderNorPreviewNorStore) {
  // A parameter file of the defaults, saved by the plug-in itself.
  const fs::path saved = dir / "defaults.prm";
  user.files.push_back(saved.string());
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 4); });
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  // Starting from the plug-in's own saved file keeps every other field valid. The two files differ
  // only in maximum, start and end.
  std::vector<uint8_t> inRange = ReadFile(saved), outOfRange = inRange;
  ASSERT_EQ(inRange.size(), kDuskaraBlock);
  PutBE(inRange, kMaximumAt, 100);
  PutBE(inRange, kStartAt, 0);
  PutBE(inRange, kEndAt, 100);
  PutBE(outOfRange, kMaximumAt, 1000);
  PutBE(outOfRange, kStartAt, -50);
  PutBE(outOfRange, kEndAt, 900);
  WriteFile(dir / "in.prm", inRange);
  WriteFile(dir / "out.prm", outOfRange);

  // Loads a file, notes the preview and presses OK until it is accepted.
  const host::Image image = Pattern(120, 90, 3, 8);
  auto run = [&](const char* file, std::vector<std::array<int, 3>>* preview, host::Image* out) {
    NewHost();
    // in.prm is accepted at the first OK, leaving its ENTER step unused; clearing keeps that step
    // out of the next run.
    user.steps.clear();
    user.files.push_back((dir / file).string());
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
    user.steps.push_back([preview](const VlDialogView& v) {
      *preview = PreviewPixels(v);
      return Event(VL_EV_DONE);
    });
    user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_ENTER); });  // after a refusal
    const host::RunResult r = host->Apply(image, out);
    ASSERT_TRUE(r.ok()) << file << ": " << host::OutcomeName(r.outcome) << " " << r.code;
  };
  std::vector<std::array<int, 3>> previewIn, previewOut;
  host::Image renderIn, renderOut;
  run("in.prm", &previewIn, &renderIn);
  run("out.prm", &previewOut, &renderOut);
  ASSERT_FALSE(previewIn.empty());
  // Equal previews and equal renders show the out-of-range file was used as the in-range one.
  EXPECT_TRUE(previewOut == previewIn);
  EXPECT_TRUE(renderOut.data == renderIn.data);
  const std::vector<uint8_t> stored = ReadFile(appData / "velantra" / "PS Filters" / "Duskara");
  ASSERT_EQ(stored.size(), kDuskaraBlock);
  // The settings file left by the last run holds the in-range values.
  EXPECT_EQ(int32_t(BE(stored, kMaximumAt)), 100);
  EXPECT_EQ(int32_t(BE(stored, kStartAt)), 0);
  EXPECT_EQ(int32_t(BE(stored, kEndAt)), 100);
}

}  // namespace vl::test
#endif
