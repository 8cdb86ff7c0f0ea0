// The plug-in contract: the hooks through which the framework calls a
// plug-in's own code. The framework declares them; every plug-in defines each
// one as a plain function, bound when the library is linked. The Default*
// functions are what a plug-in's hook calls when it has nothing of its own.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/resources.h"
#include "framework/params/param_table.h"
#include "framework/platform/os.h"

namespace vl {

// Which mouse behaviour the preview window has.
enum class PreviewVariant : uint8 { PanOnly, PanAndProbe };

struct PluginIdentity {
  // Parameter block header values and size.
  uint32 signature;
  int32 version;
  uint32 variantTag;  // "std " or "pro "
  int32 variantNumber;
  int32 blockSize;  // header and body, bytes
  const ParamTable* params;
  PreviewVariant preview;
};

// ---- Identity --------------------------------------------------------------
const PluginIdentity& Identity();
// The plug-in's resource description, defined in a file of its own that
// needs nothing but framework/platform/resources.h, so that the resource
// generator can link it alone.
const ResourceDesc& PluginResources();

// ---- Image checks at the parameters selector -------------------------------
int16 CheckImage(FilterRecord* record);

// ---- Parameters --------------------------------------------------------------
void SetDefaultParams(FilterRecord* record, void* body);
void CopyParams(const void* from, void* to);
void SwapParams(const void* from, void* to);
void ClampParams(void* body);

// ---- Render ------------------------------------------------------------------
int16 PrepareRender(FilterRecord* record);
void AdjustInputRect(FilterRecord* record);
void ProcessTile8(FilterRecord* record);
void ProcessTile16(FilterRecord* record);
int32 ScratchSize(FilterRecord* record);
int16 InitScratch(FilterRecord* record, void* scratch);
void ReleaseScratch();

// ---- Dialog ------------------------------------------------------------------
int16 RunDialog(FilterRecord* record);
int32 GetSliderValue(int32 row);
void SetSliderValue(int32 row, int32 value);
void SetupSlider(os::Window trackbar);
void InitDialog(FilterRecord* record, os::Window dialog);
void RefreshDialog(os::Window dialog);
int32 HandleCommand(FilterRecord* record, os::Window dialog, uintptr_t wParam, intptr_t lParam);
void SliderDragged(FilterRecord* record, os::Window dialog, int32 trackbarId);
int32 ValidateDialog(os::Window dialog);

// ---- Defaults ----------------------------------------------------------------
// Parameter hooks driven by the identity's field table.
void DefaultSetDefaultParams(FilterRecord* record, void* body);
void DefaultCopyParams(const void* from, void* to);
void DefaultSwapParams(const void* from, void* to);
void DefaultClampParams(void* body);

inline void DefaultAdjustInputRect(FilterRecord*) {}
inline int32 DefaultScratchSize(FilterRecord*) { return 0; }
inline int16 DefaultInitScratch(FilterRecord*, void*) { return noErr; }
inline void DefaultReleaseScratch() {}

inline void DefaultSetupSlider(os::Window) {}
inline void DefaultInitDialog(FilterRecord*, os::Window) {}
inline void DefaultRefreshDialog(os::Window) {}
inline int32 DefaultHandleCommand(FilterRecord*, os::Window, uintptr_t, intptr_t) { return 0; }
inline void DefaultSliderDragged(FilterRecord*, os::Window, int32) {}
inline int32 DefaultValidateDialog(os::Window) { return 0; }

// Which of the optional common image checks a plug-in makes (the system
// check and the advanceState check are always made).
enum CheckFlags : uint32 {
  kCheckRGBOnly = 1,     // image mode RGB or 48-bit RGB, at least 3 planes
  kCheckPadding = 2,     // the host must support padding
};
int16 CommonCheckImage(FilterRecord* record, uint32 flags);

}  // namespace vl
