// The velantra tool, run as a user runs it.
#include <cstdlib>
#include <cstring>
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
