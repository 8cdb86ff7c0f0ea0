// What Monotique's user sees: its names, property list values, parameters
// and PARAM_DLG's own controls (dialog units) in four groups left of the
// preview, clear of the strip down the dialog's left edge.
#include "framework/platform/resources.h"
#include "plugins/monotique/monotique.h"

namespace vl {

namespace {

// The preview spans x 226 to 452 and y 10 to 309, so the groups, which end at x 220, stay left of
// it. The zoom row sits 2 units below it, and the buttons and check box at x 460 sit right of it.
constexpr ParamLayout kLayout{.buttonX = 460, .previewX = 226, .previewY = 10, .previewW = 226, .previewH = 299,
                              .checkX = 460, .checkY = 229, .zoomY = 311, .zoomOutX = 299, .zoomLabelX = 329,
                              .zoomLabelW = 20, .zoomInX = 369, .iconX = 226};

// The offsets are from a row's origin: label 0 to 40, trackbar 40 to 140, box 142 to 166, unit 168
// to 188. A row at x 24 therefore ends at 212, inside its group's right edge at 220.
constexpr RowShape kAcross{
    .label = {0, 3, 40, 8}, .trackbar = {40, 0, 100, 16}, .edit = {142, 2, 24, 11}, .unit = {168, 3, 20, 8}};
// The response rows stand upright: box above, trackbar below.
constexpr RowShape kUpright{.label = {}, .trackbar = {3, 14, 18, 70}, .edit = {0, 0, 24, 11}, .unit = {}, .vertical = true};

// The six response rows name one parameter and differ only by their last value, 0 to 5. They stand
// 26 units apart. Each upright trackbar ends at 86 + 14 + 70 = 170, just above the labels at y
// 172.
const SliderRow kRows[] = {
    {101, "filterHue", 24, 22, &kAcross, "Hue", "deg."},
    {102, "filterStrength", 24, 40, &kAcross, "Strength", "%"},
    {103, "response", 24, 86, &kUpright, nullptr, nullptr, 0},
    {104, "response", 50, 86, &kUpright, nullptr, nullptr, 1},
    {105, "response", 76, 86, &kUpright, nullptr, nullptr, 2},
    {106, "response", 102, 86, &kUpright, nullptr, nullptr, 3},
    {107, "response", 128, 86, &kUpright, nullptr, nullptr, 4},
    {108, "response", 154, 86, &kUpright, nullptr, nullptr, 5},
    {109, "gamma", 190, 86, &kUpright},
    {110, "negativeExposure", 24, 206, &kAcross, "Neg. Exp."},
    {111, "exposure", 24, 224, &kAcross, "Exposure:"},
    {112, "multigrade", 24, 242, &kAcross, "Multigrade:"},
    {113, "intensity", 24, 284, &kAcross, "Intensity", "%"},
};

// Items with id -1 are never addressed again. The check boxes, the toning swatch and the two
// radios name the parameter they show, and both radios name "toningMode". The labels with ids 11
// to 13, 21 and 22 sit right of the preview and have no text of their own.
const ControlDesc kControls[] = {
    {-1, CtlKind::GroupBox, "", 17, 4, 203, 58},
    {300, CtlKind::AutoCheckBox, "Pre Filter Color:", 22, 8, 75, 11, 0, false, "filterOn"},
    {301, CtlKind::DropList, "", 100, 7, 78, 100},
    {302, CtlKind::Swatch, "", 182, 11, 30, 10, 0, true},

    {-1, CtlKind::GroupBox, "", 17, 66, 203, 126},
    {400, CtlKind::AutoCheckBox, "Color Response:", 22, 70, 75, 11, 0, false, "responseOn"},
    {401, CtlKind::DropList, "", 100, 69, 78, 100},
    {403, CtlKind::Label, "", 23, 172, 156, 8},
    {-1, CtlKind::LabelCentre, "Gamma", 184, 172, 30, 8},

    {-1, CtlKind::GroupBox, "", 17, 196, 203, 64},
    {500, CtlKind::AutoCheckBox, "Tonal Response:", 22, 196, 75, 11, 0, false, "tonalOn"},
    {501, CtlKind::DropList, "", 100, 195, 78, 40},

    {-1, CtlKind::GroupBox, "", 17, 264, 203, 64},
    {600, CtlKind::AutoCheckBox, "Sepia Tone Color:", 22, 268, 80, 11, 0, false, "toningOn"},
    {601, CtlKind::DropList, "", 104, 267, 74, 40},
    {602, CtlKind::Swatch, "", 182, 271, 30, 10, 0, true, "toning"},
    {611, CtlKind::AutoRadio, "Tint", 64, 304, 35, 11, 0, false, "toningMode"},
    {612, CtlKind::AutoRadio, "Tone", 104, 304, 35, 11, 0, false, "toningMode"},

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

// The widest control ends at 498 and the lowest group at 328, inside the dialog's 505 x 334.
const DialogDesc kDialogs[] = {
    {.w = 505, .h = 334, .common = &kLayout, .controls = kControls, .rows = kRows},
};

// The condition string enables the filter only for 8-bit or 16-bit RGB images with at least three
// target channels.
const ResourceDesc kResources{
    .displayName = "Monotique",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)", true},
    .dialogs = kDialogs,
    .params = &monotique::kParams,
};

}  // namespace

// Returns the same static object on every call.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
