// What Rectora's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/rectora/rectora.h"

namespace vl {

namespace {

// Each entry gives an id, a kind, a caption and four numbers placing and sizing the control in
// dialog units; the last string names the rectora::kFields entry it edits. Trackbar 101 and edit
// 201 both edit correctionAngle, so either one moves the other's value. Entries with id -1 are
// static group boxes and labels. The range labels follow the field table: correctionAngle's
// 1..1800 at one decimal shows as 1.0 - 180.0, and the scales' ±10000 at three decimals show as
// ±10.000.
const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "Spheric Aberration", 25, 176, 242, 44},
    {-1, CtlKind::Label, "Correction Angle", 35, 191, 60, 8},
    {101, CtlKind::Trackbar, "", 35, 199, 135, 16, 0, false, "correctionAngle"},
    {201, CtlKind::Edit, "", 170, 200, 25, 11, 0, false, "correctionAngle"},
    {-1, CtlKind::Label, "( 1.0 - 180.0 )", 197, 201, 60, 8},

    {-1, CtlKind::GroupBox, "Chromatic Aberration", 25, 225, 242, 73},
    {-1, CtlKind::Label, "Scale Red Channel", 35, 240, 100, 8},
    {102, CtlKind::Trackbar, "", 35, 248, 135, 16, 0, false, "redScale"},
    {202, CtlKind::Edit, "", 170, 249, 30, 11, 0, false, "redScale"},
    {-1, CtlKind::Label, "( +/- 10.000 )", 202, 250, 60, 8},
    {-1, CtlKind::Label, "Scale Blue Channel", 35, 269, 100, 8},
    {103, CtlKind::Trackbar, "", 35, 277, 135, 16, 0, false, "blueScale"},
    {203, CtlKind::Edit, "", 170, 278, 30, 11, 0, false, "blueScale"},
    {-1, CtlKind::Label, "( +/- 10.000 )", 202, 279, 60, 8},

    {-1, CtlKind::GroupBox, "Sampling", 25, 303, 242, 46},
    {-1, CtlKind::Label, "Scale To Fit:", 35, 318, 42, 8},
    {300, CtlKind::DropList, "", 77, 316, 40, 100, 0, false, "scaleToFit"},
    {-1, CtlKind::Label, "Sampling Type:", 127, 318, 52, 8},
    {400, CtlKind::DropList, "", 179, 316, 75, 100, 0, false, "samplingType"},
    {301, CtlKind::AutoCheckBox, "Edge Replication", 35, 333, 75, 11, 0, false, "edgeReplication"},
};

// A single 300 by 363 dialog: the standard layout holds the common controls, and Rectora's group
// boxes start lower, at y 176.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 363, .common = &kStandardLayout, .controls = kControls},
};

// The mode mask lists the five colour modes, while the mode string also admits their 16-bit forms.
const ResourceDesc kResources{
    .displayName = "Rectora",
    .pipl = {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
             "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, "
             "RGB48Mode, Lab48Mode, CMYK64Mode)",
             true},
    .dialogs = kDialogs,
    .params = &rectora::kParams,
};

}  // namespace

// Returns a reference to a namespace-scope constant, so it stays valid for as long as the plugin
// is loaded.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
