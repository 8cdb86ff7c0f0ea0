// What Perspective's user sees: its names, property list values, parameters,
// PARAM_DLG's own controls (dialog units) below the common controls, and
// the custom focal-length dialog 128.
#include "framework/platform/resources.h"
#include "plugins/perspective/perspective.h"

namespace vl {

namespace {

using perspective::kCustomFocal;
using perspective::kCustomView;

// The focal list (100) shows the kLenses presets for focalLength. Label 101 starts as "( xx mm )"
// and RefreshDialog rewrites it from the live value, for example 350 becomes "( 35.0 mm )". Each
// angle's trackbar (201 to 203) shares its name with an edit (211 to 213). The "+/- 45.0 deg."
// labels match the slider track of -450..450 tenths, while the fields accept -899..899 for the
// horizontal and vertical angles. The positioning list offers two choices.
const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Focal Length:", 30, 181, 45, 8},
    {perspective::kFocalList, CtlKind::DropList, "", 75, 179, 55, 100, 0, false, "focalLength"},
    {perspective::kFocalLabel, CtlKind::Label, "( xx mm )", 134, 181, 60, 8},
    {-1, CtlKind::Label, "Orientation", 30, 204, 60, 8},
    {-1, CtlKind::Label, "Horizontal:", 35, 219, 35, 8},
    {-1, CtlKind::Label, "Vertical:", 35, 237, 35, 8},
    {-1, CtlKind::Label, "Rotation:", 35, 255, 35, 8},
    {201, CtlKind::Trackbar, "", 70, 217, 140, 16, 0, false, "horizontalAngle"},
    {202, CtlKind::Trackbar, "", 70, 235, 140, 16, 0, false, "verticalAngle"},
    {203, CtlKind::Trackbar, "", 70, 253, 140, 16, 0, false, "rotationAngle"},
    {211, CtlKind::Edit, "", 210, 218, 25, 11, 0, false, "horizontalAngle"},
    {212, CtlKind::Edit, "", 210, 236, 25, 11, 0, false, "verticalAngle"},
    {213, CtlKind::Edit, "", 210, 254, 25, 11, 0, false, "rotationAngle"},
    {-1, CtlKind::Label, "( +/- 45.0 deg. )", 237, 219, 80, 8},
    {-1, CtlKind::Label, "( +/- 45.0 deg. )", 237, 237, 80, 8},
    {-1, CtlKind::Label, "( +/- 45.0 deg. )", 237, 255, 80, 8},
    {-1, CtlKind::Label, "Positioning:", 30, 289, 38, 8},
    {300, CtlKind::DropList, "", 68, 287, 47, 100, 0, false, "positioning"},
    {-1, CtlKind::Label, "Sampling Type:", 125, 289, 52, 8},
    {302, CtlKind::DropList, "", 177, 287, 75, 100, 0, false, "samplingType"},
    {301, CtlKind::AutoCheckBox, "Edge Replication", 30, 304, 75, 11, 0, false, "edgeReplication"},
};

// CustomProc closes the dialog with OK's id 1 or Cancel's id 2, and AskFocalLength stores the
// value only on 1. While the user types into one of the kCustomFocal and kCustomView edits, the
// other is rewritten from it.
const ControlDesc kCustomControls[] = {
    {1, CtlKind::DefPushButton, "OK", 105, 101, 38, 14},
    {2, CtlKind::PushButton, "Cancel", 57, 101, 38, 14},
    {-1, CtlKind::Label,
     "Below you can enter a custom focal lenth in so-called \"35 mm equivalent\". Alternatively you can enter a "
     "horizontal field of view. For either value a capture frame is presumed of 36x24 mm with 97% coverage.",
     10, 10, 180, 40},
    {-1, CtlKind::Label, "Focal Length:", 10, 60, 48, 8},
    {-1, CtlKind::Label, "Field Of View:", 10, 78, 48, 8},
    {kCustomFocal, CtlKind::Edit, "", 60, 59, 25, 11, 0, false, "focalLength"},
    {kCustomView, CtlKind::Edit, "", 60, 77, 25, 11, 0, false, "fieldOfView"},
    {-1, CtlKind::Label, "mm (1 - 400)", 87, 60, 60, 8},
    {-1, CtlKind::Label, "deg. (1 - 179)", 87, 78, 60, 8},
};
// The field of view the custom dialog converts to a focal length.
const DialogValue kCustomValues[] = {{"fieldOfView", "degrees", 2, 100, 17900}};

// The main dialog comes first. The second is kCustomDialog (128), which AskFocalLength opens
// through ui::RunDialog. It has no common layout. Its field of view uses two decimals and runs
// from 100 to 17900, which is 1.00 to 179.00 degrees, the same range as kViewLo..kViewHi.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 325, .common = &kStandardLayout, .controls = kControls},
    {.id = perspective::kCustomDialog, .caption = "", .w = 200, .h = 120, .controls = kCustomControls,
     .values = kCustomValues},
};

// The PIPL lists gray, RGB, CMYK, multichannel and Lab, each in its 8- and 16-bit form. Unlike
// Nebulin's descriptor, it sets no condition on the channel count.
const ResourceDesc kResources{
    .displayName = "Perspective",
    .pipl = {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
             "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, "
             "RGB48Mode, Lab48Mode, CMYK64Mode)",
             true},
    .dialogs = kDialogs,
    .params = &perspective::kParams,
};

}  // namespace

// Returns a reference to the file-local descriptor, so the reference stays valid for the whole
// run.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
