// What Squeeze's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/squeeze/squeeze.h"

namespace vl {

namespace {

// Trackbar 101 and edit 201 both edit fieldOfView, and the edit sits to the right of the label
// above the trackbar. The Sampling group reuses the ids 300, 400 and 301 that Rectora gives the
// same three controls.
const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Field of View (1.0 - 180.0)", 33, 191, 150, 8},
    {101, CtlKind::Trackbar, "", 25, 201, 222, 16, 0, false, "fieldOfView"},
    {201, CtlKind::Edit, "", 202, 189, 25, 11, 0, false, "fieldOfView"},
    {-1, CtlKind::Label, "degr.", 229, 190, 25, 8},
    {-1, CtlKind::GroupBox, "Sampling", 25, 232, 222, 46},
    {-1, CtlKind::Label, "Scale To Fit:", 35, 247, 42, 8},
    {300, CtlKind::DropList, "", 77, 245, 40, 100, 0, false, "scaleToFit"},
    {-1, CtlKind::Label, "Sampling Type:", 127, 247, 52, 8},
    {400, CtlKind::DropList, "", 179, 245, 58, 100, 0, false, "samplingType"},
    {301, CtlKind::AutoCheckBox, "Edge Replication", 35, 262, 75, 11, 0, false, "edgeReplication"},
};

// A 300 by 300 dialog on the standard layout, with Squeeze's controls from y 189 down.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 300, .common = &kStandardLayout, .controls = kControls},
};

// The same mode mask and mode string as Rectora's, with parameters taken from squeeze::kParams.
const ResourceDesc kResources{
    .displayName = "Squeeze",
    .pipl = {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
             "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, "
             "RGB48Mode, Lab48Mode, CMYK64Mode)",
             true},
    .dialogs = kDialogs,
    .params = &squeeze::kParams,
};

}  // namespace

// Returns the one static descriptor for the host.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
