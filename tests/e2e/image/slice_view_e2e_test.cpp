// The slice view in the real program: the current slice of the head CT as a
// square at the right edge of the 1024 x 900 window, compared pixel by pixel
// with the slice itself under the start level and under the "Brain" window
// preset, the square of a window resized to 800 x 600, and a marker placed
// with Ctrl and the right button.
#include "app_session.h"
#include "image_storage.h"
#include "series_fixture.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string headCt() { return sampleDicom("ct_head"); }

// The part of the square that the panel leaves free: its menu bar runs along
// the top, its columns of controls down the left and the top right, its
// read-outs at the bottom left, and its frame 25 pixels in from the edges.
bool inClearPart(int x, int y) { return x >= 280 && x < 860 && y >= 70 && y < 860; }

// The series as the program reads it; the start point is the volume's
// centre, so the view shows its middle slice.
const ImageStorage& headSeries() {
  static const std::unique_ptr<ImageStorage> head = [] {
    auto storage = std::make_unique<ImageStorage>();
    CapturedOutput quiet;
    storage->dicomRead(headCt().c_str(), nullptr, 0);
    return storage;
  }();
  return *head;
}

SessionOptions headSession() {
  SessionOptions options;
  options.args = {"-v", "1", "-in", headCt()};
  return options;
}

// A click of `button` (1 left, 3 right) at (x, y) with the keys `held` down,
// then the frame drawn after the record the viewer acts on: the panel takes
// a left click at its release, the right button picks at its press.
::testing::AssertionResult clickAndWait(AppSession& app, int x, int y, const char* button,
                                        std::vector<std::string> held = {}) {
  if (!app.pointTo(x, y))
    return ::testing::AssertionFailure() << "no pointer move" << describe(app);
  std::vector<std::string> input;
  for (const std::string& key : held)
    input.insert(input.end(), {"keydown", key});
  input.insert(input.end(), {"click", button});
  for (const std::string& key : held)
    input.insert(input.end(), {"keyup", key});
  const size_t from = app.out().size();
  if (!app.xdotool(input))
    return ::testing::AssertionFailure() << "no click";
  const size_t pressed = app.waitForRecord("state", 0, from);
  const size_t released = app.waitForRecord("state", 1, from);
  const size_t acted = std::string(button) == "1" ? released : pressed;
  if (released == std::string::npos || !app.waitForFrame(acted))
    return ::testing::AssertionFailure() << "no frame after the click" << describe(app);
  return ::testing::AssertionSuccess();
}

TEST(SliceViewE2e, HeadSliceSquareAtTheRightEdge) {
  ISOSLAB_REQUIRE_DISPLAY();
  const ImageStorage& head = headSeries();
  const int w = head.width, h = head.height;
  const uint16_t* samples = head.sliceData(head.slice);
  auto value = [&](int c, int r) { return int(samples[r * w + c]) - 32768; };

  AppSession app(headSession());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 800));
  const Screenshot shot = app.screenshot();
  ASSERT_EQ(shot.width(), 1024);
  ASSERT_EQ(shot.height(), 900);

  // The square spans columns 124 to 1023 and shows h x h image pixels, row 0
  // at the top: image pixel (c, r) has its centre at window
  // ((c + 0.5) / f + 123.5, 899.5 - (h - r - 0.5) / f), f = h / 900. Where the
  // slice is flat around a pixel, the grey there is the window and level
  // formula of its value (window 1000, level -450), give or take the blend with
  // its neighbours.
  const int left = 1024 - 900;
  const double f = double(h) / 900.0;
  int compared = 0, wrong = 0, bright = 0;
  for (int r = 2; r < h - 2; r += 3)
    for (int c = 2; c < std::min(w, h) - 2; c += 3) {
      int lo = value(c, r), hi = lo;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          lo = std::min(lo, value(c + i, r + j));
          hi = std::max(hi, value(c + i, r + j));
        }
      if (hi - lo > 60)
        continue;
      const double grey = std::clamp((value(c, r) + 450 + 0.5) / 1000.0 + 0.5, 0.0, 1.0) * 255.0;
      const int x = int(std::lround((c + 0.5) / f + left - 0.5));
      const int y = int(std::lround(899.5 - (h - r - 0.5) / f));
      // Only where the panel draws nothing, and not under the cursor's ring.
      if (!inClearPart(x, y) || std::hypot(c - head.pixelX, r - head.pixelY) < 14)
        continue;
      const Rgb shown = shot.at(x, y);
      ++compared;
      bright += grey > 60;
      // Sampling between pixel centres blends in at most the neighbours' range.
      if (std::abs(shown.r - grey) > 3 + (hi - lo) * 0.255 || shown.r != shown.g ||
          shown.g != shown.b)
        ++wrong;
    }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(bright, 200); // the head, not only air
  EXPECT_EQ(wrong, 0) << "of " << compared;
  if (wrong)
    shot.savePng("slice_view_e2e.png");

  // The cursor's marker: a red ring of sliceRadius (10 mm) around the corner
  // of the current pixel.
  const double ringX = head.pixelX / f + left, ringY = 900 - (h - head.pixelY) / f;
  const double ring = 10.0 / head.pixelToWorld[0] / f;
  int red = 0, strayRed = 0;
  for (int y = 0; y < 900; ++y)
    for (int x = left; x < 1024; ++x) {
      if (!inClearPart(x, y))
        continue;
      const Rgb c = shot.at(x, y);
      if (c.r > 128 && c.g < 64 && c.b < 64) {
        ++red;
        strayRed += std::fabs(std::hypot(x + 0.5 - ringX, y + 0.5 - ringY) - ring) > 3;
      }
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(strayRed, 0);

  // In an 800 x 600 window the square is x 200..799: the ring moves and
  // shrinks with it, by 600 / 900.
  const double scale = 600.0 / 900.0;
  const size_t from = app.out().size();
  ASSERT_TRUE(app.xdotool({"windowsize", "%w", "800", "600"}));
  ASSERT_TRUE(app.waitForResize(800, from)) << describe(app);
  const Screenshot small = app.screenshot();
  ASSERT_EQ(small.width(), 800);
  ASSERT_EQ(small.height(), 600);
  double sumX = 0, sumY = 0;
  int smallRed = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const Rgb c = small.at(x, y);
      if (c.r > 128 && c.g < 64 && c.b < 64 && std::hypot(x - 500, y - 300) < 100) {
        ++smallRed;
        sumX += x + 0.5;
        sumY += y + 0.5;
      }
    }
  ASSERT_GT(smallRed, 30);
  EXPECT_NEAR(sumX / smallRed, 200 + (ringX - left) * scale, 2);
  EXPECT_NEAR(sumY / smallRed, ringY * scale, 2);

  ASSERT_TRUE(app.pointTo(700, 500));
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// "Preset WL" > "Brain" shows the slice under window 70 and level 35: every
// window pixel of the square is the formula of the value the view samples
// there, interpolated between the four nearest image pixels.
TEST(SliceViewE2e, BrainPresetShowsWindow70Level35) {
  ISOSLAB_REQUIRE_DISPLAY();
  const ImageStorage& head = headSeries();
  const int w = head.width, h = head.height;
  const uint16_t* samples = head.sliceData(head.slice);
  auto value = [&](int c, int r) {
    return int(samples[std::clamp(r, 0, h - 1) * w + std::clamp(c, 0, w - 1)]) - 32768;
  };

  AppSession app(headSession());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  ASSERT_TRUE(clickAndWait(app, 508, 40, "1")); // "Preset WL"
  ASSERT_TRUE(clickAndWait(app, 494, 94, "1")); // "Brain"
  ASSERT_TRUE(app.pointTo(900, 800));
  const Screenshot shot = app.screenshot();

  const double s = double(h) / 900.0; // image pixels per window pixel
  int compared = 0, wrong = 0, midGrey = 0;
  for (int y = 70; y < 860; y += 5)
    for (int x = 280; x < 860; x += 5) {
      // The fragment's image coordinate; texel centres lie at i + 0.5.
      const double u = (x + 0.5 - 124) * s - 0.5, v = h - (899.5 - y) * s - 0.5;
      const int c = int(std::floor(u)), r = int(std::floor(v));
      if (std::hypot(c - head.pixelX, r - head.pixelY) < 14) // the cursor's ring
        continue;
      const double a = u - c, b = v - r;
      const int corners[4] = {value(c, r), value(c + 1, r), value(c, r + 1), value(c + 1, r + 1)};
      // Steep edges would make the comparison hang on filtering precision.
      if (*std::max_element(corners, corners + 4) - *std::min_element(corners, corners + 4) > 40)
        continue;
      const double sampled = (1 - b) * ((1 - a) * corners[0] + a * corners[1]) +
                             b * ((1 - a) * corners[2] + a * corners[3]);
      const double grey = std::clamp((sampled - 35 + 0.5) / 70.0 + 0.5, 0.0, 1.0) * 255.0;
      const Rgb shown = shot.at(x, y);
      ++compared;
      midGrey += grey > 20 && grey < 235;
      wrong += std::abs(shown.r - grey) > 3 || shown.r != shown.g || shown.g != shown.b;
    }
  EXPECT_GT(compared, 5000);
  EXPECT_GT(midGrey, 500); // brain tissue, inside the window
  EXPECT_EQ(wrong, 0) << "of " << compared;
  if (wrong)
    shot.savePng("brain_preset_e2e.png");

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

// Ctrl and the right button on the slice view place a marker on the picked
// pixel; once the cursor has moved on, the marker shows as a green square of
// 3 % of the view's side (27 pixels) around that pixel's corner.
TEST(SliceViewE2e, MarkerPlacedWithCtrlRightClickShowsGreen) {
  ISOSLAB_REQUIRE_DISPLAY();
  const int h = headSeries().height;
  AppSession app(headSession());
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  const auto isGreen = [](Rgb c) { return c.g > 128 && c.r < 64 && c.b < 64; };
  const auto greenNear = [&](const Screenshot& shot, double cx, double cy, double reach) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        n += isGreen(shot.at(x, y)) &&
             std::max(std::fabs(x + 0.5 - cx), std::fabs(y + 0.5 - cy)) <= reach;
    return n;
  };
  ASSERT_EQ(greenNear(app.screenshot(), 512, 450, 2000), 0);

  ASSERT_TRUE(clickAndWait(app, 400, 300, "3", {"ctrl"}));
  ASSERT_TRUE(clickAndWait(app, 700, 600, "3"));
  ASSERT_TRUE(app.pointTo(900, 800));
  const Screenshot shot = app.screenshot();
  // The picked pixel and its corner in the window.
  const double f = 900.0 / h;
  const int c = int((400 - 124) / f), r = int(300 / f);
  const double cornerX = 124 + c * f, cornerY = r * f, halfEdge = 0.015 * 900;
  EXPECT_GT(greenNear(shot, cornerX, cornerY, halfEdge + 2), int(6 * halfEdge)) << describe(app);
  EXPECT_EQ(greenNear(shot, 512, 450, 2000), greenNear(shot, cornerX, cornerY, halfEdge + 2));

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

} // namespace
