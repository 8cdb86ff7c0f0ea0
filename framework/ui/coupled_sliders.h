// Two sliders that keep an order while either is dragged: the upper one
// never below the lower one.
#pragma once

#include "framework/core/plugin.h"
#include "framework/params/param_table.h"

namespace vl::ui {

// Called with the dragged field: when lower now exceeds upper, the field
// not dragged follows the one that is, and its slider shows it.
void KeepOrdered(const DialogContext& c, const ParamField& dragged, const char* upper, const char* lower);

}  // namespace vl::ui
