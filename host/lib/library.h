// Finding, describing and loading plug-in libraries.
#pragma once

#include <string>
#include <vector>

#include "interface/host_api.h"
#include "host/lib/pipl.h"

namespace vl::host {

struct PluginInfo {
  std::string path;
  std::string displayName;  // string 16000
  PiplInfo pipl;
};

// Reads a library's property list and display name from the file, without
// running any of its code. False with a reason for a file that is not a
// plug-in or is damaged.
bool ReadPluginInfo(const std::string& path, PluginInfo* info, std::string* error);

// Every plug-in in a folder (files with the build's plug-in suffix), sorted by
// display name; damaged files are skipped.
std::vector<PluginInfo> ScanPlugins(const std::string& folder);

// The suffix of plug-in files in this build: ".so" or ".8bf".
const char* PluginSuffix();

// The folder the tool finds its plug-ins in: plugins/ beside the executable.
std::string DefaultPluginFolder();

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library and looks up its entry point; false with a reason.
  bool Load(const std::string& path, std::string* error);
  void Unload();
  // Uses an entry point linked into this program, as the fuzz targets do.
  void Bind(PluginEntryProc entry) {
    Unload();
    entry_ = entry;
  }
  bool Loaded() const { return entry_ != nullptr; }
  void Call(int16 selector, void* record, intptr_t* data, int16* result) const;

 private:
  void* handle_ = nullptr;
  PluginEntryProc entry_ = nullptr;
};

}  // namespace vl::host
