// What Bokara's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/bokara/bokara.h"

namespace vl {

namespace {

// Positions are in dialog units (x, y, width, height). Each trackbar and the edit box beside it
// name the same parameter ("distance" or "blurDepth"), so they show one value. The "useAlpha" and
// "invert" boxes are the ones InitDialog enables only for an image of four planes.
const ControlDesc kControls[] = {
    {-1, CtlKind::LabelRight, "Distance", 25, 186, 40, 8},
    {-1, CtlKind::LabelRight, "Depth", 25, 206, 40, 8},
    {101, CtlKind::Trackbar, "", 65, 184, 90, 16, 0, false, "distance"},
    {102, CtlKind::Trackbar, "", 65, 204, 90, 16, 0, false, "blurDepth"},
    {201, CtlKind::Edit, "", 155, 186, 23, 11, 0, false, "distance"},
    {202, CtlKind::Edit, "", 155, 206, 23, 11, 0, false, "blurDepth"},
    {-1, CtlKind::Label, "%  ( 0 - 100 )", 179, 187, 80, 8},
    {-1, CtlKind::Label, "%  ( 0 - 100 )", 179, 207, 80, 8},
    {301, CtlKind::AutoCheckBox, "Use Alpha Channel", 35, 230, 80, 11, 0, false, "useAlpha"},
    {302, CtlKind::AutoCheckBox, "Invert", 125, 230, 40, 11, 0, false, "invert"},
};

// A single dialog, 300 by 265 units, with the standard common layout above these controls.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 265, .common = &kStandardLayout, .controls = kControls},
};

// The property list admits RGB and 48-bit RGB images with at least three target channels.
const ResourceDesc kResources{
    .displayName = "Bokara",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &bokara::kParams,
};

}  // namespace

// Bokara's descriptor in bokara.cpp names this function as its resources.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
