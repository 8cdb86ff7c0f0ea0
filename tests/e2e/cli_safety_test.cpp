// The tool against a careless or hostile command line, hard stops and odd
// files: nothing the user keeps is lost, and every refusal says why.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
};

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

}  // namespace vl::test
