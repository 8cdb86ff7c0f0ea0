/*
 * Runs the image checks in a fixed order (system version, the descriptor's RGB and padding checks
 * if flagged, advanceState, then the plug-in's own hook) and returns the first failing code, else
 * noErr.
 */
#include "framework/core/plugin.h"

namespace vl {

int16 CheckImage(const FilterRecord* record) {
  const os::SystemVersion v = os::GetSystemVersion();
  if (v.ntFamily && v.major <= 4) return 1011;
  const PluginDescriptor& p = ThisPlugin();
  if (p.checks & kCheckRGBOnly) {
    if (record->imageMode != plugInModeRGBColor && record->imageMode != plugInModeRGB48) return 1303;
    if (record->planes < 3) return 1301;
  }
  if ((p.checks & kCheckPadding) && record->supportsPadding != 1) return 1201;
  if (!record->advanceState) return 1202;
  return p.checkImage ? p.checkImage(record) : int16(noErr);
}

}  // namespace vl
