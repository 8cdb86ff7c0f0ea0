// What Nebulin's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls. The
// High-light row lies below the dialog's bottom and is never visible.
#include "framework/platform/resources.h"
#include "plugins/nebulin/nebulin.h"

namespace vl {

namespace {

// Each trackbar shares its parameter name with an edit (101 and 201, 102 and 202, 103 and 203, 104
// and 204), so both controls show the same field. Entries with id -1 are labels and group boxes
// that name no parameter. The Rotate row's "+/- 180" label belongs to "rotation".
const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "Color", 25, 176, 39, 51},
    {300, CtlKind::Swatch, "", 32, 186, 25, 33, 0, true, "colour"},

    {-1, CtlKind::GroupBox, "Intensity", 69, 176, 176, 51},
    {-1, CtlKind::Label, "Maximum", 79, 191, 30, 8},
    {-1, CtlKind::Label, "Minimum", 79, 208, 30, 8},
    {101, CtlKind::Trackbar, "", 109, 189, 100, 16, 0, false, "maximum"},
    {102, CtlKind::Trackbar, "", 109, 206, 100, 16, 0, false, "minimum"},
    {201, CtlKind::Edit, "", 209, 191, 23, 11, 0, false, "maximum"},
    {202, CtlKind::Edit, "", 209, 208, 23, 11, 0, false, "minimum"},
    {-1, CtlKind::Label, "%", 233, 192, 8, 8},
    {-1, CtlKind::Label, "%", 233, 209, 8, 8},
    {-1, CtlKind::Label, "High-light", 79, 725, 30, 8},
    {103, CtlKind::Trackbar, "", 109, 723, 100, 16, 0, false, "highlight"},
    {203, CtlKind::Edit, "0", 209, 725, 23, 11, 0, false, "highlight"},
    {-1, CtlKind::Label, "%", 233, 726, 8, 8},

    {-1, CtlKind::GroupBox, "Orientation", 25, 234, 220, 34},
    {-1, CtlKind::LabelRight, "Rotate", 35, 249, 25, 8},
    {104, CtlKind::Trackbar, "", 65, 247, 100, 16, 0, false, "rotation"},
    {204, CtlKind::Edit, "", 165, 249, 23, 11, 0, false, "rotation"},
    {-1, CtlKind::Label, "deg. (+/- 180)", 189, 250, 54, 8},
};

// A single dialog, 300 by 285, that puts kControls below the controls of kStandardLayout.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 285, .common = &kStandardLayout, .controls = kControls},
};

// The PIPL accepts RGB and RGB48 images only, and only when at least three target channels are
// present. Parameters come from nebulin::kParams, which keeps showDialog in machine order.
const ResourceDesc kResources{
    .displayName = "Nebulin",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &nebulin::kParams,
};

}  // namespace

// Returns a reference to the file-local descriptor, so the reference stays valid for the whole
// run.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
