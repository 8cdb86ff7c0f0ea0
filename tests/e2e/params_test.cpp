// The parameters handle, the last-used settings file and parameter files,
// through the host and the test plug-in's dialog.
#include <cstring>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

uint32_t BE(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

int32_t Machine(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

std::string Name(const std::vector<uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(&b[kNameAt + 1]), b[kNameAt]);
}

const uint8_t kFileHeader[] = {'T', 's', 't', 'b', 'P', 'r', 'm', 's', 0, 0, 0, 3,
                               's', 't', 'd', ' ', 0, 0, 0, 0xC9, 0, 0, 0x06, 0x95};

// A parameter file as the plug-in writes one, with the given gain.
std::vector<uint8_t> ParamFile(int32_t gain) {
  std::vector<uint8_t> b(kBlockSize, 0);
  std::memcpy(b.data(), kFileHeader, sizeof kFileHeader);
  b[kShowDialogAt + 3] = 1;
  const char name[] = "\x05x.prm";
  std::memcpy(&b[kNameAt], name, 6);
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
  EXPECT_EQ(HandleInt(kShowDialogAt), 0);
}

TEST_F(TestbedTest, FirstRunCreatesTheSettingsFileAndOKFillsIt) {
  ASSERT_FALSE(fs::exists(appData / "velantra"));
  bool emptyWhileOpen = false;
  user.steps.push_back([&](const VlDialogView&) {
    emptyWhileOpen = fs::exists(SettingsFile()) && fs::file_size(SettingsFile()) == 0;
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  EXPECT_TRUE(emptyWhileOpen);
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
  EXPECT_EQ(out.Row(3)[7], Expected8(in.Row(3)[7], 70, -5));
}

TEST_F(TestbedTest, SettingsFilesOfOthersAreIgnoredAndOutOfRangeValuesClamped) {
  fs::create_directories(SettingsFile().parent_path());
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
    int32_t seen = -1, flag = -1;
    user.steps.push_back([&](const VlDialogView&) {
      seen = HandleInt(kGainAt);
      flag = HandleInt(kShowDialogAt);
      return Event(VL_EV_ESCAPE);  // cancel: nothing stored
    });
    EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).outcome, host::Outcome::Cancelled);
    EXPECT_EQ(seen, c.gain);
    EXPECT_EQ(flag, 1);
  }
}

TEST_F(TestbedTest, CancelKeepsTheHandleAsItWas) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  SetLive(70, 3);
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_ESCAPE); });
  const host::RunResult r = host->Apply(Pattern(8, 8, 3, 8), nullptr);
  EXPECT_EQ(r.outcome, host::Outcome::Cancelled);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(HandleInt(kShowDialogAt), 1);
  EXPECT_EQ(HandleInt(kGainAt), 70);
  EXPECT_EQ(HandleInt(kOffsetAt), 3);
}

TEST_F(TestbedTest, AHandleOfAnotherPlugInIsRefusedAndLeftAlone) {
  std::vector<uint8_t> foreign(348, 0x5A);
  std::memcpy(foreign.data(), "lnbN", 4);  // Nebulin's signature in machine order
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
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr, true).code, 2010);
  EXPECT_EQ(user.dialogsOpened, 0);
}

TEST_F(TestbedTest, AHandleWithOurSignatureIsClampedWhateverItsVersion) {
  std::vector<uint8_t> b(kBlockSize, 0xA7);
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
  EXPECT_EQ(offset, -180);
  EXPECT_EQ(flag, 1);

  // A handle too small for the block is not taken as ours.
  NewHost();
  b.resize(100);
  host->SetParameters(host::Host::NewHandleWith(b));
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).code, 2010);
}

TEST_F(TestbedTest, OnWindows98TheSettingsLiveInTheWindowsFolder) {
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
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 24), std::vector<uint8_t>(kFileHeader, kFileHeader + 24));
  EXPECT_EQ(BE(f, kShowDialogAt), 1u);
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
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".prm";
  EXPECT_EQ(files, 0u);
}

// Values out of range never reach the dialog or the render: not from a
// parameter file loaded with Load..., nor from a handle that a repeat
// renders without the parameters selector.
TEST_F(TestbedTest, OutOfRangeValuesAreClampedBeforeUse) {
  WriteFile(dir / "far.prm", ParamFile(900));
  user.files.push_back((dir / "far.prm").string());
  std::string shown;
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_CLICK, 3); });
  user.steps.push_back([&](const VlDialogView& v) {
    shown = Text(v, 201);
    return Event(VL_EV_DONE);
  });
  user.steps.push_back([](const VlDialogView&) { return Event(VL_EV_ESCAPE); });  // OK refused
  host::Image in = Pattern(8, 8, 3, 8), out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  EXPECT_EQ(shown, "100");
  EXPECT_EQ(HandleInt(kGainAt), 100);
  EXPECT_EQ(out.Row(2)[2], Expected8(in.Row(2)[2], 100, 0));

  SetLive(900, -500);
  ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(out.Row(3)[x], Expected8(in.Row(3)[x], 100, -180)) << x;
}

}  // namespace vl::test
