// What Monotique's user sees: its names, property list values, parameters
// and PARAM_DLG's own controls (dialog units) in four groups left of the
// preview.
#include "framework/platform/resources.h"
#include "plugins/monotique/monotique.h"

namespace vl {

namespace {

constexpr ParamLayout kLayout{.buttonX = 460, .previewX = 214, .previewY = 10, .previewW = 236, .previewH = 299,
                              .checkX = 460, .checkY = 229, .zoomY = 311, .zoomOutX = 292, .zoomLabelX = 322,
                              .zoomLabelW = 20, .zoomInX = 362, .iconX = 212, .iconY = 417};

constexpr RowShape kAcross{
    .label = {0, 3, 40, 8}, .trackbar = {40, 0, 100, 16}, .edit = {142, 2, 24, 11}, .unit = {168, 3, 20, 8}};
// The response rows stand upright: box above, trackbar below.
constexpr RowShape kUpright{.label = {}, .trackbar = {3, 14, 18, 70}, .edit = {0, 0, 24, 11}, .unit = {}, .vertical = true};

const SliderRow kRows[] = {
    {101, "filterHue", 12, 22, &kAcross, "Hue", "deg."},
    {102, "filterStrength", 12, 40, &kAcross, "Strength", "%"},
    {103, "response", 12, 86, &kUpright, nullptr, nullptr, 0},
    {104, "response", 38, 86, &kUpright, nullptr, nullptr, 1},
    {105, "response", 64, 86, &kUpright, nullptr, nullptr, 2},
    {106, "response", 90, 86, &kUpright, nullptr, nullptr, 3},
    {107, "response", 116, 86, &kUpright, nullptr, nullptr, 4},
    {108, "response", 142, 86, &kUpright, nullptr, nullptr, 5},
    {109, "gamma", 178, 86, &kUpright},
    {110, "negativeExposure", 12, 206, &kAcross, "Neg. Exp."},
    {111, "exposure", 12, 224, &kAcross, "Exposure:"},
    {112, "multigrade", 12, 242, &kAcross, "Multigrade:"},
    {113, "intensity", 12, 284, &kAcross, "Intensity", "%"},
};

const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "", 5, 4, 203, 58},
    {300, CtlKind::AutoCheckBox, "Pre Filter Color:", 10, 8, 75, 11, 0, false, "filterOn"},
    {301, CtlKind::DropList, "", 88, 7, 78, 100},
    {302, CtlKind::Swatch, "", 170, 7, 30, 12, 0, true},

    {-1, CtlKind::GroupBox, "", 5, 66, 203, 126},
    {400, CtlKind::AutoCheckBox, "Color Response:", 10, 70, 75, 11, 0, false, "responseOn"},
    {401, CtlKind::DropList, "", 88, 69, 78, 100},
    {403, CtlKind::Swatch, "", 12, 172, 154, 8},
    {-1, CtlKind::LabelCentre, "Gamma", 172, 172, 30, 8},

    {-1, CtlKind::GroupBox, "", 5, 196, 203, 64},
    {500, CtlKind::AutoCheckBox, "Tonal Response:", 10, 196, 75, 11, 0, false, "tonalOn"},
    {501, CtlKind::DropList, "", 88, 195, 78, 40},

    {-1, CtlKind::GroupBox, "", 5, 264, 203, 64},
    {600, CtlKind::AutoCheckBox, "Sepia Tone Color:", 10, 268, 80, 11, 0, false, "toningOn"},
    {601, CtlKind::DropList, "", 92, 267, 74, 40},
    {602, CtlKind::Swatch, "", 170, 267, 30, 12, 0, true, "toning"},
    {611, CtlKind::AutoRadio, "Tint", 52, 304, 35, 11, 0, false, "toningMode"},
    {612, CtlKind::AutoRadio, "Tone", 92, 304, 35, 11, 0, false, "toningMode"},

    {-1, CtlKind::LabelRight, "R:", 456, 150, 10, 8},
    {11, CtlKind::Label, "", 468, 150, 30, 8},
    {-1, CtlKind::LabelRight, "G:", 456, 162, 10, 8},
    {12, CtlKind::Label, "", 468, 162, 30, 8},
    {-1, CtlKind::LabelRight, "B:", 456, 174, 10, 8},
    {13, CtlKind::Label, "", 468, 174, 30, 8},
    {-1, CtlKind::LabelRight, "K:", 456, 190, 10, 8},
    {21, CtlKind::Label, "", 468, 190, 30, 8},
    {-1, CtlKind::LabelRight, "D:", 456, 202, 10, 8},
    {22, CtlKind::Label, "", 468, 202, 30, 8},
};

const DialogDesc kDialogs[] = {
    {.w = 505, .h = 334, .common = &kLayout, .controls = kControls, .rows = kRows},
};

const ResourceDesc kResources{
    .displayName = "Monotique",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &monotique::kParams,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
