// Resources of Testcontrols: one of every kind of control the dialog binds.
#include "framework/platform/resources.h"
#include "tests/testplugin/controls.h"

namespace vl {

namespace {

using testcontrols::kCustomFocal;
using testcontrols::kCustomSpan;

// An upright row: its box above the trackbar, its name below.
constexpr RowShape kUpright{
    .label = {0, 76, 30, 8}, .trackbar = {6, 14, 18, 60}, .edit = {2, 0, 26, 11}, .unit = {}, .vertical = true};
// A row across: name, trackbar, box, unit.
constexpr RowShape kAcross{
    .label = {0, 2, 12, 8}, .trackbar = {12, 0, 100, 16}, .edit = {114, 2, 26, 11}, .unit = {142, 3, 30, 8}};

// Slider rows: id, field, position, shape, name, then an optional unit and element. The three
// "source" rows bind elements 0, 1 and 2 of one field, 18 units apart at y 200, 218 and 236.
const SliderRow kRows[] = {
    {101, "lift", 30, 178, &kUpright, "Lift"},
    {102, "source", 110, 200, &kAcross, "R", "levels", 0},
    {103, "source", 110, 218, &kAcross, "G", "levels", 1},
    {104, "source", 110, 236, &kAcross, "B", "levels", 2},
    {105, "secret", 110, 400, &kAcross, "Secret"},
};

// Entries with id -1 are unbound labels and group boxes. The three radios share the "plane" field.
// Label kProbeLabel is meant for the last probe's text.
const ControlDesc kControls[] = {
    {300, CtlKind::Swatch, "", 70, 178, 30, 20, 0, true},
    {301, CtlKind::Swatch, "", 70, 222, 30, 20, 0, true},
    {-1, CtlKind::Label, "Source", 70, 200, 40, 8},
    {-1, CtlKind::Label, "Target", 70, 244, 40, 8},
    {-1, CtlKind::Label, "Mode:", 110, 180, 30, 8},
    {310, CtlKind::DropList, "", 140, 178, 80, 60, 0, false, "mode"},
    {311, CtlKind::AutoCheckBox, "Boost", 225, 179, 50, 11, 0, false, "boost"},
    {-1, CtlKind::GroupBox, "Plane", 30, 262, 130, 26},
    {312, CtlKind::AutoRadio, "Red", 38, 273, 35, 11, 0, false, "plane"},
    {313, CtlKind::AutoRadio, "Green", 78, 273, 35, 11, 0, false, "plane"},
    {314, CtlKind::AutoRadio, "Blue", 118, 273, 35, 11, 0, false, "plane"},
    {-1, CtlKind::Label, "Focal Length:", 30, 298, 45, 8},
    {testcontrols::kFocalList, CtlKind::DropList, "", 75, 296, 55, 100, 0, false, "focal"},
    {testcontrols::kProbeLabel, CtlKind::Label, "", 140, 298, 150, 8},  // the last probe, as text
    {testcontrols::kHueBar, CtlKind::Label, "", 170, 266, 110, 12},
};

// The custom dialog brings its own OK and Cancel buttons with ids 1 and 2. Its two edits bind the
// "focal" and "span" fields.
const ControlDesc kCustomControls[] = {
    {1, CtlKind::DefPushButton, "OK", 105, 71, 38, 14},
    {2, CtlKind::PushButton, "Cancel", 57, 71, 38, 14},
    {-1, CtlKind::Label, "Focal Length:", 10, 12, 48, 8},
    {-1, CtlKind::Label, "Span:", 10, 30, 48, 8},
    {kCustomFocal, CtlKind::Edit, "", 60, 11, 35, 11, 0, false, "focal"},
    {kCustomSpan, CtlKind::Edit, "", 60, 29, 35, 11, 0, false, "span"},
    {-1, CtlKind::Label, "mm", 97, 12, 30, 8},
};
// One entry for the "span" field, tagged "per mille".
const DialogValue kCustomValues[] = {{"span", "per mille", 1, 2, 10000}};

// The first dialog has no id and combines the standard layout with the slider rows. The second,
// kCustomDialog, carries no common layout and no rows, only its own controls and values.
const DialogDesc kDialogs[] = {
    {.w = 300, .h = 330, .common = &kStandardLayout, .controls = kControls, .rows = kRows},
    {.id = testcontrols::kCustomDialog, .caption = "", .w = 160, .h = 92, .controls = kCustomControls,
     .values = kCustomValues},
};

const ResourceDesc kResources{
    .displayName = "Testcontrols",
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)", true},
    .dialogs = kDialogs,
    .params = &testcontrols::kParams,
};

}  // namespace

// A reference to the one static descriptor, valid for the whole run.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
