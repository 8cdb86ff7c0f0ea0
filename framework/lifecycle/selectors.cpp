/*
 * Handles each host selector once Dispatch has checked it. Parameters checks the image and creates
 * or refreshes the parameters block; Start loads the live parameters, allocates scratch, may show
 * the dialog, renders and frees scratch; Prepare, Continue and Finish only reset record fields.
 * Dispatch installs the resource description and platform data before any handler runs.
 */
#include "framework/core/messages.h"
#include "framework/core/plugin.h"
#include "framework/core/render.h"
#include "framework/lifecycle/lifecycle.h"
#include "framework/params/param_block.h"
#include "framework/platform/os.h"
#include "framework/ui/param_dialog.h"

namespace vl {

int32 DoParameters(FilterRecord* record) {
  // A refused image is shown to the user before its code is returned.
  int32 r = CheckImage(record);
  if (r != noErr) {
    ShowMessage(r);
    return r;
  }
  // A new handle is made when the host has none; an existing one is checked.
  r = record->parameters ? CheckParams(record) : CreateParams(record);
  // A positive code from a host whose signature is not kHostSig8BIM is reported as 1.
  if (r > 0 && record->hostSig != kHostSig8BIM) return 1;
  return r;
}

int32 DoPrepare(FilterRecord* record) {
  record->bufferSpace = 0;
  return noErr;
}

int32 DoStart(FilterRecord* record) {
  int32 r = LoadLiveParams(record);
  if (r == noErr) r = AllocScratch(record);
  // showDialog is set to 1 by CheckParams and by CreateParams after reading the settings file.
  if (r == noErr && LiveCommon().showDialog != 0) {
    r = RunParamDialog(record);
    if (r == noErr) {
      // Cleared before storing, so the stored block runs without the dialog next time.
      LiveCommon().showDialog = 0;
      StoreLiveParams(record);  // a failed store does not stop the render
    }
  }
  // The render reads the clamped copy of the live parameters.
  if (r == noErr) r = RenderImage(record, RenderParams());
  // Runs after any failure too, whenever AllocScratch stored a block.
  if (Scratch()) FreeScratch(record);
  ClearRects(record);
  return r;
}

int32 DoContinue(FilterRecord* record) {
  ClearRects(record);
  return noErr;
}

int32 DoFinish(FilterRecord* record) {
  ClearRects(record);
  return noErr;
}

void Dispatch(int16 selector, void* record, int16* result) {
  int16 scratch = 0;
  // A null result pointer is redirected to a local so the writes below are harmless.
  if (!result) result = &scratch;
  os::SetResourceDescription(&ThisPlugin().resources());
  if (selector < filterSelectorAbout || selector > filterSelectorFinish) {
    *result = filterBadParameters;
    return;
  }
  if (!record) {
    *result = paramErr;
    return;
  }
  // The About record is not a FilterRecord, so it is handled before the cast.
  if (selector == filterSelectorAbout) {
    *result = int16(DoAbout(static_cast<AboutRecord*>(record)));
    return;
  }
  auto* r = static_cast<FilterRecord*>(record);
  os::SetHostPlatform(r->platformData);
  if (r->depth == 0) r->depth = 8;  // hosts that predate the field
  int32 code = noErr;
  switch (selector) {
    case filterSelectorParameters:
      code = DoParameters(r);
      break;
    case filterSelectorPrepare:
      code = DoPrepare(r);
      break;
    case filterSelectorStart:
      code = DoStart(r);
      break;
    case filterSelectorContinue:
      code = DoContinue(r);
      break;
    // Any other selector in range, Finish included, goes to DoFinish.
    default:
      code = DoFinish(r);
      break;
  }
  *result = int16(code);
}

}  // namespace vl
