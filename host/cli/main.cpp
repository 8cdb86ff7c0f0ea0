// velantra: lists the filter plug-ins and applies one to an image file.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#undef MessageBox
#else
#include <unistd.h>
#endif

#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"
#include "host/lib/parameter_user.h"
#ifdef _WIN32
#include "host/lib/win32_user.h"
#endif

namespace fs = std::filesystem;
using namespace vl::host;

namespace {

const char kUsage[] =
    "usage: velantra list [--plugins DIR]\n"
    "       velantra params PLUGIN [--plugins DIR]\n"
    "       velantra apply PLUGIN INPUT OUTPUT [--params FILE] [--set NAME=VALUE]...\n"
    "                      [--save-params FILE] [--settings-dir DIR] [--plugins DIR]\n"
    "                      [--screenshots DIR] [--max-megapixels N]\n"
    "       velantra about PLUGIN [--plugins DIR] [--screenshots DIR]\n"
    "\n"
    "PLUGIN is a plug-in's name (any letter case) or the path of a plug-in library.\n"
    "Parameters are set through the plug-in's own dialog, as a user would: --params loads a\n"
    "parameter file (Load...), each --set types, chooses or clicks one parameter (in display\n"
    "units: 33.0 for 33 %), --save-params saves the parameters in force (Save...), then OK.\n"
    "velantra params PLUGIN lists the names, units, ranges and defaults.\n"
    "--screenshots DIR (Windows build) saves each dialog as DIR/<plug-in>-<dialog>.bmp.\n"
    "Images: PNG, TIFF, JPEG and PAM; the output keeps the input's mode, depth and channels.\n"
    "--max-megapixels N refuses inputs of N million pixels or more (default 400).\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velantra: %s\n", message.c_str());
  return 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Options {
  std::vector<std::string> positional;
  std::string plugins;
  std::string settingsDir;
  std::string params;
  std::string saveParams;
  std::string screenshots;
  std::vector<std::pair<std::string, std::string>> sets;
  uint64_t maxMegapixels = kDefaultMaxMegapixels;
};

// A whole number of megapixels, 1 or more; numbers past any image's size
// are held there.
bool ParseMegapixels(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > 1000000) v = 1000000;
  }
  if (v == 0) return false;
  *out = v;
  return true;
}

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
    } else if (a == "--params") {
      if (!value(&o->params)) return false;
    } else if (a == "--screenshots") {
      if (!value(&o->screenshots)) return false;
    } else if (a == "--save-params") {
      if (!value(&o->saveParams)) return false;
    } else if (a == "--max-megapixels") {
      std::string s;
      if (!value(&s)) return false;
      if (!ParseMegapixels(s, &o->maxMegapixels)) {
        *error = "--max-megapixels needs a whole number of megapixels, 1 or more, not '" + s + "'";
        return false;
      }
    } else if (a == "--set") {
      std::string s;
      if (!value(&s)) return false;
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--set needs NAME=VALUE, not '" + s + "'";
        return false;
      }
      o->sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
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

// The progress bar goes only to a terminal.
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

// This process's id, for names of temporary files and folders.
std::string ProcessId() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(getpid());
#endif
}

// Writes through a temporary file in the same folder and renames it, so an
// existing output is never left half-written.
// path is the user's name for the file, target where it goes.
std::string WriteAtomically(const std::string& path, const fs::path& target, const Image& image) {
  const FileFormat f = FormatFromName(path);
  if (f == FileFormat::Unknown) return "cannot write '" + path + "': unknown file type (use .png, .tif, .jpg or .pam)";
  const fs::path temp = target.parent_path() / (".velantra-" + ProcessId() + "-" + target.filename().string());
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

// What the dialogs of a run need on each system. Windows plug-ins open real
// dialogs, which a session drives for the host's user; headless ones are
// driven through the host's driver and need nothing more.
class Dialogs {
 public:
  Dialogs(Host* host, const PluginInfo& info, const Options& o) {
#ifdef _WIN32
    std::error_code ec;
    std::string folder;
    if (!o.screenshots.empty()) {
      fs::create_directories(o.screenshots, ec);
      folder = fs::absolute(o.screenshots, ec).string();
    }
    session_ = new Win32Session(host, info.displayName, folder);
#else
    (void)host, (void)info, (void)o;
#endif
  }
  // Stops watching and names the screenshots taken.
  void Finish() {
#ifdef _WIN32
    if (!session_) return;
    session_->Stop();
    for (const Win32Session::Shot& s : session_->shots())
      std::fprintf(stderr, "velantra: screenshot %s (%d x %d)\n", s.file.c_str(), int(s.width), int(s.height));
    delete session_;
    session_ = nullptr;
#endif
  }
  ~Dialogs() { Finish(); }
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

 private:
#ifdef _WIN32
  Win32Session* session_ = nullptr;
#endif
};

// The application-data folder of a run. Headless plug-ins ask the host's
// driver; Windows plug-ins ask the shell unless VELANTRA_APPDATA names a
// folder, which the tool sets in its own environment for them.
void UseSettingsFolder(Host* host, const std::string& folder) {
  host->env.appDataFolder = folder;
#ifdef _WIN32
  SetEnvironmentVariableA("VELANTRA_APPDATA", folder.empty() ? nullptr : fs::path(folder).make_preferred().string().c_str());
#endif
}

// Loads the plug-in and sets up a host for one run.
bool Prepare(const Options& o, const std::string& name, PluginInfo* info, PluginLibrary* library,
             std::string* error) {
  if (!FindPlugin(o, name, info, error)) return false;
  if (!library->Load(info->path, error)) {
    *error = info->displayName + ": " + *error;
    return false;
  }
  return true;
}

// The commands that take one plug-in and nothing else: finds and loads it.
// 0, or the exit status after a message.
int OpenOne(const Options& o, PluginInfo* info, PluginLibrary* library) {
  if (o.positional.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  return Prepare(o, o.positional[0], info, library, &error) ? 0 : Fail(error);
}

std::string Outcome(const PluginInfo& info, const RunResult& r, const ParameterUser& user) {
  if (!user.error.empty()) return info.displayName + ": " + user.error;
  switch (r.outcome) {
    case Outcome::Ok:
      return {};
    case Outcome::Cancelled:
      return info.displayName + ": cancelled";
    case Outcome::Message:
      if (!user.messages.empty()) return user.messages.back();
      return info.displayName + ": refused the image (message " + std::to_string(r.code) + ")";
    case Outcome::BadSelector:
      return info.displayName + ": the plug-in reported bad parameters (code -30100)";
    case Outcome::Error:
      break;
  }
  return info.displayName + ": failed with error " + std::to_string(r.code);
}

int Apply(const Options& o) {
  if (o.positional.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& input = o.positional[1];
  const std::string& output = o.positional[2];
  std::error_code ec;
  // Fixed before the plug-in runs: nothing it does to the current directory
  // moves the output.
  const fs::path target = fs::absolute(output, ec);
  std::string error;
  PluginInfo info;
  PluginLibrary library;
  if (!Prepare(o, o.positional[0], &info, &library, &error)) return Fail(error);
  if (FormatFromName(output) == FileFormat::Unknown)
    return Fail("cannot write '" + output + "': unknown file type (use .png, .tif, .jpg or .pam)");
  if (!o.params.empty() && !fs::is_regular_file(o.params, ec))
    return Fail("cannot read parameters from '" + o.params + "'");
  Image image;
  bool overLimit = false;
  error = ReadImageFile(input, &image, o.maxMegapixels, &overLimit);
  if (overLimit) error += "; --max-megapixels raises it";
  if (!error.empty()) return Fail(error);

  Host host(library);
  ParameterUser user;
  user.loadFile = o.params.empty() ? "" : fs::absolute(o.params, ec).string();
  user.sets = o.sets;
  const fs::path savePath = o.saveParams.empty() ? fs::path() : fs::absolute(o.saveParams, ec);
  const bool saveExisted = !o.saveParams.empty() && fs::exists(savePath, ec);
  user.saveFile = savePath.string();
  host.user = &user;
  if (!o.settingsDir.empty()) {
    fs::create_directories(o.settingsDir, ec);
    UseSettingsFolder(&host, fs::absolute(o.settingsDir, ec).string());
  }
  Image result;
  RunResult r;
  {
    Dialogs dialogs(&host, info, o);
    ProgressBar bar;
    host.progress = [&bar](int32_t done, int32_t total) { bar.Update(done, total); };
    r = host.Apply(image, &result);
    dialogs.Finish();
  }
  error = Outcome(info, r, user);
  if (error.empty() && !o.saveParams.empty() && !fs::exists(savePath, ec) &&
      !fs::exists(savePath.string() + ".prm", ec))
    error = "cannot write parameters to '" + o.saveParams + "'";
  if (!error.empty()) {
    // A failed run leaves no parameter file it created behind.
    if (!o.saveParams.empty() && !saveExisted) fs::remove(savePath, ec);
    return Fail(error);
  }
  for (const std::string& m : user.messages) std::fprintf(stderr, "velantra: %s\n", m.c_str());
  error = WriteAtomically(output, target, result);
  if (!error.empty()) return Fail(error);
  return 0;
}

// Lists what velantra apply can set, reading it from the plug-in's dialog
// opened on a small image with fresh settings, so that defaults show.
int Params(const Options& o) {
  PluginInfo info;
  PluginLibrary library;
  if (const int status = OpenOne(o, &info, &library)) return status;
  std::error_code ec;
  const fs::path settings = fs::temp_directory_path(ec) / ("velantra-params-" + ProcessId());
  fs::create_directories(settings, ec);
  Host host(library);
  ParameterUser user;
  user.listOnly = true;
  host.user = &user;
  UseSettingsFolder(&host, settings.string());
  Image image;
  image.Allocate(64, 64, 3, 8, ColourModel::RGB);
  {
    Dialogs dialogs(&host, info, o);
    host.Apply(image, nullptr);
  }
  fs::remove_all(settings, ec);
  if (!user.error.empty()) return Fail(info.displayName + ": " + user.error);
  if (user.listed.empty()) {
    if (!user.messages.empty()) return Fail(user.messages.back());
    std::printf("%s has no settable parameters\n", info.displayName.c_str());
    return 0;
  }
  std::printf("%-12s %-10s %-28s %s\n", "name", "unit", "range", "default");
  for (const ParameterInfo& p : user.listed)
    std::printf("%-12s %-10s %-28s %s\n", p.name.c_str(), p.unit.c_str(), p.range.c_str(), p.value.c_str());
  return 0;
}

// Shows the plug-in's about box, which the user closes at once.
int About(const Options& o) {
  PluginInfo info;
  PluginLibrary library;
  if (const int status = OpenOne(o, &info, &library)) return status;
  Host host(library);
  Dialogs dialogs(&host, info, o);
  const RunResult r = host.About();
  dialogs.Finish();
  if (!r.ok()) return Fail(info.displayName + ": the about box failed with error " + std::to_string(r.code));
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
  if (command == "params") return Params(o);
  if (command == "about") return About(o);
  std::fprintf(stderr, "velantra: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
