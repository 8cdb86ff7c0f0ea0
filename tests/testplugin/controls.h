// Testcontrols: a test plug-in (never shipped) that declares one of every
// kind of control the dialog binds, so that the framework, the tool and the
// Windows build are exercised on each: a drop-down list, a check box that
// needs an alpha plane, a radio group, an upright slider row, rows that a
// pair of selector swatches points at two colours, a popup list of presets
// with a second dialog for a value of one's own, and a row that stays
// hidden, and a hue bar. Its render replaces one colour by another and lifts one plane.
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"

namespace vl::testcontrols {

struct Body {
  CommonParams common;
  int32 mode;        // list: copy, refuse (the render's setup fails), invert
  int32 boost;       // check box: the lift counts double; needs an alpha plane
  int32 plane;       // radio group: the plane lifted
  int32 lift;        // upright slider, levels
  int32 source[3];   // the colour replaced, 8-bit levels
  int32 target[3];   // what replaces it
  int32 focal;       // popup list of presets, tenths
  int32 secret;      // a hidden row
};
static_assert(sizeof(Body) == 260 + 48);

inline constexpr const char* kModes[] = {"Copy", "Refuse to render", "Invert"};
inline constexpr const char* kPlanes[] = {"Red", "Green", "Blue"};
inline constexpr ParamPreset kFocals[] = {
    {"Custom...", kPresetCustom}, {"", kPresetSeparator}, {"Short", 350}, {"Normal", 500}, {"Long", 2100},
};
inline constexpr int32 kSourceDefaults[] = {255, 0, 0};
inline constexpr int32 kTargetDefaults[] = {0, 0, 255};

inline constexpr ParamField kFields[] = {
    {.name = "mode", .offset = offsetof(Body, mode), .def = 0, .lo = 0, .hi = 2, .control = ParamControl::List,
     .choices = kModes},
    {.name = "boost", .offset = offsetof(Body, boost), .def = 0, .lo = 0, .hi = 1, .control = ParamControl::Check},
    {.name = "plane", .offset = offsetof(Body, plane), .def = 0, .lo = 0, .hi = 2, .control = ParamControl::Radio,
     .choices = kPlanes},
    {.name = "lift", .offset = offsetof(Body, lift), .def = 0, .lo = 0, .hi = 100, .control = ParamControl::Slider,
     .unit = "levels"},
    {.name = "source", .offset = offsetof(Body, source), .def = 0, .lo = 0, .hi = 255, .count = 3,
     .defaults = kSourceDefaults, .control = ParamControl::Slider},
    {.name = "target", .offset = offsetof(Body, target), .def = 0, .lo = 0, .hi = 255, .count = 3,
     .defaults = kTargetDefaults, .control = ParamControl::Slider},
    {.name = "focal", .offset = offsetof(Body, focal), .def = 500, .lo = 1, .hi = 500000,
     .control = ParamControl::Menu, .unit = "mm", .decimals = 1, .presets = kFocals},
    {.name = "secret", .offset = offsetof(Body, secret), .def = 7, .lo = 0, .hi = 9, .control = ParamControl::Slider},
};
inline constexpr ParamTable kParams{.fields = kFields};

// Controls of its own.
constexpr int32 kSourceSwatch = 300, kTargetSwatch = 301;
constexpr int32 kFocalList = 400;
constexpr int32 kProbeLabel = 320;
constexpr int32 kHueBar = 330;
constexpr int32 kCustomDialog = 128;
constexpr int32 kCustomFocal = 3, kCustomSpan = 4;  // edits of the second dialog

}  // namespace vl::testcontrols
