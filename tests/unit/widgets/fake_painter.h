// A painter for headless widget tests: the real sizes (with made-up glyph
// widths) and a record of every paint call instead of drawing.
#pragma once

#include "sizing_painter.h"
#include "ui_context.h"

#include <string>
#include <vector>

// 7 pixels per glyph, but 'i' 3 and 'W' 11, so sums are easy to follow.
inline int fakeGlyphWidth(int c) { return c == 'i' ? 3 : c == 'W' ? 11 : 7; }

struct Painted {
  std::string kind; // "button", "checkBox", "list", ...
  gui::Rect rect;
  std::string text;
  bool hover = false, focus = false, on = false; // on: down, checked, selected, unfolded
  int caret = -1, selected = -1, hovered = -1;
  gui::Rect inner; // slider thumb, frame margin in w
};

class FakePainter : public gui::SizingPainter {
public:
  FakePainter() : SizingPainter(fakeGlyphWidth) {}

  std::vector<Painted> painted;
  int begins = 0, ends = 0;

  // The last paint of a kind (a default record when there is none).
  Painted last(const std::string& kind) const {
    for (auto it = painted.rbegin(); it != painted.rend(); ++it)
      if (it->kind == kind)
        return *it;
    return {};
  }

  void begin(const gui::Rect&) override {
    ++begins;
    painted.clear();
  }
  void end() override { ++ends; }
  void paintFrame(const gui::Rect& r, int margin, int) override {
    add("frame", r).inner = {0, 0, margin, 0};
  }
  void paintLabel(const gui::Rect& r, const char* t, const gui::Rect&, const int&, bool hover,
                  int) override {
    add("label", r, t).hover = hover;
  }
  void paintButton(const gui::Rect& r, const char* t, const gui::Rect&, bool down, bool hover,
                   bool focus, int) override {
    add("button", r, t, hover, focus, down);
  }
  void paintCheckBox(const gui::Rect& r, const char* t, const gui::Rect&, const gui::Rect&,
                     bool checked, bool hover, bool focus, int) override {
    add("checkBox", r, t, hover, focus, checked);
  }
  void paintRadio(const gui::Rect& r, const char* t, const gui::Rect&, const gui::Rect&, bool on,
                  bool hover, bool focus, int) override {
    add("radio", r, t, hover, focus, on);
  }
  void paintSlider(const gui::Rect& r, const gui::Rect&, float, const gui::Rect& thumb, bool hover,
                   int) override {
    add("slider", r, "", hover).inner = thumb;
  }
  void paintListRow(const gui::Rect& r, const char* t, const gui::Rect&, bool selected, bool hover,
                    int) override {
    add("listRow", r, t, hover, false, selected);
  }
  void paintList(const gui::Rect& r, int, const char* const[], const gui::Rect&, const gui::Rect&,
                 int selected, int hovered, int) override {
    Painted& p = add("list", r);
    p.selected = selected;
    p.hovered = hovered;
  }
  void paintCombo(const gui::Rect& r, int, const char* const[], const gui::Rect&, const gui::Rect&,
                  int selected, bool hover, bool focus, int) override {
    add("combo", r, "", hover, focus).selected = selected;
  }
  void paintComboMenu(const gui::Rect& r, int, const char* const[], const gui::Rect&,
                      const gui::Rect&, int selected, int hovered, bool, bool, int) override {
    Painted& p = add("comboMenu", r);
    p.selected = selected;
    p.hovered = hovered;
  }
  void paintTextField(const gui::Rect& r, const char* t, const gui::Rect&, int caret, bool selected,
                      bool hover, int) override {
    add("textField", r, t, hover, selected).caret = caret;
  }
  void paintFoldPanel(const gui::Rect& r, const char* t, const gui::Rect&, const gui::Rect&,
                      bool unfolded, bool hover, bool focus, int) override {
    add("foldPanel", r, t, hover, focus, unfolded);
  }
  void paintImageView(const gui::Rect& r, GLuint, const gui::Rect&, const gui::Rect& zoom, int,
                      const float*, const float*, const int*, int) override {
    add("imageView", r).inner = zoom;
  }
  void paintDebugRect(const gui::Rect& r) override { add("debug", r); }

private:
  Painted& add(const char* kind, const gui::Rect& r, const char* text = "", bool hover = false,
               bool focus = false, bool on = false) {
    Painted p;
    p.kind = kind;
    p.rect = r;
    p.text = text;
    p.hover = hover;
    p.focus = focus;
    p.on = on;
    painted.push_back(p);
    return painted.back();
  }
};

// A context over a FakePainter in a window of 400 x 300, with input helpers
// in the widget layer's coordinates (y upwards), converted to the window
// system's (y downwards) as the callbacks deliver them.
struct WidgetBench {
  FakePainter painter;
  gui::UIContext ui{painter};

  WidgetBench() { ui.reshape(400, 300); }

  void press(int x, int y, int modifiers = 0) { ui.mouse(0, 1, modifiers, x, 300 - y); }
  void release(int x, int y) { ui.mouse(0, 0, 0, x, 300 - y); }
  void move(int x, int y) { ui.mouseMotion(x, 300 - y); }
  void key(unsigned char code) { ui.keyboard(code, 0, 0); }
};
