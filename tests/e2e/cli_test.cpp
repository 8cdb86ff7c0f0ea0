// The velantra tool, run as a user runs it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "framework/platform/art.h"
#include "host/imageio/imageio.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

// The files a run left in a folder under the tool's temporary names.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(".velantra-", 0) == 0) left.push_back(e.path().filename().string());
  return left;
}

class CliTest : public TestbedTest {
 protected:
  std::string Plugins() const { return fs::path(VELANTRA_TESTBED).parent_path().string(); }
  std::string Save(const std::string& name, const host::Image& image) {
    const std::string p = (dir / name).string();
    EXPECT_EQ(host::WriteImageFile(p, image), "");
    return p;
  }
};

}  // namespace

TEST_F(CliTest, ListsThePlugInsOfAFolder) {
  const ToolRun r = Tool("list --plugins " + Plugins());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Testbed"), std::string::npos);
  EXPECT_NE(r.out.find("Testbed..."), std::string::npos);
  EXPECT_NE(r.out.find("velantra"), std::string::npos);
  EXPECT_NE(r.out.find("RGB"), std::string::npos);

  const ToolRun empty = Tool("list --plugins " + dir.string());
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("no plug-ins"), std::string::npos);
}

TEST_F(CliTest, AppliesAPlugInByNameAndKeepsTheSettings) {
  const host::Image in = Pattern(70, 50, 4, 16);
  const std::string input = Save("in.pam", in), output = (dir / "out.pam").string();
  const ToolRun r = Tool("apply TESTBED " + input + " " + output + " --plugins " + Plugins() + " --settings-dir " +
                     (dir / "settings").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  host::Image out;
  ASSERT_EQ(host::ReadImageFile(output, &out), "");
  EXPECT_EQ(out.width, 70);
  EXPECT_EQ(out.planes, 4);
  EXPECT_EQ(out.depth, 16);
  EXPECT_EQ(out.data, in.data);  // the defaults leave the image as it was
  EXPECT_EQ(fs::file_size(dir / "settings" / "velantra" / "PS Filters" / "Testbed"), kBlockSize);
}

TEST_F(CliTest, FailuresSayWhyAndWriteNothing) {
  const std::string rgb = Save("rgb.pam", Pattern(8, 8, 3, 8));
  const std::string gray = Save("gray.pam", Pattern(8, 8, 1, 8, host::ColourModel::Gray));
  WriteFile(dir / "junk.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  const std::string lib = VELANTRA_TESTBED;
  const std::string existing = (dir / "existing.pam").string();
  const std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"apply Nosuch " + rgb + " " + existing, "unknown plug-in 'Nosuch'"},
      {"apply " + lib + " " + (dir / "missing.pam").string() + " " + existing, "missing.pam"},
      {"apply " + lib + " " + (dir / "junk.png").string() + " " + existing, "junk.png"},
      {"apply " + lib + " " + gray + " " + existing,
       "Testbed: The plugin encountered an invalid image mode. Please make sure the image mode is set to RGB,"},
      {"apply " + lib + " " + rgb + " " + (dir / "out.xyz").string(), "unknown file type"},
      {"apply " + lib + " " + rgb, "usage"},
      {"frobnicate", "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    WriteFile(existing, before);
    const ToolRun r = Tool(c.args + " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(existing), before);
    EXPECT_FALSE(fs::exists(dir / "out.xyz"));
  }
  // Nothing but the inputs and the untouched file is left behind.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".velantra-", 0), std::string::npos) << e.path();
}

TEST_F(CliTest, SetsParametersThroughTheDialog) {
  const host::Image in = Pattern(30, 20, 3, 8);
  const std::string input = Save("in.pam", in), output = (dir / "out.pam").string();
  const ToolRun r = Tool("apply testbed " + input + " " + output + " --set gain=50 --set OFFSET=10 --plugins " +
                         Plugins() + " --settings-dir " + (dir / "s").string());
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image out;
  ASSERT_EQ(host::ReadImageFile(output, &out), "");
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(out.Row(y)[x], Expected8(in.Row(y)[x], 50, 10));

  // One decimal: 1.5 levels are stored as 15 tenths, applied as 1.
  const ToolRun scaled = Tool("apply testprobe " + input + " " + output + " --set offset=1.5 --plugins " +
                              Plugins() + " --settings-dir " + (dir / "s").string());
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  ASSERT_EQ(host::ReadImageFile(output, &out), "");
  EXPECT_EQ(out.Row(3)[4], Expected8(in.Row(3)[4], 100, 1));
}

TEST_F(CliTest, RefusedParametersSayWhichAndWhyAndWriteNothing) {
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  const std::string output = (dir / "out.pam").string();
  std::vector<uint8_t> foreign(348, 0);
  std::memcpy(foreign.data(), "NblnPrms", 8);
  WriteFile(dir / "nebulin.prm", foreign);
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--set gain=150", "Testbed: gain (range 0..100 %): '150' is not valid"},
      {"--set offset=abc", "offset (range -180..180 levels): 'abc' is not valid"},
      {"--set shine=3", "unknown parameter 'shine' (known: gain, offset)"},
      {"--set gain", "--set needs NAME=VALUE"},
      {"--params " + (dir / "nebulin.prm").string(),
       "Testbed: This plug-in encountered incompatible parameters. These parameters were created by a different plug-in."},
      {"--params " + (dir / "missing.prm").string(), "cannot read parameters from"},
      {"--set gain=40 --save-params " + (dir / "nofolder" / "x.prm").string(), "cannot write parameters to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Tool("apply testbed " + input + " " + output + " " + c.args + " --plugins " + Plugins() +
                           " --settings-dir " + (dir / "s").string());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST_F(CliTest, SavedParametersLoadBack) {
  const host::Image in = Pattern(16, 16, 3, 8);
  const std::string input = Save("in.pam", in);
  const std::string prm = (dir / "look.prm").string();
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string();
  ToolRun r = Tool("apply testbed " + input + " " + (dir / "a.pam").string() +
                   " --set gain=30 --set offset=-4 --save-params " + prm + common);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> f = ReadFile(prm);
  ASSERT_EQ(f.size(), kBlockSize);
  const uint8_t header[] = {'T', 's', 't', 'b', 'P', 'r', 'm', 's', 0, 0, 0, 3,
                            's', 't', 'd', ' ', 0, 0, 0, 0xC9, 0, 0, 0x06, 0x95};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 24), std::vector<uint8_t>(header, header + 24));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[kNameAt + 1]), f[kNameAt]), "look.prm");
  EXPECT_EQ(f[kGainAt + 3], 30);
  EXPECT_EQ(f[kOffsetAt], 0xFF);
  EXPECT_EQ(f[kOffsetAt + 3], 0xFC);

  // Loading it reproduces the result; a later --set wins over the file.
  r = Tool("apply testbed " + input + " " + (dir / "b.pam").string() + " --params " + prm + common);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "a.pam"), ReadFile(dir / "b.pam"));
  r = Tool("apply testbed " + input + " " + (dir / "c.pam").string() + " --params " + prm + " --set gain=100" +
           common);
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image out;
  ASSERT_EQ(host::ReadImageFile((dir / "c.pam").string(), &out), "");
  EXPECT_EQ(out.Row(5)[5], Expected8(in.Row(5)[5], 100, -4));
}

TEST_F(CliTest, ListsTheSettableParameters) {
  const ToolRun r = Tool("params testprobe --plugins " + Plugins());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, gain, offset;
  std::getline(lines, header);
  std::getline(lines, gain);
  std::getline(lines, offset);
  auto words = [](const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> w;
    for (std::string x; s >> x;) w.push_back(x);
    return w;
  };
  EXPECT_EQ(words(gain), (std::vector<std::string>{"gain", "%", "0.0..100.0", "100.0"}));
  EXPECT_EQ(words(offset), (std::vector<std::string>{"offset", "levels", "-180.0..180.0", "0.0"}));
}


// The version the build was made from: the project's in CMakeLists.txt.
std::string ProjectVersion() {
  std::smatch m;
  const std::string top = Slurp(fs::path(VELANTRA_SOURCE_DIR) / "CMakeLists.txt");
  return std::regex_search(top, m, std::regex(R"(project\(velantra VERSION ([0-9.]+))")) ? m[1].str() : "?";
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  for (const char* args : {"--help", "-h", "apply --help", "params -h"}) {
    SCOPED_TRACE(args);
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: velantra list", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const ToolRun v = Tool("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "velantra " + ProjectVersion() + "\n");
  EXPECT_EQ(v.err, "");
}

// The about box: what it shows on standard output; with --screenshots the
// headless dialogs' canvases as PNG files, named on standard error.
TEST_F(CliTest, AboutSaysWhatTheBoxShowsAndScreenshotsArePng) {
  const fs::path shots = dir / "shots";
  ToolRun r = Tool("about testbed --plugins " + Plugins() + " --screenshots " + shots.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Testbed (menu: velantra > Testbed...)\nvelantra " + ProjectVersion() + ": photographic filters\n");
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  const ToolRun a = Tool("apply testbed " + input + " " + (dir / "out.pam").string() + " --plugins " + Plugins() +
                         " --settings-dir " + (dir / "s").string() + " --screenshots " + shots.string());
  ASSERT_EQ(a.status, 0) << a.err;
  const struct {
    const ToolRun& run;
    const char* file;
  } cases[] = {{r, "Testbed-about.png"}, {a, "Testbed-dialog.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    host::Image shot;
    ASSERT_EQ(host::ReadImageFile((shots / c.file).string(), &shot), "");
    EXPECT_EQ(shot.planes, 3);
    const std::string line = "velantra: screenshot " + (shots / c.file).string() + " (" + std::to_string(shot.width) +
                             " x " + std::to_string(shot.height) + ")\n";
    EXPECT_EQ(c.run.err, line);
    // The about box is the picture's size; the dialog shows more than a blank.
    if (c.run.out.empty()) {
      EXPECT_NE(std::count(shot.data.begin(), shot.data.end(), shot.data[0]), std::ptrdiff_t(shot.data.size()));
    } else {
      EXPECT_EQ(shot.width, 425);
      EXPECT_EQ(shot.height, 250);
    }
  }
}

// The headless dialogs paint their bitmaps as the Windows ones do: the about
// box is its picture, and the dialog shows the strip down its left edge
// (as much of it as the dialog is tall).
TEST_F(CliTest, ScreenshotsShowTheBitmaps) {
  const fs::path shots = dir / "shots";
  ASSERT_EQ(Tool("about testbed --plugins " + Plugins() + " --screenshots " + shots.string()).status, 0);
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  ASSERT_EQ(Tool("apply testbed " + input + " " + (dir / "out.pam").string() + " --plugins " + Plugins() +
                 " --settings-dir " + (dir / "s").string() + " --screenshots " + shots.string())
                .status,
            0);
  host::Image about, dialog;
  ASSERT_EQ(host::ReadImageFile((shots / "Testbed-about.png").string(), &about), "");
  const art::Picture picture = art::About();
  ASSERT_EQ(about.width, picture.width);
  ASSERT_EQ(about.height, picture.height);
  EXPECT_TRUE(std::equal(picture.rgb.begin(), picture.rgb.end(), about.data.begin()));

  ASSERT_EQ(host::ReadImageFile((shots / "Testbed-dialog.png").string(), &dialog), "");
  const art::Picture strip = art::Strip();
  // Where the strip's first row shows.
  int32_t x0 = -1, y0 = -1;
  for (int32_t y = 0; y < dialog.height && x0 < 0; ++y)
    for (int32_t x = 0; x + strip.width <= dialog.width && x0 < 0; ++x)
      if (std::equal(strip.rgb.begin(), strip.rgb.begin() + 3 * strip.width, dialog.Row(y) + 3 * x)) x0 = x, y0 = y;
  ASSERT_GE(x0, 0) << "no strip in the dialog";
  const int32_t rows = std::min(strip.height, dialog.height - y0);
  EXPECT_GT(rows, 100);
  for (int32_t y = 0; y < rows; ++y)
    ASSERT_TRUE(std::equal(strip.rgb.begin() + 3 * strip.width * y, strip.rgb.begin() + 3 * strip.width * (y + 1),
                           dialog.Row(y0 + y) + 3 * x0))
        << "strip row " << y;
}

// An output the format cannot hold, a folder, a folder that is not there:
// refused before the plug-in runs, so nothing of the run is saved: no
// settings, no parameter file, the old output and parameter file as they
// were.
TEST_F(CliTest, AnOutputThatCannotBeWrittenFailsBeforeAnythingIsSaved) {
  const std::string rgb16 = Save("rgb16.pam", Pattern(8, 8, 3, 16));
  const std::string five = Save("five.tif", Pattern(8, 8, 5, 8));
  const std::string rgb = Save("rgb.pam", Pattern(8, 8, 3, 8));
  fs::create_directories(dir / "d.png");
  const struct {
    std::string input, output, says;
  } cases[] = {
      {rgb16, "out.jpg", "cannot write '" + (dir / "out.jpg").string() + "': JPEG"},
      {five, "out.png", "cannot write '" + (dir / "out.png").string() + "': PNG"},
      {rgb, "d.png", "cannot write '" + (dir / "d.png").string() + "': it is a directory"},
      {rgb, "nofolder/out.pam", "cannot write '" + (dir / "nofolder/out.pam").string() + "': No such file or directory"},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path settings = dir / "fresh", kept = dir / "kept.prm", made = dir / "made.prm";
    fs::remove_all(settings);
    fs::remove(made);
    WriteFile(kept, old);
    for (const fs::path& prm : {kept, made}) {
      const ToolRun r = Tool("apply testbed " + c.input + " " + (dir / c.output).string() + " --set gain=40 --plugins " +
                             Plugins() + " --settings-dir " + settings.string() + " --save-params " + prm.string());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("velantra: " + c.says, 0), 0u) << r.err;
      EXPECT_FALSE(fs::exists(settings / "velantra" / "PS Filters" / "Testbed"));
    }
    EXPECT_EQ(ReadFile(kept), old);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_directory(dir / "d.png"));
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  }
}

// A write that fails after the run (a file size limit here) puts back what
// the run replaced: the settings file and the parameter file as they were.
TEST_F(CliTest, AFailedWriteLeavesTheSavedFilesAsTheyWere) {
  const std::string input = Save("in.pam", Pattern(70, 50, 3, 8));
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string();
  const std::string prm = (dir / "look.prm").string();
  ToolRun r = Tool("apply testbed " + input + " " + (dir / "first.pam").string() + " --set gain=50 --save-params " +
                   prm + common);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path settings = dir / "s" / "velantra" / "PS Filters" / "Testbed";
  const std::vector<uint8_t> settingsBefore = ReadFile(settings), prmBefore = ReadFile(prm);
  // Files of 1 KiB at most: the parameter files fit, the 10 KB image not.
  r = Shell("trap '' XFSZ; ulimit -f 2; exec \"$VELANTRA\" apply testbed " + input + " " +
            (dir / "second.pam").string() + " --set gain=20 --save-params " + prm + common);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write '" + (dir / "second.pam").string() + "'"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(settings), settingsBefore);
  EXPECT_EQ(ReadFile(prm), prmBefore);
  EXPECT_FALSE(fs::exists(dir / "second.pam"));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

// An output replaced keeps its permissions; a symbolic link has the file it
// names written, and stays a link; a name of 255 bytes is written.
TEST_F(CliTest, ReplacesTheFileTheOutputNames) {
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  auto apply = [&](const fs::path& output) {
    return Tool("apply testbed " + input + " " + output.string() + " --set gain=50 --plugins " + Plugins() +
                " --settings-dir " + (dir / "s").string());
  };
  const fs::path kept = dir / "kept.pam";
  WriteFile(kept, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ToolRun r = apply(kept);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
  const std::vector<uint8_t> rendered = ReadFile(kept);
  EXPECT_GT(rendered.size(), 3u);

  fs::create_directories(dir / "real");
  WriteFile(dir / "real" / "target.pam", {'o', 'l', 'd'});
  fs::create_symlink("real/target.pam", dir / "link.pam");
  r = apply(dir / "link.pam");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.pam"));
  EXPECT_EQ(ReadFile(dir / "real" / "target.pam"), rendered);
  EXPECT_EQ(Leftovers(dir / "real"), std::vector<std::string>{});

  const fs::path longName = dir / (std::string(251, 'n') + ".pam");
  r = apply(longName);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(longName), rendered);
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

// Ctrl-C while the output is written: its temporary file goes, the old
// output stays, and the tool says so and ends by the signal.
TEST_F(CliTest, AnInterruptedWriteLeavesNoTemporaryFile) {
  const fs::path out = dir / "out.pam", err = dir / "stderr.txt";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  bool caught = false;
  // A larger image each time the write ends before it is caught.
  for (int32_t size = 1000; size <= 4000 && !caught; size *= 2) {
    const std::string input = Save("in.pam", Pattern(size, size, 4, 16));
    WriteFile(out, old);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!freopen(err.c_str(), "w", stderr)) _exit(127);
      execl(VELANTRA_TOOL, VELANTRA_TOOL, "apply", "testbed", input.c_str(), out.c_str(), "--plugins",
            Plugins().c_str(), "--settings-dir", (dir / "s").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Stopped while its temporary file is being written, interrupted, then
    // let go: the signal arrives mid-write.
    int status = 0;
    bool stopped = false;
    for (int i = 0; i < 200000 && !stopped; ++i) {
      std::vector<std::string> left = Leftovers(dir);
      std::error_code ec;
      if (!left.empty() && fs::file_size(dir / left[0], ec) > 0 && !ec) {
        kill(pid, SIGSTOP);
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        stopped = WIFSTOPPED(status) && !Leftovers(dir).empty();
        if (!stopped) break;
      } else if (waitpid(pid, &status, WNOHANG) == pid) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!stopped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      continue;
    }
    caught = true;
    kill(pid, SIGINT);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(Slurp(err), "velantra: interrupted\n");
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    // Caught past its last byte, the rename goes first: then the output is
    // the whole new one.
    host::Image whole;
    if (ReadFile(out) != old) {
      EXPECT_EQ(host::ReadImageFile(out.string(), &whole), "");
    }
  }
  EXPECT_TRUE(caught) << "the write was never caught under way";
}

// velantra params reads the defaults with settings of its own, in a folder
// no one else can have made: one planted where a process id would lead
// changes nothing and is left alone.
TEST_F(CliTest, ParamsUsesAFolderOfItsOwn) {
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  ASSERT_EQ(Tool("apply testbed " + Save("in.pam", Pattern(8, 8, 3, 8)) + " " + (dir / "o.pam").string() +
                 " --set gain=7 --plugins " + Plugins() + " --settings-dir " + (dir / "planted").string())
                .status,
            0);
  const ToolRun r = Shell("export TMPDIR=" + tmp.string() + "; d=$TMPDIR/velantra-params-$$; mkdir -p \"$d\"; cp -r " +
                          (dir / "planted" / "velantra").string() + " \"$d\"; exec \"$VELANTRA\" params testbed --plugins " +
                          Plugins());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("gain    %       0..100     100\n"), std::string::npos) << r.out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("velantra-params-", 0), 0u);
  EXPECT_TRUE(fs::exists(tmp / left[0] / "velantra" / "PS Filters" / "Testbed"));
}

// Numbers are read one way in every build: a box's decimals or fewer, zeros
// beyond them, and typed as the box shows them.
TEST_F(CliTest, ValuesAreReadStrictlyAndTypedAsTheBoxShowsThem) {
  const host::Image in = Pattern(12, 10, 3, 8);
  const std::string input = Save("in.pam", in);
  const struct {
    const char* plugin;
    const char* sets;
    int32_t gain, offset;  // in force; gain -1: refused
    const char* says;
  } cases[] = {
      {"testbed", "--set gain=33.0 --set offset=-4.00", 33, -4, ""},
      {"testbed", "--set gain=+033", 33, 0, ""},
      {"testprobe", "--set gain=50 --set offset=2.50", 50, 2, ""},
      {"testbed", "--set gain=33.5", -1, 0, "Testbed: gain (range 0..100 %): '33.5' is not valid: give a whole number"},
      {"testbed", "--set offset=1e2", -1, 0,
       "Testbed: offset (range -180..180 levels): '1e2' is not valid: give a whole number"},
      {"testprobe", "--set offset=1.55", -1, 0,
       "Testprobe: offset (range -180.0..180.0 levels): '1.55' is not valid: give a number with at most 1 decimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + " " + c.sets);
    const fs::path out = dir / "out.pam";
    fs::remove(out);
    fs::remove_all(dir / "s");  // the defaults, not the last run's settings
    const ToolRun r = Tool(std::string("apply ") + c.plugin + " " + input + " " + out.string() + " " + c.sets +
                           " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string());
    if (c.gain < 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("velantra: ") + c.says + "\n");
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    host::Image got;
    ASSERT_EQ(host::ReadImageFile(out.string(), &got), "");
    EXPECT_EQ(got.Row(3)[4], Expected8(in.Row(3)[4], c.gain, c.offset));
  }
}

// Messages name the plug-in once, quote what the user gave only so far,
// and give sizes as the file does.
TEST_F(CliTest, MessagesNameThePlugInOnceAndQuoteValuesShort) {
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  std::vector<uint8_t> foreign(kBlockSize, 0);
  std::memcpy(foreign.data(), "NblnPrms", 8);
  WriteFile(dir / "nebulin.prm", foreign);
  const std::string huge(5000, '7'), long40 = std::string(40, '7') + "...";
  std::ofstream(dir / "wide.pam") << "P7\nWIDTH 99999999999999999999999\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n";
  const std::string apply = "apply testbed " + input + " " + (dir / "o.pam").string() + " ";
  const struct {
    std::string args, says;
  } cases[] = {
      {apply + "--params " + (dir / "nebulin.prm").string(),
       "velantra: Testbed: This plug-in encountered incompatible parameters. These parameters were created by a "
       "different plug-in.\n"},
      {apply + "--set gain=" + huge, "velantra: Testbed: gain (range 0..100 %): '" + long40 + "' is not valid\n"},
      {apply + "--set " + huge + "=1", "velantra: Testbed: unknown parameter '" + long40 + "' (known: gain, offset)\n"},
      {apply + "--set " + huge, "velantra: --set needs NAME=VALUE, not '" + long40 + "'\n"},
      {"apply " + huge + " " + input + " o.pam", "velantra: unknown plug-in '" + long40 + "' (velantra list shows them)\n"},
      {"apply testbed " + (dir / "wide.pam").string() + " o.pam",
       "velantra: cannot read '" + (dir / "wide.pam").string() +
           "': the image is 99999999999999999999999 x 2 pixels; at most 30000 pixels each way are supported\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const ToolRun r = Tool(c.args + " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string());
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.says);
  }
}

// A run that stores no settings says so once, as a warning: the image is
// written and the status is 0.
TEST_F(CliTest, WarnsWhenTheSettingsWereNotStored) {
  const std::string input = Save("in.pam", Pattern(8, 8, 3, 8));
  const fs::path filters = dir / "s" / "velantra" / "PS Filters";
  auto apply = [&](const std::string& prefix) {
    return Shell(prefix + "\"$VELANTRA\" apply testbed " + input + " " + (dir / "o.pam").string() + " --plugins " +
                 Plugins() + " --settings-dir " + (dir / "s").string());
  };
  // Stored: a new file, then a new one in its place.
  for (int i = 0; i < 2; ++i) {
    const ToolRun r = apply("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const std::string warning =
      "velantra: warning: Testbed's settings were not stored in '" + (filters / "Testbed").string() + "'\n";
  // Not stored: a folder in the file's place; a folder that takes no new
  // file (for root, whose capability to override that is dropped).
  fs::remove(filters / "Testbed");
  fs::create_directories(filters / "Testbed");
  ToolRun r = apply("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  fs::remove(filters / "Testbed");
  ASSERT_EQ(::chmod(filters.c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;
  if (root && std::system("setpriv --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv to drop root's override";
  r = apply(root ? "setpriv --bounding-set -dac_override,-dac_read_search -- " : "");
  ::chmod(filters.c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning.substr(0, warning.size() - 1) + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(filters / "Testbed"));
}

// A batch applies one setting to every file, each in a run of its own: the
// bytes of one-by-one runs, a file that fails named while the others go on,
// and a status that says some failed.
TEST_F(CliTest, ABatchGivesTheBytesOfOneByOneRunsAndNamesTheFilesThatFail) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 5; ++i)
    inputs.push_back(Save("in" + std::to_string(i) + (i % 2 ? ".pam" : ".png"), Pattern(40 + i, 30, 3 + i % 2, 8)));
  WriteFile(dir / "broken.pam", {'P', '7', '\n'});
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "settings").string() +
                             " --set gain=70 --set offset=-20";
  std::string list;
  for (const std::string& in : inputs) list += " " + in;
  const ToolRun batch = Tool("apply testbed" + list + " " + (dir / "broken.pam").string() + " --out-dir " +
                             (dir / "out").string() + " --jobs 2" + common);
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(batch.err.find("broken.pam"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("1 of 6 files failed"), std::string::npos) << batch.err;
  for (const std::string& in : inputs) {
    const std::string name = fs::path(in).filename().string();
    const ToolRun one = Tool("apply testbed " + in + " " + (dir / ("one-" + name)).string() + common);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ReadFile(dir / ("one-" + name)), ReadFile(dir / "out" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "broken.pam"));

  // Refused before anything runs.
  const struct {
    std::string args;
    std::string says;
  } refused[] = {
      {"apply testbed " + inputs[0] + " " + inputs[0] + " --out-dir " + (dir / "out2").string(), "both be written"},
      {"apply testbed " + inputs[0] + " --out-dir " + dir.string(), "output folder itself"},
      {"apply testbed " + inputs[0] + " --out-dir " + (dir / "out3").string() + " --jobs 0", "--jobs"},
  };
  for (const auto& r : refused) {
    const ToolRun run = Tool(r.args + " --plugins " + Plugins());
    EXPECT_NE(run.status, 0) << r.args;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  }
}

// A run holds the source image and the result and little else: the decoded
// image goes into the host without a copy, and the encoders write to the
// file as they go. (Not under the sanitizers, whose shadow memory counts.)
TEST_F(CliTest, ARunHoldsTwoImagesAtMost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory counts in the peak";
#else
  host::Image big;
  big.Allocate(6000, 4000, 3, 8, host::ColourModel::RGB);
  for (int32_t y = 0; y < big.height; ++y)
    for (int32_t i = 0; i < big.RowBytes(); ++i) big.Row(y)[i] = uint8_t((i * 7 + y * 3) & 0xFF);
  const double samples = double(big.data.size());
  const std::string inputs[] = {Save("big.pam", big), Save("big.jpg", big)};
  // A child's peak counts what it held before its exec: this process's own
  // memory, which the image would swell.
  big = host::Image{};
  for (const std::string& input : inputs) {
    const std::string format = fs::path(input).extension().string().substr(1);
    SCOPED_TRACE(format);
    const std::string output = (dir / ("out." + format)).string();
    const std::string settings = (dir / "settings").string();
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execl(VELANTRA_TOOL, VELANTRA_TOOL, "apply", "testbed", input.c_str(), output.c_str(), "--plugins",
            fs::path(VELANTRA_TESTBED).parent_path().c_str(), "--settings-dir", settings.c_str(), "--set",
            "gain=90", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LE(double(usage.ru_maxrss) * 1024.0, 2.2 * samples) << usage.ru_maxrss << " KiB";
  }
#endif
}

TEST_F(CliTest, RefusesInputsAtThePixelLimitUnlessRaised) {
  const std::string input = Save("wide.pam", Pattern(1250, 800, 3, 8));  // 1.0 megapixels
  const std::string output = (dir / "out.pam").string();
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string();
  const struct {
    std::string option;
    int status;
    std::string err;
  } cases[] = {
      {"--max-megapixels 1", 1,
       "velantra: '" + input +
           "' is 1250 x 800 pixels (1.0 megapixels); the limit is 1 megapixel; --max-megapixels raises it\n"},
      {"--max-megapixels 2", 0, ""},
      {"", 0, ""},
      {"--max-megapixels 0", 2, "velantra: --max-megapixels needs a whole number of megapixels, 1 or more, not '0'\n"},
      {"--max-megapixels 1.5", 2, "velantra: --max-megapixels needs a whole number of megapixels, 1 or more, not '1.5'\n"},
      {"--max-megapixels", 2, "velantra: --max-megapixels needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove(output);
    const ToolRun r = Tool("apply testbed " + input + " " + output + common + " " + c.option);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(fs::exists(output), c.status == 0);
  }
}

}  // namespace vl::test
