// The library and its host, message boxes and beeps, the system's version,
// its last error, and strings from the resource description.
#include <cstdio>

#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

// ---- The library and its host ---------------------------------------------

void SetModule(void* instance) { S().module = instance; }
void* Module() { return S().module; }

// The host's main window lives in the shared state, and its rect is built from the platform's
// left, top, width and height. A null platformData keeps the old rect, but HostMainWindow then
// answers null.
void SetHostPlatform(void* platformData) {
  State& s = S();
  s.platform = static_cast<VlHeadlessPlatform*>(platformData);
  s.hostWindow.isDialog = false;
  if (s.platform) {
    s.hostWindow.rect = {s.platform->mainLeft, s.platform->mainTop,
                         s.platform->mainLeft + s.platform->mainWidth,
                         s.platform->mainTop + s.platform->mainHeight};
  }
}

Window HostMainWindow() { return S().platform ? &S().hostWindow : nullptr; }

void SetResourceDescription(const ResourceDesc* description) { S().resources = description; }

// ---- Messages and sounds --------------------------------------------------

void MessageBoxError(const char* title, const char* text) {
  // Without a driver, the error goes to stderr as "title: text".
  if (VlDriver* d = Driver()) {
    d->messageBox(d->context, title, text);
  } else {
    std::fprintf(stderr, "%s: %s\n", title, text);
  }
}

void MessageBeepWarning() {
  // A frequency and duration of 0 ask the driver for the warning sound. Without a driver this is
  // silent.
  if (VlDriver* d = Driver()) d->beep(d->context, 0, 0);
}

void Beep(uint32 frequencyHz, uint32 milliseconds) {
  if (VlDriver* d = Driver()) d->beep(d->context, int32(frequencyHz), int32(milliseconds));
}

// ---- System ----------------------------------------------------------------

SystemVersion GetSystemVersion() {
  // Without a driver the answer is the NT family, version 10.0. The driver starts from these same
  // values and may overwrite any of them.
  SystemVersion v{true, 10, 0};
  if (VlDriver* d = Driver()) {
    int32 nt = 1, major = 10, minor = 0;
    d->systemVersion(d->context, &nt, &major, &minor);
    v = {nt != 0, major, minor};
  }
  return v;
}

// A stored error of 0 reads as -1, so a failure never reports 0.
int32 LastError() { return S().lastError ? S().lastError : -1; }

// ---- Resources --------------------------------------------------------------

int32 LoadString(int32 id, char* text, int32 capacity) {
  const ResourceDesc* r = S().resources;
  const char* s = r ? FindString(*r, id) : nullptr;
  // A missing string, or no room, returns 0, writing an empty string when there is capacity for
  // one.
  if (!s || capacity <= 0) {
    if (capacity > 0) text[0] = 0;
    return 0;
  }
  return CopyOut(s, text, capacity);
}

}  // namespace vl::os
