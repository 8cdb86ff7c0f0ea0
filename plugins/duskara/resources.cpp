// What Duskara's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/duskara/duskara.h"

namespace vl {

namespace {

// Each row gives control id, kind, text, then x, y, width, height in dialog units, and last the
// parameter field it edits. Id 300 must equal kSwatch in duskara.cpp, since HandleCommand opens
// the picker only for that id. Each trackbar (101 to 104) shares its field with the edit beside it
// (201 to 204); id -1 marks static text and group boxes.
const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "Color", 25, 176, 39, 73},
    {300, CtlKind::Swatch, "", 32, 186, 25, 55, 0, true, "colour"},

    {-1, CtlKind::GroupBox, "Intensity", 69, 176, 176, 73},
    {-1, CtlKind::Label, "Maximum", 79, 191, 30, 8},
    {-1, CtlKind::Label, "Minimum", 79, 208, 30, 8},
    {-1, CtlKind::Label, "High-light", 79, 230, 30, 8},
    {101, CtlKind::Trackbar, "", 109, 189, 100, 16, 0, false, "maximum"},
    {102, CtlKind::Trackbar, "", 109, 206, 100, 16, 0, false, "minimum"},
    {103, CtlKind::Trackbar, "", 109, 228, 100, 16, 0, false, "highlight"},
    {201, CtlKind::Edit, "", 209, 191, 23, 11, 0, false, "maximum"},
    {202, CtlKind::Edit, "", 209, 208, 23, 11, 0, false, "minimum"},
    {203, CtlKind::Edit, "", 209, 230, 23, 11, 0, false, "highlight"},
    {-1, CtlKind::Label, "%", 233, 192, 8, 8},
    {-1, CtlKind::Label, "%", 233, 209, 8, 8},
    {-1, CtlKind::Label, "%", 233, 231, 8, 8},

    {-1, CtlKind::GroupBox, "Orientation", 25, 256, 220, 34},
    {-1, CtlKind::LabelRight, "Rotate", 35, 271, 25, 8},
    {104, CtlKind::Trackbar, "", 65, 269, 100, 16, 0, false, "rotation"},
    {204, CtlKind::Edit, "", 165, 271, 23, 11, 0, false, "rotation"},
    {-1, CtlKind::Label, "deg. (+/- 180)", 189, 272, 54, 8},
};

// The single dialog is 300 by 305; its own controls sit between y 176 and 290, below the common
// layout.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 305, .common = &kStandardLayout, .controls = kControls},
};

// The property list admits RGB and RGB48 images with at least three target channels.
const ResourceDesc kResources{
    .displayName = "Duskara",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &duskara::kParams,
};

}  // namespace

// This is the function named as .resources in the duskara.cpp descriptor; it returns a
// namespace-scope constant, so the reference stays valid.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
