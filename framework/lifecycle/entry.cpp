// The library's one export, and on Windows its attach notification. This
// object is linked into every plug-in directly (not through the framework's
// archive), so that the export is always present.
#include "framework/lifecycle/lifecycle.h"
#include "framework/platform/os.h"

#ifdef _WIN32
#include <windows.h>
#define VL_EXPORT __declspec(dllexport)
#else
#define VL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VL_EXPORT void ENTRYPOINT(int16 selector, void* record, intptr_t* data, int16* result) {
  (void)data;  // the host's per-plug-in slot is not used
  vl::Dispatch(selector, record, result);
}

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    vl::os::SetModule(instance);
  }
  return TRUE;
}
#endif
