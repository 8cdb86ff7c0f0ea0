// The velantra tool, run as a user runs it.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/imageio/imageio.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

class CliTest : public TestbedTest {
 protected:
  ToolRun Tool(const std::string& args) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string cmd = std::string(VELANTRA_TOOL) + " " + args + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(cmd.c_str());
    auto slurp = [](const fs::path& p) {
      std::ifstream f(p);
      std::stringstream s;
      s << f.rdbuf();
      return s.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }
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

}  // namespace vl::test
