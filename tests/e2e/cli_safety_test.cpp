// The tool against a careless or hostile command line, hard stops and odd
// files: nothing the user keeps is lost, and every refusal says why.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <map>
#include <fstream>
#include <thread>

#include "host/imageio/imageio.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

class CliSafetyTest : public TestbedTest {
 protected:
  std::string Plugins() const { return fs::path(VELANTRA_TESTBED).parent_path().string(); }
  std::string Save(const std::string& name, const host::Image& image) {
    const std::string p = (dir / name).string();
    EXPECT_EQ(host::WriteImageFile(p, image), "");
    return p;
  }
  // Every file under the folder, with its bytes: what a refused run must
  // leave exactly as it was.
  std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder) const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string name = e.path().lexically_relative(folder).string();
      if (name == "stdout.txt" || name == "stderr.txt") continue;
      files[name] = e.is_symlink() ? std::vector<uint8_t>{'@'} : e.is_regular_file() ? ReadFile(e.path())
                                                                                  : std::vector<uint8_t>{'/'};
    }
    return files;
  }

  // A PAM of the given size, written quickly: the tool spends its time on
  // it, the test not.
  std::string Big(const std::string& name, int32_t w, int32_t h) {
    const std::string p = (dir / name).string();
    std::ofstream f(p, std::ios::binary);
    f << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n";
    std::vector<char> row(size_t(w) * 6);
    for (size_t i = 0; i < row.size(); ++i) row[i] = char(i * 7 + i / 6);
    for (int32_t y = 0; y < h; ++y) f.write(row.data(), std::streamsize(row.size()));
    return p;
  }
};

// Files in a folder whose names begin with prefix.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().filename().string());
  return found;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == pid) found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

// Starts the tool with args (already split) and its standard error in err.
// before runs in the child first, under the pid the tool will have.
pid_t StartTool(const std::vector<std::string>& args, const fs::path& err,
                const std::function<void()>& before = [] {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!freopen(err.c_str(), "w", stderr)) _exit(127);
  before();
  std::vector<char*> argv{const_cast<char*>(VELANTRA_TOOL)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(VELANTRA_TOOL, argv.data());
  _exit(127);
}

}  // namespace

// A parameter file never takes an image's place, under any of its names,
// and an empty or odd option value is a mistake, not a default: all are
// refused before anything is written.
TEST_F(CliSafetyTest, RefusesWhatWouldLoseAFileOrMeansNothing) {
  const std::string photo = Save("photo.pam", Pattern(8, 8, 3, 8));
  const std::string other = Save("other.pam", Pattern(9, 8, 3, 8));
  const std::string out = (dir / "out.pam").string();
  fs::create_symlink("photo.pam", dir / "alias.pam");
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "batch");
  // photo.pam's output would replace other.pam; b4/x.pam and b4/y.pam are one file.
  fs::create_symlink("../other.pam", dir / "batch" / "photo.pam");
  fs::create_directories(dir / "b4");
  fs::create_symlink("y.pam", dir / "b4" / "x.pam");
  const std::string apply = "apply testbed " + photo + " " + out + " ";
  const std::string batch = "apply testbed " + photo + " " + other + " --out-dir ";
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {apply + "--save-params " + photo, 1,
       "--save-params '" + photo + "' names the input image '" + photo + "': a parameter file would replace it"},
      {apply + "--save-params " + (dir / "sub" / ".." / "alias.pam").string(), 1, "names the input image"},
      {apply + "--save-params " + out, 1, "names the output image '" + out + "'"},
      {"apply testbed " + photo + " " + (dir / "out").string() + ".pam --save-params " + (dir / "out").string() +
           ".pam",
       1, "names the output image"},
      {batch + (dir / "b2").string() + " --save-params " + (dir / "b2" / "other.pam").string(), 1,
       "names the output image '" + (dir / "b2" / "other.pam").string() + "'"},
      {batch + (dir / "b2").string() + " --save-params " + other, 1, "names the input image '" + other + "'"},
      {"apply testbed " + photo + " " + (dir / "batch" / "photo.pam").string() + " --out-dir " +
           (dir / "b3").string(),
       1, "'" + photo + "' and '" + (dir / "batch" / "photo.pam").string() + "' would both be written to"},
      {batch + (dir / "batch").string(), 1,
       "the output of '" + photo + "' would replace the input '" + other + "'"},
      {"apply testbed " + photo + " " + (dir / "sub" / "x.pam").string() + " " + (dir / "sub" / "y.pam").string() +
           " --out-dir " + (dir / "b4").string(),
       1, "would both be written to '" + (dir / "b4" / "y.pam").string() + "'"},
      {apply + "--settings-dir ''", 2, "--settings-dir needs a value, not an empty one"},
      {apply + "--params ''", 2, "--params needs a value, not an empty one"},
      {apply + "--save-params ''", 2, "--save-params needs a value, not an empty one"},
      {apply + "--save-params " + (dir / "sub").string() + "/", 2,
       "--save-params needs a file name, not the folder '" + (dir / "sub").string() + "/'"},
      {apply + "--save-params " + (dir / "sub" / ".").string(), 2, "--save-params needs a file name"},
      {apply + "--jobs 2", 2, "--jobs goes with --out-dir"},
      {batch + "''", 2, "--out-dir needs a value, not an empty one"},
  };
  const auto before = Snapshot(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Tool(c.args + " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("velantra: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// What the tool reads it writes in a form it reads back the same: the
// output is taken again as input.
TEST_F(CliSafetyTest, TheOutputKeepsTheInputsModeAndPlanes) {
  std::string header = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int i = 0; i < 3 * 2 * 5; ++i) bytes.push_back(uint8_t(i * 8));
  WriteFile(dir / "in.pam", bytes);
  std::string input = (dir / "in.pam").string();
  for (const char* out : {"once.pam", "twice.pam"}) {
    SCOPED_TRACE(out);
    const ToolRun r = Tool("apply testbed " + input + " " + (dir / out).string() + " --set gain=50 --plugins " +
                           Plugins() + " --settings-dir " + (dir / "s").string());
    ASSERT_EQ(r.status, 0) << r.err;
    host::Image back;
    ASSERT_EQ(host::ReadImageFile((dir / out).string(), &back), "");
    EXPECT_EQ(back.model, host::ColourModel::RGB);
    EXPECT_EQ(back.planes, 5);
    input = (dir / out).string();
  }
}

// SIGTERM to a batch's parent alone stops the runs it started: none
// outlives it, and neither their temporaries nor the messages it kept of
// them (however many files) are left.
TEST_F(CliSafetyTest, AnInterruptedBatchStopsItsRunsAndLeavesNothing) {
  const fs::path tmp = dir / "tmp", out = dir / "out";
  fs::create_directories(tmp);
  std::vector<std::string> args = {"apply", "testbed"};
  for (int i = 0; i < 12; ++i) args.push_back(Big("in" + std::to_string(i) + ".pam", 1600, 1200));
  for (const std::string& a : {std::string("--out-dir"), out.string(), std::string("--jobs"), std::string("12"),
                                std::string("--plugins"), Plugins(), std::string("--settings-dir"), (dir / "s").string()})
    args.push_back(a);
  setenv("TMPDIR", tmp.c_str(), 1);
  const pid_t parent = StartTool(args, dir / "err.txt");
  unsetenv("TMPDIR");
  ASSERT_GT(parent, 0);
  // Interrupted once its runs are all under way.
  std::vector<pid_t> runs;
  int status = 0;
  while (runs.size() < 12 && waitpid(parent, &status, WNOHANG) == 0) {
    runs = ChildrenOf(parent);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(runs.size(), 12u) << "the batch ended before all its runs were seen";
  kill(parent, SIGTERM);
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Slurp(dir / "err.txt"), "velantra: interrupted\n");
  for (pid_t run : runs) EXPECT_TRUE(kill(run, 0) != 0 && errno == ESRCH) << "run " << run << " still alive";
  EXPECT_EQ(Named(out, ".velantra-"), std::vector<std::string>{});
  EXPECT_EQ(Named(tmp, ""), std::vector<std::string>{});
}

// An interruption removes what a plug-in was writing beside the settings
// file and the parameter file: its temporaries, named after this process,
// and no one else's.
TEST_F(CliSafetyTest, AnInterruptionRemovesThePlugInsTemporaries) {
  const fs::path filters = dir / "s" / "velantra" / "PS Filters", out = dir / "out";
  fs::create_directories(filters);
  fs::create_directories(out);
  WriteFile(filters / ".vl1-0.tmp", {'x'});  // another process's
  bool caught = false;
  for (int32_t size = 1000; size <= 4000 && !caught; size *= 2) {
    const std::string input = Big("in.pam", size, size);
    const pid_t pid = StartTool({"apply", "testbed", input, (out / "o.pam").string(), "--plugins", Plugins(),
                                 "--settings-dir", (dir / "s").string(), "--save-params", (dir / "p.prm").string()},
                                dir / "err.txt", [&] {
                                  // As a plug-in names them.
                                  const std::string n = ".vl" + std::to_string(getpid());
                                  std::ofstream(filters / (n + "-0.tmp")) << "half";
                                  std::ofstream(dir / (n + "-1.tmp")) << "half";
                                });
    // Interrupted while the output is written, long after the plug-in's
    // files were planted.
    int status = 0;
    bool sent = false;
    while (!sent && waitpid(pid, &status, WNOHANG) == 0) {
      for (const std::string& t : Named(out, ".velantra-")) {
        std::error_code ec;
        if (fs::file_size(out / t, ec) > 0 && !ec && !sent) {
          kill(pid, SIGINT);
          sent = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (sent) waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) continue;  // done first: a larger image
    caught = true;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(Named(filters, ".vl"), std::vector<std::string>{".vl1-0.tmp"});
    EXPECT_EQ(Named(dir, ".vl"), std::vector<std::string>{});
    EXPECT_EQ(Named(out, ".velantra-"), std::vector<std::string>{});
  }
  EXPECT_TRUE(caught) << "the write was never caught under way";
}

// A run of a batch killed outright: the batch says how it ended, removes
// the temporary output it left, and the other files are written.
TEST_F(CliSafetyTest, ABatchSaysARunWasKilledAndRemovesWhatItLeft) {
  const fs::path out = dir / "out";
  const std::string slow = Big("slow.pam", 3000, 2000), quick = Big("quick.pam", 20, 20);
  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    fs::remove_all(out);
    const pid_t parent = StartTool({"apply", "testbed", slow, quick, "--out-dir", out.string(), "--jobs", "2",
                                    "--plugins", Plugins(), "--settings-dir", (dir / "s").string()},
                                   dir / "err.txt");
    int status = 0;
    // The slow file's output under way: the only temporary that grows past
    // the quick one's size.
    std::string temp;
    while (temp.empty() && waitpid(parent, &status, WNOHANG) == 0) {
      for (const std::string& t : Named(out, ".velantra-")) {
        std::error_code ec;
        if (fs::file_size(out / t, ec) > 100000 && !ec) temp = t;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (temp.empty()) continue;  // written before it was seen
    const pid_t run = pid_t(std::stol(temp.substr(10)));
    caught = kill(run, SIGKILL) == 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    if (!caught) continue;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(Slurp(dir / "err.txt"),
              "velantra: " + slow + ": killed by signal 9\nvelantra: 1 of 2 files failed\n");
    EXPECT_EQ(Named(out, ".velantra-"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(out / "slow.pam"));
    EXPECT_TRUE(fs::exists(out / "quick.pam"));
  }
  EXPECT_TRUE(caught) << "the run's output was never caught under way";
}

// Settings held locked by another process past the plug-in's retries: the
// run starts from the defaults, says the settings could not be read, and
// leaves the file as it was.
TEST_F(CliSafetyTest, SettingsThatCannotBeReadAreSaidToBeUnread) {
  const host::Image in = Pattern(8, 8, 3, 8);
  const std::string input = Save("in.pam", in), out = (dir / "out.pam").string();
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string();
  ASSERT_EQ(Tool("apply testbed " + input + " " + out + " --set gain=7" + common).status, 0);
  const fs::path settings = dir / "s" / "velantra" / "PS Filters" / "Testbed";
  const std::vector<uint8_t> stored = ReadFile(settings);
  const int fd = ::open(settings.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const ToolRun r = Tool("apply testbed " + input + " " + out + common);
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "velantra: warning: Testbed's last-used settings in '" + settings.string() +
                       "' could not be read: the run started from the defaults, and the file is kept as it was\n");
  host::Image got;
  ASSERT_EQ(host::ReadImageFile(out, &got), "");
  EXPECT_EQ(got.data, in.data);  // the defaults, not gain 7
  EXPECT_EQ(ReadFile(settings), stored);
}

// A full disk is said in the system's words, whatever was being written:
// the output in each format, the parameter file. (On a small file system
// of its own, mounted where only the run sees it.)
TEST_F(CliSafetyTest, AFullDiskIsSaidToBeFull) {
  if (std::system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mounts here (unshare -m and mount need root)";
  const std::string input = Save("in.pam", Pattern(200, 150, 3, 8));
  const fs::path full = dir / "full";
  fs::create_directories(full);
  const std::string common = " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string();
  const struct {
    std::string args, says;
  } cases[] = {
      {(full / "o.png").string(), "velantra: cannot write '" + (full / "o.png").string() + "': No space left on device\n"},
      {(full / "o.tif").string(), "velantra: cannot write '" + (full / "o.tif").string() + "': No space left on device\n"},
      {(full / "o.pam").string(), "velantra: cannot write '" + (full / "o.pam").string() + "': No space left on device\n"},
      {(dir / "o.pam").string() + " --save-params " + (full / "keep.prm").string(),
       "velantra: cannot write parameters to '" + (full / "keep.prm").string() + "': No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Shell("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + full.string() + " && dd if=/dev/zero of=" +
                            (full / "fill").string() + " bs=4k >/dev/null 2>&1; exec \"$VELANTRA\" apply testbed " +
                            input + " " + c.args + common + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.says);
  }
}

// A batch names each file once in its line, says a folder is one, and goes
// on with the others; a long path is shown by its beginning and its end.
TEST_F(CliSafetyTest, MessagesNameFilesOnceAndLongPathsShort) {
  const std::string good = Save("good.pam", Pattern(8, 8, 3, 8));
  WriteFile(dir / "broken.pam", {'P', '7', '\n'});
  fs::create_directories(dir / "folder.pam");
  const fs::path out = dir / "out";
  const ToolRun batch = Tool("apply testbed " + (dir / "folder.pam").string() + " " + good + " " +
                             (dir / "broken.pam").string() + " --out-dir " + out.string() + " --jobs 1 --plugins " +
                             Plugins() + " --settings-dir " + (dir / "s").string());
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err, "velantra: " + (dir / "folder.pam").string() + ": it is a folder, not an image\n" +
                           "velantra: cannot read '" + (dir / "broken.pam").string() +
                           "': the PAM header has no ENDHDR\nvelantra: 2 of 3 files failed\n");
  EXPECT_TRUE(fs::exists(out / "good.pam"));

  const std::string deep = (dir / std::string(300, 'd') / "missing.prm").string();
  const ToolRun r = Tool("apply testbed " + good + " " + (dir / "o.pam").string() + " --params " + deep +
                         " --plugins " + Plugins() + " --settings-dir " + (dir / "s").string());
  EXPECT_EQ(r.status, 1);
  const std::string prefix = "velantra: cannot read parameters from '", suffix = "'\n";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  const std::string shown = r.err.substr(prefix.size(), r.err.size() - prefix.size() - suffix.size());
  EXPECT_LE(shown.size(), 160u);
  EXPECT_EQ(shown.substr(0, 20), deep.substr(0, 20));
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 20), deep.substr(deep.size() - 20));
}

}  // namespace vl::test
