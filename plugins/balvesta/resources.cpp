// What Balvesta's user sees: its names, property list values, parameters
// and PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/balvesta/balvesta.h"

namespace vl {

namespace {

// An upright row thirty units wide: its box above the trackbar.
constexpr RowShape kUpright{.label = {}, .trackbar = {6, 13, 18, 50}, .edit = {2, 0, 26, 11}, .unit = {},
                            .vertical = true};

// Saturation rows from y = 182, brightness rows from y = 272; six bands and
// the master, thirty units apart, so that the hue bar under the six bands
// puts each band's hue under its trackbar.
const SliderRow kRows[] = {
    {101, "saturationRed", 30, 182, &kUpright},      {102, "saturationYellow", 60, 182, &kUpright},
    {103, "saturationGreen", 90, 182, &kUpright},    {104, "saturationCyan", 120, 182, &kUpright},
    {105, "saturationBlue", 150, 182, &kUpright},    {106, "saturationMagenta", 180, 182, &kUpright},
    {107, "saturationMaster", 214, 182, &kUpright},  {108, "brightnessRed", 30, 272, &kUpright},
    {109, "brightnessYellow", 60, 272, &kUpright},   {110, "brightnessGreen", 90, 272, &kUpright},
    {111, "brightnessCyan", 120, 272, &kUpright},    {112, "brightnessBlue", 150, 272, &kUpright},
    {113, "brightnessMagenta", 180, 272, &kUpright}, {114, "brightnessMaster", 214, 272, &kUpright},
};

// The Preserve Max boxes sixty-two units wide, room for their text in the
// system's dialog font; the groups and the dialog wide enough for them.
const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "Saturation", 25, 170, 285, 80},
    {-1, CtlKind::LabelCentre, "+", 242, 196, 8, 8},
    {-1, CtlKind::LabelCentre, "_", 242, 232, 8, 8},
    {121, CtlKind::AutoCheckBox, "Preserve Max", 244, 182, 62, 11, 0, false, "saturationPreserveMax"},
    {-1, CtlKind::GroupBox, "Brightness", 25, 262, 285, 80},
    {-1, CtlKind::LabelCentre, "+", 242, 286, 8, 8},
    {-1, CtlKind::LabelCentre, "_", 242, 322, 8, 8},
    {221, CtlKind::AutoCheckBox, "Preserve Max", 244, 272, 62, 11, 0, false, "brightnessPreserveMax"},
    {301, CtlKind::Label, "", 30, 251, 180, 9},
    {-1, CtlKind::Label, "Master", 214, 252, 30, 8},
    {-1, CtlKind::Label, "Before", 255, 100, 22, 8},
    {-1, CtlKind::Label, "After", 278, 100, 22, 8},
    {11, CtlKind::Label, "", 255, 110, 22, 8},
    {12, CtlKind::Label, "", 255, 119, 22, 8},
    {13, CtlKind::Label, "", 255, 128, 22, 8},
    {21, CtlKind::Label, "", 278, 110, 22, 8},
    {22, CtlKind::Label, "", 278, 119, 22, 8},
    {23, CtlKind::Label, "", 278, 128, 22, 8},
};

const DialogDesc kDialogs[] = {
    {.w = 320, .h = 366, .common = &kStandardLayout, .controls = kControls, .rows = kRows},
};

const ResourceDesc kResources{
    .displayName = "Balvesta",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &balvesta::kParams,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
