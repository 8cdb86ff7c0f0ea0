// velantra: lists the filter plug-ins and applies one to an image file.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"

namespace fs = std::filesystem;
using namespace vl::host;

namespace {

const char kUsage[] =
    "usage: velantra list [--plugins DIR]\n"
    "       velantra apply PLUGIN INPUT OUTPUT [--settings-dir DIR] [--plugins DIR]\n"
    "\n"
    "PLUGIN is a plug-in's name (any letter case) or the path of a plug-in library.\n"
    "Images: PNG, TIFF, JPEG and PAM; the output keeps the input's mode, depth and channels.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velantra: %s\n", message.c_str());
  return 1;
}

// A message box's text on one line: its line breaks become spaces.
std::string OneLine(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!s.empty() && s.back() != ' ') s += ' ';
    } else {
      s += c;
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Options {
  std::vector<std::string> positional;
  std::string plugins;
  std::string settingsDir;
};

bool Parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (a == "--plugins") {
      if (!value(&o->plugins)) return false;
    } else if (a == "--settings-dir") {
      if (!value(&o->settingsDir)) return false;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "unknown option " + a;
      return false;
    } else {
      o->positional.push_back(a);
    }
  }
  if (o->plugins.empty()) o->plugins = DefaultPluginFolder();
  return true;
}

int List(const Options& o) {
  const std::vector<PluginInfo> found = ScanPlugins(o.plugins);
  if (found.empty()) {
    std::fprintf(stderr, "velantra: no plug-ins in %s\n", o.plugins.c_str());
    return 0;
  }
  for (const PluginInfo& p : found)
    std::printf("%-12s %-18s %-10s %s\n", p.displayName.c_str(), p.pipl.name.c_str(),
                p.pipl.category.c_str(), ModesText(p.pipl.modes).c_str());
  return 0;
}

// The plug-in named by the user: a library path, or a display name.
bool FindPlugin(const Options& o, const std::string& name, PluginInfo* out, std::string* error) {
  std::error_code ec;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      (fs::is_regular_file(name, ec) && fs::path(name).extension() == PluginSuffix())) {
    return ReadPluginInfo(name, out, error) || (*error = "'" + name + "' is not a plug-in: " + *error, false);
  }
  for (PluginInfo& p : ScanPlugins(o.plugins))
    if (Lower(p.displayName) == Lower(name)) {
      *out = std::move(p);
      return true;
    }
  *error = "unknown plug-in '" + name + "' (velantra list shows them)";
  return false;
}

// Messages go to stderr as they would appear; the progress bar only to a
// terminal.
class ToolUser : public User {
 public:
  void MessageBox(const std::string& title, const std::string& text) override {
    shown.push_back(title.empty() ? OneLine(text) : title + ": " + OneLine(text));
  }
  std::vector<std::string> shown;
};

class ProgressBar {
 public:
  ProgressBar() : start_(std::chrono::steady_clock::now()), tty_(isatty(2) != 0) {}
  void Update(int32_t done, int32_t total) {
    if (!tty_ || total <= 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed < 0.5) return;  // quick images need no bar
    const int width = 40, filled = int(int64_t(done) * width / total);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), int(int64_t(done) * 100 / total));
    shown_ = true;
  }
  ~ProgressBar() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 50, "");
  }

 private:
  std::chrono::steady_clock::time_point start_;
  bool tty_;
  bool shown_ = false;
};

// Writes through a temporary file in the same folder and renames it, so an
// existing output is never left half-written.
std::string WriteAtomically(const std::string& path, const Image& image) {
  const FileFormat f = FormatFromName(path);
  if (f == FileFormat::Unknown) return "cannot write '" + path + "': unknown file type (use .png, .tif, .jpg or .pam)";
  const fs::path target(path);
  const fs::path temp = target.parent_path() / (".velantra-" + std::to_string(
#ifdef _WIN32
                                                                    0
#else
                                                                    getpid()
#endif
                                                                    ) + "-" + target.filename().string());
  std::string error = WriteImageFile(temp.string(), image);
  std::error_code ec;
  if (!error.empty()) {
    fs::remove(temp, ec);
    // Name the user's file, not the temporary one.
    const std::string t = temp.string();
    for (size_t at; (at = error.find(t)) != std::string::npos;) error.replace(at, t.size(), path);
    return error;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return "cannot write '" + path + "': " + ec.message();
  }
  return {};
}

int Apply(const Options& o) {
  if (o.positional.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& name = o.positional[0];
  const std::string& input = o.positional[1];
  const std::string& output = o.positional[2];
  std::string error;
  PluginInfo info;
  if (!FindPlugin(o, name, &info, &error)) return Fail(error);
  if (FormatFromName(output) == FileFormat::Unknown)
    return Fail("cannot write '" + output + "': unknown file type (use .png, .tif, .jpg or .pam)");
  Image image;
  error = ReadImageFile(input, &image);
  if (!error.empty()) return Fail(error);

  PluginLibrary library;
  if (!library.Load(info.path, &error)) return Fail(info.displayName + ": " + error);
  Host host(library);
  ToolUser user;
  host.user = &user;
  if (!o.settingsDir.empty()) {
    std::error_code ec;
    fs::create_directories(o.settingsDir, ec);
    host.env.appDataFolder = fs::absolute(o.settingsDir, ec).string();
  }
  Image result;
  RunResult r;
  {
    ProgressBar bar;
    host.progress = [&bar](int32_t done, int32_t total) { bar.Update(done, total); };
    r = host.Apply(image, &result);
  }
  switch (r.outcome) {
    case Outcome::Ok:
      break;
    case Outcome::Cancelled:
      return Fail(info.displayName + ": cancelled");
    case Outcome::Message:
      if (!user.shown.empty()) return Fail(user.shown.back());
      return Fail(info.displayName + ": refused the image (message " + std::to_string(r.code) + ")");
    case Outcome::BadSelector:
      return Fail(info.displayName + ": the plug-in reported bad parameters (code -30100)");
    case Outcome::Error:
      return Fail(info.displayName + ": failed with error " + std::to_string(r.code));
  }
  for (const std::string& m : user.shown) std::fprintf(stderr, "velantra: %s\n", m.c_str());
  error = WriteAtomically(output, result);
  if (!error.empty()) return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  Options o;
  std::string error;
  if (!Parse(argc, argv, &o, &error)) {
    std::fprintf(stderr, "velantra: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "list") return List(o);
  if (command == "apply") return Apply(o);
  std::fprintf(stderr, "velantra: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
