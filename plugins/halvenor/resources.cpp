// What Halvenor's user sees: its names, property list values, parameters
// and PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/halvenor/halvenor.h"

namespace vl {

namespace {

// Each row gives an id, a kind, a caption, then x, y, width and height in dialog units; the named
// rows bind a control to a field of kParams. Labels take id -1 and are never addressed. A slider
// (101 to 103) and an edit box (201 to 203) share each field name, so one parameter has two
// controls. The rows step 20 units down, one per slider.
const ControlDesc kControls[] = {
    {-1, CtlKind::LabelRight, "Radiation", 25, 186, 40, 8},
    {-1, CtlKind::LabelRight, "Intensity", 25, 206, 40, 8},
    {-1, CtlKind::LabelRight, "Mist", 25, 226, 40, 8},
    {101, CtlKind::Trackbar, "", 65, 184, 90, 16, 0, false, "radiation"},
    {102, CtlKind::Trackbar, "", 65, 204, 90, 16, 0, false, "intensity"},
    {103, CtlKind::Trackbar, "", 65, 224, 90, 16, 0, false, "mist"},
    {201, CtlKind::Edit, "", 155, 186, 23, 11, 0, false, "radiation"},
    {202, CtlKind::Edit, "", 155, 206, 23, 11, 0, false, "intensity"},
    {203, CtlKind::Edit, "", 155, 226, 23, 11, 0, false, "mist"},
    {-1, CtlKind::Label, "%  ( 0 - 100 )", 179, 187, 80, 8},
    {-1, CtlKind::Label, "%  ( 0 - 100 )", 179, 207, 80, 8},
    {-1, CtlKind::Label, "%  ( 0 - 100 )", 179, 227, 80, 8},
    {301, CtlKind::AutoCheckBox, "Use Alpha Channel", 35, 250, 80, 11, 0, false, "useAlpha"},
    {302, CtlKind::AutoCheckBox, "Invert", 125, 250, 40, 11, 0, false, "invert"},
};

// The dialog is 300 by 275 units, with the standard common layout as well as the controls above.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 275, .common = &kStandardLayout, .controls = kControls},
};

// The property list admits only RGB and 48-bit RGB modes with at least three target channels.
const ResourceDesc kResources{
    .displayName = "Halvenor",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &halvenor::kParams,
};

}  // namespace

// The descriptor is a static of this file, so the reference stays valid for the life of the
// module.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
