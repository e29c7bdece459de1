// Drives the panel and the directory chooser of the real program the way a
// user does: a control is found by the text it shows and clicked in its
// middle; a slider is found under the text above it and dragged past one of
// its ends; what a control changed is waited for as a text on the screen or a
// change of the picture. Needs -v 1 (the clicks wait for their log records).
#pragma once

#include "app_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace panel_e2e {

// A rectangle of the window, [x0, x1) x [y0, y1).
struct Area {
  int x0 = 0, y0 = 0, x1 = INT_MAX, y1 = INT_MAX;
};

inline TextSpot waitForText(AppSession& app, const std::string& text, Area area = {}) {
  return app.waitForText(text, area.x0, area.y0, area.x1, area.y1);
}

// A screenshot is saved for a look when a text is missing.
inline ::testing::AssertionResult missing(AppSession& app, const std::string& text) {
  const std::string png = "panel_missing_text.png";
  app.screenshot().savePng(png);
  return ::testing::AssertionFailure()
         << "\"" << text << "\" does not show (see " << png << ")" << describe(app);
}

// Waits until `text` shows.
inline ::testing::AssertionResult shows(AppSession& app, const std::string& text, Area area = {}) {
  return waitForText(app, text, area).found() ? ::testing::AssertionSuccess() : missing(app, text);
}

// Where `text` shows once everything sent so far shows, or else once it
// comes to show: the place to click or drag. The frame on the screen may
// still be one from before the last click, with the widgets elsewhere.
inline TextSpot placeOf(AppSession& app, const std::string& text, Area area = {}) {
  const TextSpot now = app.screenshot().findText(text, area.x0, area.y0, area.x1, area.y1);
  return now.found() ? now : waitForText(app, text, area);
}

// Clicks the middle of the widget that shows `text`.
inline ::testing::AssertionResult clickText(AppSession& app, const std::string& text,
                                            Area area = {}) {
  const TextSpot spot = placeOf(app, text, area);
  if (!spot.found())
    return missing(app, text);
  if (!app.clickAt(spot.midX(), spot.midY()))
    return ::testing::AssertionFailure()
           << "no frame after clicking \"" << text << "\"" << describe(app);
  return ::testing::AssertionSuccess();
}

// Where a slider declared right below a widget lies: its text box shows at
// `spot`, the widget is 22 pixels high and the slider follows 5 pixels lower
// in the same column; `below` counts further widgets of 22 pixels (and their
// 5-pixel gaps) between them.
inline int sliderY(const TextSpot& spot, int below = 0) {
  return spot.y - 3 + 27 * (below + 1) + 11;
}

// Presses on the slider at (x, y), drags to toX on the same row and releases:
// past either end of the track the slider takes its minimum or maximum. As
// a hand would, it moves only once the frame after the press was drawn, in
// which the slider took the mouse (a motion before it turns the camera).
inline ::testing::AssertionResult dragSlider(AppSession& app, int x, int y, int toX) {
  if (!app.pointTo(x, y))
    return ::testing::AssertionFailure() << "no pointer move" << describe(app);
  const size_t from = app.out().size();
  if (!app.xdotool({"mousedown", "1"}))
    return ::testing::AssertionFailure() << "no press";
  const size_t pressed = app.waitForRecord("state", 0, from);
  if (pressed == std::string::npos || !app.waitForFrame(pressed))
    return ::testing::AssertionFailure() << "no frame after the press" << describe(app);
  const std::string row = std::to_string(y);
  if (!app.xdotool({"mousemove", "--window", "%w", std::to_string((x + toX) / 2), row, "mousemove",
                    "--window", "%w", std::to_string(toX), row, "mouseup", "1"}))
    return ::testing::AssertionFailure() << "no drag";
  const size_t released = app.waitForRecord("state", 1, pressed);
  if (released == std::string::npos || !app.waitForFrame(released))
    return ::testing::AssertionFailure() << "no frame after the release" << describe(app);
  return ::testing::AssertionSuccess();
}

} // namespace panel_e2e
