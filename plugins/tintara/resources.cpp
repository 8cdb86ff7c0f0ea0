// What Tintara's user sees: its names, property list values, parameters and
// PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/tintara/tintara.h"

namespace vl {

namespace {

// A channel row: trackbar and box; its label (91.. by channel) is a
// control of its own, named by the image mode when the dialog opens.
constexpr RowShape kChannelRow{.label = {}, .trackbar = {0, 0, 110, 16}, .edit = {112, 2, 28, 11}, .unit = {}};
constexpr RowShape kRangeRow{
    .label = {-30, 3, 28, 8}, .trackbar = {0, 0, 110, 16}, .edit = {112, 2, 28, 11}, .unit = {142, 3, 10, 8}};

const SliderRow kRows[] = {
    {101, "source", 88, 186, &kChannelRow, nullptr, nullptr, 0},
    {102, "source", 88, 204, &kChannelRow, nullptr, nullptr, 1},
    {103, "source", 88, 222, &kChannelRow, nullptr, nullptr, 2},
    {104, "source", 88, 240, &kChannelRow, nullptr, nullptr, 3},
    {105, "range", 88, 268, &kRangeRow, "Range", "%"},
};

const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Source", 25, 176, 45, 8},
    {300, CtlKind::Swatch, "", 25, 186, 45, 28, 0, true},
    {-1, CtlKind::Label, "Destination", 25, 218, 45, 8},
    {301, CtlKind::Swatch, "", 25, 228, 45, 28, 0, true},
    {91, CtlKind::LabelRight, "", 74, 189, 12, 8},
    {92, CtlKind::LabelRight, "", 74, 207, 12, 8},
    {93, CtlKind::LabelRight, "", 74, 225, 12, 8},
    {94, CtlKind::LabelRight, "", 74, 243, 12, 8},
    {-1, CtlKind::LabelCentre, "Before", 232, 176, 30, 8},
    {-1, CtlKind::LabelCentre, "After", 264, 176, 30, 8},
    {401, CtlKind::LabelRight, "", 232, 189, 28, 8},
    {402, CtlKind::LabelRight, "", 232, 207, 28, 8},
    {403, CtlKind::LabelRight, "", 232, 225, 28, 8},
    {404, CtlKind::LabelRight, "", 232, 243, 28, 8},
    {411, CtlKind::LabelRight, "", 264, 189, 28, 8},
    {412, CtlKind::LabelRight, "", 264, 207, 28, 8},
    {413, CtlKind::LabelRight, "", 264, 225, 28, 8},
    {414, CtlKind::LabelRight, "", 264, 243, 28, 8},
};

const DialogDesc kDialogs[] = {
    {.w = 300, .h = 319, .common = &kStandardLayout, .controls = kControls, .rows = kRows},
};

const ResourceDesc kResources{
    .displayName = "Tintara",
    .pipl = {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
             "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, "
             "RGB48Mode, CMYK64Mode, Lab48Mode)",
             true},
    .dialogs = kDialogs,
    .params = &tintara::kParams,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
