#include "framework/core/plugin.h"
#include "framework/platform/os.h"

namespace vl {

int16 CommonCheckImage(FilterRecord* record, uint32 flags) {
  const os::SystemVersion v = os::GetSystemVersion();
  if (v.ntFamily && v.major <= 4) return 1011;
  if (flags & kCheckRGBOnly) {
    if (record->imageMode != plugInModeRGBColor && record->imageMode != plugInModeRGB48) return 1303;
    if (record->planes < 3) return 1301;
  }
  if ((flags & kCheckPadding) && record->supportsPadding != 1) return 1201;
  if (!record->advanceState) return 1202;
  return noErr;
}

}  // namespace vl
