/*
 * Keeps two sliders, found by field name at element 0, in order after a drag. When the lower
 * field's value exceeds the upper's, the field not dragged takes the dragged one's value and its
 * slider and edit box are reloaded.
 */
#include "framework/ui/coupled_sliders.h"

#include "framework/ui/param_dialog.h"

namespace vl::ui {

void KeepOrdered(const DialogContext& c, const ParamField& dragged, const char* upper, const char* lower) {
  const SliderBinding* hi = FindSlider(upper);
  const SliderBinding* lo = FindSlider(lower);
  if (!hi || !lo) return;
  const int32 a = GetField(c.params, *hi->field), b = GetField(c.params, *lo->field);
  if (b <= a) return;
  if (&dragged == hi->field) {
    SetField(c.params, *lo->field, a);
    LoadSliderField(c.dialog, *lo);
  } else if (&dragged == lo->field) {
    SetField(c.params, *hi->field, b);
    LoadSliderField(c.dialog, *hi);
  }
}

}  // namespace vl::ui
