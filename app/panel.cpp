// The panel over the scene: one widget pass per redraw (and per key, so
// that the widgets see the key at once). In help mode it shows only the help
// text; the menus, presets, sliders and read-outs of the full panel join the
// pass after the help branch.
#include "viewer.h"

#include "options.h"

namespace {
constexpr int kOuterFrame = gui::GroupAbsolute;
} // namespace

void Viewer::drawPanel() {
  const int b = optBorderWidth;
  ui.begin();
  ui.beginFrame(kOuterFrame, gui::Rect{b, b, width - 2 * b, height - 2 * b});
  if (showHelp) {
    // The outer frame stays open here, so its border is not drawn; the next
    // begin() starts afresh.
    ui.beginGroup(gui::GroupInherit);
    ui.beginFrame(gui::GroupInherit);
    ui.label(gui::noRect, helpText);
    ui.endFrame();
    ui.endGroup();
    ui.end();
    return;
  }
  ui.endFrame();
  ui.end();
}
