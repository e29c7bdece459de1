// Drives the panel and the directory chooser of the real program the way a
// user does: a control is found by the text it shows and clicked in its
// middle; a slider is found under the text above it and dragged past one of
// its ends; what a control changed is waited for as a text on the screen or a
// change of the picture. Needs -v 1 (the clicks wait for their log records).
// A session can be written as a table of steps, each an action and what the
// window must show after it.
#pragma once

#include "app_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Drags the cursor's slider of `axis` (0 x, 1 y, 2 z) to window column toX.
// Each slider sits in a frame of its own under the button " xyz  : ...",
// which opens them, and which moves down as the marker controls grow.
inline ::testing::AssertionResult dragCursorSlider(AppSession& app, int axis, int toX) {
  const TextSpot xyz = placeOf(app, " xyz  :");
  if (!xyz.found())
    return missing(app, " xyz  :");
  return dragSlider(app, xyz.x + 20, xyz.y + 40 + 37 * axis, toX);
}

// Whether every text of `texts` shows in `shot`, each one lower than the one
// before it.
inline ::testing::AssertionResult showsInOrder(const Screenshot& shot,
                                               const std::vector<std::string>& texts) {
  int lastY = -1;
  for (const std::string& text : texts) {
    const TextSpot spot = shot.findText(text);
    if (!spot.found())
      return ::testing::AssertionFailure() << "\"" << text << "\" does not show";
    if (spot.y <= lastY)
      return ::testing::AssertionFailure() << "\"" << text << "\" shows above the text before it";
    lastY = spot.y;
  }
  return ::testing::AssertionSuccess();
}

// Whether none of `texts` shows in `shot`.
inline ::testing::AssertionResult showsNone(const Screenshot& shot,
                                            const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    if (shot.findText(text).found())
      return ::testing::AssertionFailure() << "\"" << text << "\" shows";
  return ::testing::AssertionSuccess();
}

// One step of a session: what the user does, and what the window must show
// once it is done (`before`: the window before it); a step without a check
// only leads to the next one.
struct Step {
  using Action = std::function<::testing::AssertionResult()>;
  const char* what;
  Action act;
  std::function<void(const Screenshot& now, const Screenshot& before)> check;
};

// The actions of steps: a click on the widget that shows `text`, a drag of
// the cursor's slider of `axis`.
inline Step::Action clicking(AppSession& app, std::string text) {
  return [&app, text] { return clickText(app, text); };
}
inline Step::Action draggingCursorSlider(AppSession& app, int axis, int toX) {
  return [&app, axis, toX] { return dragCursorSlider(app, axis, toX); };
}

// Runs the steps in order, each on the state the ones before it left; stops
// at the first step whose check fails, saving its window as `png`. Call it
// before any other check of the test fails.
inline void runSteps(AppSession& app, const std::vector<Step>& steps, const std::string& png) {
  ASSERT_FALSE(::testing::Test::HasFailure());
  Screenshot before = app.screenshot();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.act());
    Screenshot now = app.screenshot();
    if (step.check)
      step.check(now, before);
    if (::testing::Test::HasFailure()) {
      now.savePng(png);
      FAIL() << "see " << png << describe(app);
    }
    before = std::move(now);
  }
}

} // namespace panel_e2e
