// What Spectrane's user sees: its names, property list values, parameters
// and PARAM_DLG's own controls (dialog units), below the common controls.
#include "framework/platform/resources.h"
#include "plugins/spectrane/spectrane.h"

namespace vl {

namespace {

// The channel rows carry no label of their own: labels 91..93 name them.
constexpr RowShape kChannel{.label = {}, .trackbar = {12, 0, 100, 16}, .edit = {114, 2, 28, 11},
                            .unit = {144, 3, 14, 8}};

// Rows 101..103 show the selected swatch's channels (the source's at first).
const SliderRow kRows[] = {
    {101, "sourceHue", 72, 188, &kChannel, nullptr, "deg"},
    {102, "sourceSaturation", 72, 206, &kChannel, nullptr, "%"},
    {103, "sourceBrightness", 72, 224, &kChannel, nullptr, "%"},
    {105, "range", 72, 262, &kChannel, nullptr, "%"},
};

const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Source", 25, 178, 40, 8},
    {300, CtlKind::Swatch, "", 25, 188, 40, 28, 0, true},
    {-1, CtlKind::Label, "Destination", 25, 222, 45, 8},
    {301, CtlKind::Swatch, "", 25, 232, 40, 28, 0, true},
    {91, CtlKind::Label, "H", 72, 191, 10, 8},
    {92, CtlKind::Label, "S", 72, 209, 10, 8},
    {93, CtlKind::Label, "B", 72, 227, 10, 8},
    {-1, CtlKind::Label, "Range", 84, 252, 40, 8},
    {-1, CtlKind::Label, "Before", 240, 178, 26, 8},
    {-1, CtlKind::Label, "After", 268, 178, 26, 8},
    {-1, CtlKind::Label, "H", 232, 190, 8, 8},
    {-1, CtlKind::Label, "S", 232, 202, 8, 8},
    {-1, CtlKind::Label, "B", 232, 214, 8, 8},
    {401, CtlKind::Label, "", 240, 190, 26, 8},
    {402, CtlKind::Label, "", 240, 202, 26, 8},
    {403, CtlKind::Label, "", 240, 214, 26, 8},
    {501, CtlKind::Label, "", 268, 190, 26, 8},
    {502, CtlKind::Label, "", 268, 202, 26, 8},
    {503, CtlKind::Label, "", 268, 214, 26, 8},
};

const DialogDesc kDialogs[] = {
    {.caption = "Spectrane I", .w = 300, .h = 319, .common = &kStandardLayout, .controls = kControls,
     .rows = kRows},
};

const ResourceDesc kResources{
    .displayName = "Spectrane",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)", true},
    .dialogs = kDialogs,
    .params = &spectrane::kParams,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
