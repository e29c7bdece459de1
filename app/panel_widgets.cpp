// The panel's slider, list and label helpers.
#include "panel_widgets.h"

#include <cmath>

namespace panel {

// The slider works on a float copy, and the member is written only when horizontalSlider returns
// true.
bool intSlider(gui::UIContext& ui, float min, float max, int* value) {
  float f = static_cast<float>(*value);
  if (!ui.horizontalSlider(gui::noRect, min, max, &f))
    return false;
  *value = static_cast<int>(f);
  return true;
}

bool lnSlider(gui::UIContext& ui, float lnMin, float lnMax, float* value) {
  // *value must be positive: std::log gives minus infinity for zero and NaN for a negative value,
  // and the slider would receive that.
  float f = std::log(*value);
  if (!ui.horizontalSlider(gui::noRect, lnMin, lnMax, &f))
    return false;
  *value = std::exp(f);
  return true;
}

bool choiceList(gui::UIContext& ui, int count, const char* const texts[], int* selected) {
  const int before = *selected;
  if (!ui.listBox(gui::noRect, count, texts, selected))
    return false;
  // A negative selection is replaced by the one held before the call and reported as no change.
  if (*selected < 0) {
    *selected = before;
    return false;
  }
  return true;
}

} // namespace panel
