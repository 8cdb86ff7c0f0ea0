// A colour swatch: a notifying static that paints a colour, row by row,
// inside a sunken border and a black frame, and opens the host's colour
// picker when clicked. What each row shows is the plug-in's to say.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl::ui {

// The colour of row y of the inner rectangle top..bottom, 16 bits per
// component, for the live parameters.
using SwatchRows = void (*)(const void* params, int32 y, int32 top, int32 bottom, uint16 rgb[3]);

// Makes control id of the dialog a swatch painted by rows.
void AttachSwatch(os::Window dialog, int32 id, SwatchRows rows);
// Repaints it in the next paint cycle, or at once.
void InvalidateSwatch(os::Window dialog, int32 id);
void RedrawSwatch(os::Window dialog, int32 id);

// The host's colour picker, starting at colour (16 bits per component,
// offered in 8-bit terms). On success stores the choice widened by 257 and
// returns true; on a cancel, a failure or a host without colour services
// leaves colour unchanged.
bool PickColour(const FilterRecord* record, uint16 colour[3]);

}  // namespace vl::ui
