// velantra: lists the filter plug-ins and applies one to an image file.
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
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

#include "host/cli/batch.h"
#include "host/cli/canvas_shots.h"
#include "host/cli/files.h"
#include "host/cli/interrupt.h"
#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"
#include "host/lib/parameter_user.h"
#ifdef _WIN32
#include "host/lib/win32_user.h"
#endif

namespace fs = std::filesystem;
using namespace vl::host;
using vl::cli::ClipPath;
using vl::cli::FsPath;
using vl::cli::Utf8;

namespace {

const char kUsage[] =
    "usage: velantra list [--plugins DIR]\n"
    "       velantra params PLUGIN [--plugins DIR]\n"
    "       velantra apply PLUGIN INPUT OUTPUT [--params FILE] [--set NAME=VALUE]...\n"
    "                      [--save-params FILE] [--settings-dir DIR] [--plugins DIR]\n"
    "                      [--screenshots DIR] [--max-megapixels N]\n"
    "       velantra apply PLUGIN INPUT... --out-dir DIR [--jobs N] [options as above]\n"
    "       velantra about PLUGIN [--plugins DIR] [--screenshots DIR]\n"
    "       velantra --version\n"
    "\n"
    "PLUGIN is a plug-in's name or its library's file name (any letter case), or the path of a\n"
    "plug-in library.\n"
    "Parameters are set through the plug-in's own dialog, as a user would: --params loads a\n"
    "parameter file (Load...), each --set types, chooses or clicks one parameter, --save-params\n"
    "saves the parameters in force (Save...), then OK. A number is given in its box's units\n"
    "with at most the box's decimals (maximum=33, or 33.0, for 33 %), a colour as R,G,B\n"
    "(colour=40,110,255), a list item by its text.\n"
    "velantra params PLUGIN lists the names, units, ranges and defaults.\n"
    "--screenshots DIR saves each dialog as DIR/<plug-in>-<dialog>.png (.bmp on Windows).\n"
    "With --out-dir, each INPUT is filtered with the same settings into DIR under its own name,\n"
    "N files at a time (--jobs, default: the number of processors), each in a process of its own;\n"
    "a file that fails is named and the others go on. --save-params and --screenshots apply to\n"
    "the first file.\n"
    "Images: PNG, TIFF, JPEG and PAM; the output keeps the input's mode, depth and channels.\n"
    "--max-megapixels N refuses inputs of N million pixels or more (default 400).\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velantra: %s\n", message.c_str());
  return 1;
}

void Warn(const std::string& message) { std::fprintf(stderr, "velantra: warning: %s\n", message.c_str()); }

// A message with a path in it, the path shortened as messages show paths.
std::string Shortened(std::string message, const std::string& path) {
  const std::string shown = ClipPath(path);
  if (shown == path) return message;
  for (size_t at = 0; (at = message.find(path, at)) != std::string::npos; at += shown.size())
    message.replace(at, path.size(), shown);
  return message;
}

// What a parameter or settings file takes on the disk: a block of a few
// hundred bytes; a probe of this size tells a full disk.
constexpr size_t kParameterFileBytes = 4096;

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
  bool help = false;
  bool version = false;
  // A batch: the folder of the outputs and how many files at a time.
  std::string outDir;
  int jobs = 0;
  // The options as given, for the run of each file of a batch: for every
  // file, and for the first one only.
  std::vector<std::string> forward, forwardFirst;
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

// One option with a value that a batch passes on to every file's run.
template <typename Value>
bool ParseOption(const std::string& a, Value& value, Options* o, std::string* error) {
  if (a == "--plugins") return value(&o->plugins);
  if (a == "--settings-dir") return value(&o->settingsDir);
  if (a == "--params") return value(&o->params);
  if (a == "--max-megapixels") {
    std::string n;
    if (!value(&n)) return false;
    if (ParseMegapixels(n, &o->maxMegapixels)) return true;
    *error = "--max-megapixels needs a whole number of megapixels, 1 or more, not '" + Clip(n) + "'";
    return false;
  }
  if (a == "--set") {
    std::string s;
    if (!value(&s)) return false;
    const size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "--set needs NAME=VALUE, not '" + Clip(s) + "'";
      return false;
    }
    o->sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    return true;
  }
  *error = "unknown option " + Clip(a);
  return false;
}

bool Parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const int first = i;
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      // An empty value never stands for a default: it is a mistake.
      if (out->empty()) {
        *error = a + " needs a value, not an empty one";
        return false;
      }
      return true;
    };
    // What a batch passes on of this option, when it is one.
    auto pass = [&](std::vector<std::string>* to) {
      for (int k = first; k <= i; ++k) to->emplace_back(argv[k]);
    };
    if (a == "--out-dir") {
      if (!value(&o->outDir)) return false;
    } else if (a == "--jobs") {
      std::string n;
      if (!value(&n)) return false;
      char* end = nullptr;
      const long v = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end || v < 1 || v > 256) {
        *error = "--jobs needs a number of files at a time, 1 to 256, not '" + Clip(n) + "'";
        return false;
      }
      o->jobs = int(v);
    } else if (a == "--save-params" || a == "--screenshots") {
      if (!value(a == "--save-params" ? &o->saveParams : &o->screenshots)) return false;
      pass(&o->forwardFirst);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 && a != "--help" && a != "--version") {
      if (!ParseOption(a, value, o, error)) return false;
      pass(&o->forward);
    } else if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--version") {
      o->version = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "unknown option " + Clip(a);
      return false;
    } else {
      o->positional.push_back(a);
    }
  }
  if (o->jobs > 0 && o->outDir.empty()) {
    *error = "--jobs goes with --out-dir: it is how many files of a batch run at a time";
    return false;
  }
  if (!o->saveParams.empty()) {
    const std::string leaf = Utf8(FsPath(o->saveParams).filename());
    if (leaf.empty() || leaf == "." || leaf == "..") {
      *error = "--save-params needs a file name, not the folder '" + ClipPath(o->saveParams) + "'";
      return false;
    }
  }
  if (o->plugins.empty()) o->plugins = DefaultPluginFolder();
  return true;
}

int List(const Options& o) {
  const std::vector<PluginInfo> found = ScanPlugins(o.plugins);
  if (found.empty()) {
    std::fprintf(stderr, "velantra: no plug-ins in %s\n", ClipPath(o.plugins).c_str());
    return 0;
  }
  for (const PluginInfo& p : found)
    std::printf("%-12s %-18s %-10s %s\n", p.displayName.c_str(), p.pipl.name.c_str(),
                p.pipl.category.c_str(), ModesText(p.pipl.modes).c_str());
  return 0;
}

// The plug-in named by the user: a library path, a display name or a
// library's name.
bool FindPlugin(const Options& o, const std::string& name, PluginInfo* out, std::string* error) {
  std::error_code ec;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      (fs::is_regular_file(FsPath(name), ec) && FsPath(name).extension() == PluginSuffix())) {
    return ReadPluginInfo(name, out, error) || (*error = Shortened("'" + name + "' is not a plug-in: " + *error, name), false);
  }
  // The display name first; then the library's file name without its
  // suffix, one word even where the display name has several.
  std::vector<PluginInfo> all = ScanPlugins(o.plugins);
  for (PluginInfo& p : all)
    if (Lower(p.displayName) == Lower(name)) {
      *out = std::move(p);
      return true;
    }
  for (PluginInfo& p : all)
    if (Lower(FsPath(p.path).stem().string()) == Lower(name)) {
      *out = std::move(p);
      return true;
    }
  *error = "unknown plug-in '" + Clip(name) + "' (velantra list shows them)";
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
    vl::cli::ProgressShown(true);
  }
  ~ProgressBar() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 50, "");
    vl::cli::ProgressShown(false);
  }

 private:
  std::chrono::steady_clock::time_point start_;
  bool tty_;
  bool shown_ = false;
};

// What the dialogs of a run need on each system. Windows plug-ins open real
// dialogs, which a session drives for the host's user and shoots as BMP;
// headless ones are driven through the host's driver, and their canvases
// are saved as PNG.
class Dialogs {
 public:
  Dialogs(Host* host, const PluginInfo& info, const Options& o) {
    std::error_code ec;
    std::string folder;
    if (!o.screenshots.empty()) {
      fs::create_directories(FsPath(o.screenshots), ec);
      folder = Utf8(fs::absolute(FsPath(o.screenshots), ec));
    }
#ifdef _WIN32
    session_ = new Win32Session(host, info.displayName, folder);
#else
    if (!folder.empty()) {
      inner_ = host->user ? host->user : &fallback_;
      shots_ = new vl::cli::CanvasShots(inner_, folder, info.displayName);
      host->user = shots_;
      host_ = host;
    }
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
#else
    if (!shots_) return;
    for (const vl::cli::CanvasShots::Shot& s : shots_->shots())
      std::fprintf(stderr, "velantra: screenshot %s (%d x %d)\n", s.file.c_str(), int(s.width), int(s.height));
    for (const std::string& f : shots_->failures()) Warn(f);
    host_->user = inner_ == &fallback_ ? nullptr : inner_;
    delete shots_;
    shots_ = nullptr;
#endif
  }
  ~Dialogs() { Finish(); }
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

 private:
#ifdef _WIN32
  Win32Session* session_ = nullptr;
#else
  Host* host_ = nullptr;
  User fallback_;
  User* inner_ = nullptr;
  vl::cli::CanvasShots* shots_ = nullptr;
#endif
};

// The application-data folder of a run, for headless plug-ins, which ask
// the host's driver; Windows plug-ins ask the shell.
void UseSettingsFolder(Host* host, const std::string& folder) { host->env.appDataFolder = folder; }

// "Name: text" for a message about the plug-in; a message box of its own
// already begins with its name.
std::string Named(const PluginInfo& info, const std::string& text) {
  const std::string prefix = info.displayName + ": ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text : prefix + text;
}

// Loads the plug-in and sets up a host for one run.
bool Prepare(const Options& o, const std::string& name, PluginInfo* info, PluginLibrary* library,
             std::string* error) {
  if (!FindPlugin(o, name, info, error)) return false;
  if (!library->Load(info->path, error)) {
    *error = Named(*info, *error);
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
  if (!user.error.empty()) return Named(info, user.error);
  switch (r.outcome) {
    case Outcome::Ok:
      return {};
    case Outcome::Cancelled:
      return Named(info, "cancelled");
    case Outcome::Message:
      if (!user.messages.empty()) return Named(info, user.messages.back());
      return Named(info, "refused the image (message " + std::to_string(r.code) + ")");
    case Outcome::BadSelector:
      return Named(info, "the plug-in reported bad parameters (code -30100)");
    case Outcome::Error:
      break;
  }
  return Named(info, "failed with error " + std::to_string(r.code));
}

// The file Save... writes for --save-params: the file dialog gives a name
// without an extension the parameter files' one.
fs::path SavedParameters(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(FsPath(name), ec);
  if (Utf8(p.filename()).find('.') == std::string::npos) p += ".prm";
  return p;
}

// A parameter file never replaces an image: --save-params naming an input
// or an output of the run, under any name, is refused. Empty when it names
// none of them.
std::string SavedOverImage(const Options& o, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
  if (o.saveParams.empty()) return {};
  const fs::path saved = SavedParameters(o.saveParams);
  const struct {
    const std::vector<std::string>& files;
    const char* what;
  } kinds[] = {{inputs, "input"}, {outputs, "output"}};
  for (const auto& k : kinds)
    for (const std::string& f : k.files)
      if (vl::cli::SameFile(saved, FsPath(f)))
        return "--save-params '" + ClipPath(o.saveParams) + "' names the " + k.what + " image '" + ClipPath(f) +
               "': a parameter file would replace it";
  return {};
}

// What the common file dialog cannot take, said before it opens: a device's
// name, characters no file name holds (a quote splits the name, * and ?
// make a filter of it), a path longer than its buffers (it crashes on
// those). Empty when the path can go through it; natively every path can.
std::string DialogPathProblem(const char* option, const std::string& given, const fs::path& full) {
#ifdef _WIN32
  const std::string shown = std::string(option) + " '" + ClipPath(given) + "'";
  std::wstring stem = FsPath(given).filename().wstring();
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  CharUpperBuffW(stem.data(), DWORD(stem.size()));
  const bool numbered = stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9' &&
                        (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0);
  if (numbered || stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL")
    return shown + " names the device " + Utf8(fs::path(stem)) + ", not a file";
  for (wchar_t c : full.relative_path().wstring())
    if (c < 32 || std::wcschr(L"<>:\"|?*", c))
      return shown + ": a file name on Windows holds none of < > : \" | ? * nor control characters";
  const size_t length = full.wstring().size();
  if (length >= MAX_PATH)
    return shown + " is " + std::to_string(length) + " characters long as a full path; the file dialog takes " +
           std::to_string(MAX_PATH - 1) + " at most";
#else
  (void)option, (void)given, (void)full;
#endif
  return {};
}

// What --params and --save-params name can be used, checked before the
// plug-in runs.
std::string CheckParameterFiles(const Options& o, const std::string& input, const std::string& output) {
  if (std::string e = SavedOverImage(o, {input}, {output}); !e.empty()) return e;
  std::error_code ec;
  if (!o.params.empty())
    if (std::string e = DialogPathProblem("--params", o.params, fs::absolute(FsPath(o.params), ec)); !e.empty())
      return e;
  if (!o.saveParams.empty())
    if (std::string e = DialogPathProblem("--save-params", o.saveParams, SavedParameters(o.saveParams)); !e.empty())
      return e;
  if (!o.params.empty() && !fs::is_regular_file(FsPath(o.params), ec))
    return "cannot read parameters from '" + ClipPath(o.params) + "'";
  if (!o.saveParams.empty()) {
    const fs::path p = SavedParameters(o.saveParams);
    if (fs::is_directory(p, ec))
      return "cannot write parameters to '" + ClipPath(o.saveParams) + "': it is a directory";
    if (!fs::is_directory(p.parent_path(), ec))
      return "cannot write parameters to '" + ClipPath(o.saveParams) + "': no folder '" +
             ClipPath(Utf8(FsPath(o.saveParams).parent_path())) + "'";
  }
  return {};
}

// Many files with one setting, each in a run of its own (see batch.h).
int ApplyBatch(const Options& o) {
  if (o.positional.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  PluginInfo info;
  if (!FindPlugin(o, o.positional[0], &info, &error)) return Fail(error);
  std::error_code ec;
  const fs::path folder = fs::absolute(FsPath(o.outDir), ec);
  // Outputs go by their file's name into the folder; two that end in one
  // file, or one that would replace an input (links followed), are refused.
  std::vector<vl::cli::BatchFile> files;
  std::map<std::string, size_t> inputAt, outputAt;
  std::vector<std::string> inputs, outputs;
  for (size_t i = 1; i < o.positional.size(); ++i) inputAt.emplace(vl::cli::FileKey(FsPath(o.positional[i])), i - 1);
  for (size_t i = 1; i < o.positional.size(); ++i) {
    const std::string& input = o.positional[i];
    if (fs::is_directory(FsPath(input), ec)) {
      files.push_back({input, {}, "it is a folder, not an image"});
      continue;
    }
    const fs::path output = folder / FsPath(input).filename();
    const std::string key = vl::cli::FileKey(output);
    if (fs::equivalent(FsPath(input), output, ec) || inputAt.count(key)) {
      const std::string& replaced = fs::equivalent(FsPath(input), output, ec) ? input : o.positional[inputAt[key] + 1];
      if (replaced == input)
        return Fail("'" + ClipPath(input) + "' is in the output folder itself: its output would replace it");
      return Fail("the output of '" + ClipPath(input) + "' would replace the input '" + ClipPath(replaced) + "'");
    }
    if (auto at = outputAt.find(key); at != outputAt.end())
      return Fail("'" + ClipPath(files[at->second].input) + "' and '" + ClipPath(input) +
                  "' would both be written to '" + ClipPath(Utf8(vl::cli::Resolved(output))) + "'");
    outputAt.emplace(key, files.size());
    files.push_back({input, Utf8(output), {}});
    inputs.push_back(input);
    outputs.push_back(Utf8(output));
  }
  if (std::string e = SavedOverImage(o, inputs, outputs); !e.empty()) return Fail(e);
  if (!o.saveParams.empty())
    if (std::string e = DialogPathProblem("--save-params", o.saveParams, SavedParameters(o.saveParams)); !e.empty())
      return Fail(e);
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return Fail("cannot write into '" + ClipPath(o.outDir) + "': not a folder");
  // Where the runs make temporaries: beside the outputs, the settings and
  // the parameter file.
  std::vector<std::string> folders = {Utf8(folder)};
  const fs::path settings = vl::cli::SettingsFile(o.settingsDir, info.displayName);
  if (!settings.empty()) folders.push_back(Utf8(settings.parent_path()));
  if (!o.saveParams.empty()) folders.push_back(Utf8(SavedParameters(o.saveParams).parent_path()));
  const int failed = vl::cli::RunBatch(vl::cli::SelfPath(), {"apply", info.path}, files, o.forward,
                                       o.forwardFirst, o.jobs > 0 ? o.jobs : vl::cli::Cores(), folders);
  return failed ? 1 : 0;
}

int Apply(const Options& o) {
  if (!o.outDir.empty()) return ApplyBatch(o);
  if (o.positional.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& input = o.positional[1];
  const std::string& output = o.positional[2];
  std::string error;
  PluginInfo info;
  PluginLibrary library;
  if (!Prepare(o, o.positional[0], &info, &library, &error)) return Fail(error);
  if (FormatFromName(output) == FileFormat::Unknown)
    return Fail("cannot write '" + ClipPath(output) + "': unknown file type (use .png, .tif, .jpg or .pam)");
  error = CheckParameterFiles(o, input, output);
  if (!error.empty()) return Fail(error);
  Image image;
  bool overLimit = false;
  error = Shortened(ReadImageFile(input, &image, o.maxMegapixels, &overLimit), input);
  if (overLimit) error += "; --max-megapixels raises it";
  if (!error.empty()) return Fail(error);
  // Fixed before the plug-in runs: nothing it does to the current directory
  // moves the output, and an output that cannot be written fails now.
  fs::path target;
  error = vl::cli::PrepareOutput(output, image, &target);
  if (!error.empty()) return Fail(error);

  std::error_code ec;
  Host host(library);
  ParameterUser user;
  user.loadFile = o.params.empty() ? "" : Utf8(fs::absolute(FsPath(o.params), ec));
  user.sets = o.sets;
  user.saveFile = o.saveParams.empty() ? "" : Utf8(fs::absolute(FsPath(o.saveParams), ec));
  host.user = &user;
  if (!o.settingsDir.empty()) {
    fs::create_directories(FsPath(o.settingsDir), ec);
    UseSettingsFolder(&host, Utf8(fs::absolute(FsPath(o.settingsDir), ec)));
  }
  // What the run may replace, and puts back if it fails.
  const vl::cli::NotedFile settings(vl::cli::SettingsFile(o.settingsDir, info.displayName));
  // Settings the plug-in cannot read it neither uses nor replaces.
  bool unreadSettings = !settings.path().empty() && vl::cli::Unreadable(settings.path());
  const vl::cli::NotedFile saved(o.saveParams.empty() ? fs::path() : SavedParameters(o.saveParams));
  // A plug-in writes these files through temporaries of its own beside
  // them, which an interruption removes too.
  std::vector<int> watched;
  if (!settings.path().empty()) watched.push_back(vl::cli::WatchFolder(Utf8(settings.path().parent_path())));
  if (!o.saveParams.empty()) watched.push_back(vl::cli::WatchFolder(Utf8(saved.path().parent_path())));
  auto failed = [&](const std::string& message) {
    if (!o.saveParams.empty()) saved.Restore();
    if (!settings.path().empty()) settings.Restore();
    return Fail(message);
  };
  Image result;
  RunResult r;
  {
    Dialogs dialogs(&host, info, o);
    ProgressBar bar;
    host.progress = [&bar](int32_t done, int32_t total) { bar.Update(done, total); };
    r = host.Apply(std::move(image), &result);
    host.ReleaseImages();
    dialogs.Finish();
  }
  error = Outcome(info, r, user);
  if (error.empty() && !o.saveParams.empty() && !saved.Replaced())
    error = "cannot write parameters to '" + ClipPath(o.saveParams) + "'" +
            vl::cli::WhyNotWritten(saved.path().parent_path(), kParameterFileBytes);
  if (!error.empty()) return failed(error);
  for (const std::string& m : user.messages) std::fprintf(stderr, "velantra: %s\n", m.c_str());
  error = vl::cli::WriteOutput(output, target, result);
  if (!error.empty()) return failed(error);
  if (settings.path().empty()) {
    Warn(info.displayName + "'s settings were not stored: there is no application-data folder");
  } else if (!settings.Replaced()) {
    unreadSettings = unreadSettings || vl::cli::Unreadable(settings.path());
    if (unreadSettings)
      Warn(info.displayName + "'s last-used settings in '" + ClipPath(Utf8(settings.path())) +
           "' could not be read: the run started from the defaults, and the file is kept as it was");
    else
      Warn(info.displayName + "'s settings were not stored in '" + ClipPath(Utf8(settings.path())) + "'" +
           vl::cli::WhyNotWritten(settings.path().parent_path(), kParameterFileBytes));
  }
  return 0;
}

// Lists what velantra apply can set, reading it from the plug-in's dialog
// opened on a small image with fresh settings, so that defaults show. The
// settings come from a folder of this run's own, removed afterwards.
int Params(const Options& o) {
  PluginInfo info;
  PluginLibrary library;
  if (const int status = OpenOne(o, &info, &library)) return status;
  std::string error;
  const std::string folder = vl::cli::PrivateFolder(&error);
  if (folder.empty()) return Fail(error);
  // Removed on an interruption too: what the plug-in may put there.
  const fs::path root = FsPath(folder), inner = root / "velantra", filters = inner / "PS Filters";
  const int slots[] = {vl::cli::Track(folder), vl::cli::Track(Utf8(inner)), vl::cli::Track(Utf8(filters)),
                       vl::cli::Track(Utf8(filters / FsPath(info.displayName)))};
  const int watched = vl::cli::WatchFolder(Utf8(filters));
  Host host(library);
  ParameterUser user;
  user.listOnly = true;
  host.user = &user;
  UseSettingsFolder(&host, folder);
  Image image;
  image.Allocate(64, 64, 3, 8, ColourModel::RGB);
  {
    Dialogs dialogs(&host, info, o);
    host.Apply(image, nullptr);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  for (int s : slots) vl::cli::Untrack(s);
  vl::cli::UnwatchFolder(watched);
  if (!user.error.empty()) return Fail(Named(info, user.error));
  if (user.listed.empty()) {
    if (!user.messages.empty()) return Fail(Named(info, user.messages.back()));
    std::printf("%s has no settable parameters\n", info.displayName.c_str());
    return 0;
  }
  // Columns as wide as their widest cell, two spaces apart, so that a
  // script splits them at two spaces.
  size_t w[3] = {4, 4, 5};
  for (const ParameterInfo& p : user.listed) {
    w[0] = std::max(w[0], p.name.size());
    w[1] = std::max(w[1], p.unit.size());
    w[2] = std::max(w[2], p.range.size());
  }
  auto row = [&w](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    std::printf("%-*s  %-*s  %-*s  %s\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(), int(w[2]), c.c_str(), d.c_str());
  };
  row("name", "unit", "range", "default");
  for (const ParameterInfo& p : user.listed) row(p.name, p.unit, p.range, p.value);
  return 0;
}

// Shows the plug-in's about box, which the user closes at once, and prints
// what it shows: the plug-in, its menu entry, the suite and its version,
// and the words of the box's picture.
int About(const Options& o) {
  PluginInfo info;
  PluginLibrary library;
  if (const int status = OpenOne(o, &info, &library)) return status;
  Host host(library);
  Dialogs dialogs(&host, info, o);
  const RunResult r = host.About();
  dialogs.Finish();
  if (!r.ok()) return Fail(Named(info, "the about box failed with error " + std::to_string(r.code)));
  std::printf("%s (menu: %s > %s)\n", info.displayName.c_str(), info.pipl.category.c_str(), info.pipl.name.c_str());
  std::printf("velantra %s: photographic filters\n", VELANTRA_VERSION);
  return 0;
}

// What every command shares once its options are read: help, the version,
// the handling of interruptions. -1 when the command is still to run.
int Common(const Options& o) {
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("velantra %s\n", VELANTRA_VERSION);
    return 0;
  }
  vl::cli::HandleInterruptions();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The arguments as typed, in UTF-8 like every string here: the ANSI ones
  // the runtime hands over lose what the code page cannot hold.
  std::vector<std::string> args;
  std::vector<char*> argp;
  int n = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) args.push_back(Utf8(fs::path(wide[i])));
    LocalFree(wide);
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    argc = n;
    argv = argp.data();
  }
#endif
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
#ifdef _WIN32
  // No other folder can be named to the plug-ins.
  if (!o.settingsDir.empty()) {
    std::fprintf(stderr, "velantra: --settings-dir: on Windows the plug-ins keep their settings in the user's "
                         "application-data folder\n");
    return 2;
  }
#endif
  const std::string command = argv[1];
  if (command == "--version") o.version = true;
  if (const int status = Common(o); status >= 0) return status;
  if (command == "list") return List(o);
  if (command == "apply") return Apply(o);
  if (command == "params") return Params(o);
  if (command == "about") return About(o);
  std::fprintf(stderr, "velantra: unknown command '%s'\n%s", Clip(command).c_str(), kUsage);
  return 2;
}
