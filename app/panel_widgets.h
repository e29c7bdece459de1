// Small pieces the panel's widget pass is built from: texts assembled into a
// fixed buffer (no allocation per frame) and sliders over int members and
// over the natural logarithm of a float member.
#pragma once

#include "ui_context.h"

#include <cstdio>

namespace panel {

// A text built from pieces, like a stream: numbers in the general format
// with `precision` significant digits, right-aligned in `width` columns.
class Text {
public:
  Text& add(const char* piece) { return put("%s", piece); }
  Text& num(double value, int precision = 6, int width = 0) {
    return put("%*.*g", width, precision, value);
  }
  Text& num(int value, int width = 0) { return put("%*d", width, value); }
  const char* c_str() const { return buffer; }

private:
  template <class... A> Text& put(const char* format, A... args) {
    if (length < static_cast<int>(sizeof buffer) - 1) {
      const int n = std::snprintf(buffer + length, sizeof buffer - length, format, args...);
      if (n > 0)
        length += n;
      if (length > static_cast<int>(sizeof buffer) - 1)
        length = static_cast<int>(sizeof buffer) - 1;
    }
    return *this;
  }

  char buffer[256] = {};
  int length = 0;
};

// A slider over an int; the member takes the value truncated toward zero.
bool intSlider(gui::UIContext& ui, float min, float max, int* value);
// A slider over ln(*value); the member takes exp of the slider value.
bool lnSlider(gui::UIContext& ui, float lnMin, float lnMax, float* value);
// A list box that ignores a click on its top margin (which would select -1).
bool choiceList(gui::UIContext& ui, int count, const char* const texts[], int* selected);

} // namespace panel
