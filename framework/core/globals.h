// The plug-in's global state, in the library's static storage from load to
// unload. Every selector that needs parameters reloads them from the host's
// handle; nothing here is trusted to survive between selectors.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/proxy_preview.h"

namespace vl {

// Largest parameter body of any plug-in, rounded up.
constexpr int32 kMaxParamBody = 1024;

struct PluginGlobals {
  void* moduleInstance = nullptr;
  void* hostPlatform = nullptr;  // platformData of the current record
  alignas(8) uint8 liveParams[kMaxParamBody] = {};
  void* scratch = nullptr;  // the scratch block during a start selector
  ProxyPreview preview;
  ParamDialog dialog;
  FilterRecord* previewRecord = nullptr;  // the record the preview window serves
  os::Window previewWindow = nullptr;
  os::Brush aboutBrush = nullptr;
};

PluginGlobals& Globals();

// LiveParams, typed as the plug-in's body.
template <typename Body>
Body& Live() {
  static_assert(sizeof(Body) <= kMaxParamBody, "parameter body too large");
  return *reinterpret_cast<Body*>(Globals().liveParams);
}
inline void* LiveParams() { return Globals().liveParams; }

}  // namespace vl
