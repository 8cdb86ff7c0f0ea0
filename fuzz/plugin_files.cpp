// The framework's readers of the plug-in's own files, on arbitrary bytes,
// through our host as the tool runs them: with VL_FUZZ_PARAMS the bytes are
// a parameter file the dialog loads with Load... before OK; with
// VL_FUZZ_SETTINGS they are the last-used settings file a first run reads.
// Either way the run must end in a result or a message, and OK must leave a
// settings file of exactly one block.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/core/plugin.h"
#include "fuzz/plugin_host.h"
#include "host/lib/host.h"
#include "host/lib/parameter_user.h"

namespace fs = std::filesystem;
using namespace vl;

namespace {

const fs::path& AppData() {
  static const fs::path* appData = new fs::path(fuzz::Folder() / "appdata");
  return *appData;
}

// The settings file of the plug-in, found by a first run with no file.
const fs::path& SettingsFile() {
  static const fs::path* file = [] {
    // The user's folder exists; the plug-in makes its own two inside.
    fs::remove_all(AppData());
    fs::create_directories(AppData());
    host::Host host(fuzz::Plugin());
    host.env.appDataFolder = AppData().string();
    host.Apply(fuzz::TestImage(4, 4, 3, 8), nullptr);
    const fs::path folder = AppData() / "velantra" / "PS Filters";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) return new fs::path(e.path());
    std::fprintf(stderr, "velantra fuzz: the plug-in wrote no settings file in %s\n",
                 folder.string().c_str());
    std::abort();
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SettingsFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every run starts from the same state: no settings but what it is given.
  std::error_code ec;
  fs::remove(SettingsFile(), ec);
  host::Host host(fuzz::Plugin());
  host.env.appDataFolder = AppData().string();
#if defined(VL_FUZZ_PARAMS)
  const fs::path params = fuzz::Folder() / "fuzzed.prm";
  fuzz::WriteFile(params, data, size);
  host::ParameterUser user;
  user.loadFile = params.string();
  host.user = &user;
#elif defined(VL_FUZZ_SETTINGS)
  fuzz::WriteFile(SettingsFile(), data, size);
#else
#error "no file chosen"
#endif
  const host::Image in = fuzz::TestImage(6, 5, 3, 8);
  host::Image out;
  const host::RunResult r = host.Apply(in, &out);
  if (r.ok()) {
    if (out.width != in.width || out.height != in.height || out.planes != in.planes ||
        out.data.size() != in.data.size()) {
      std::abort();
    }
    if (fs::file_size(SettingsFile(), ec) != uintmax_t(ThisPlugin().blockSize)) std::abort();
  }
  return 0;
}
