// What the keys and mesh-build sessions read back from the running program:
// the panel's read-outs as numbers, the cursor during a long operation, the
// output's tail for failure messages, and the synthetic volumes they load with the number of mesh
// vertices marching cubes must find in them.
#pragma once

#include "app_session.h"
#include "bio_fs.h"
#include "series_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Waits until the program shows its first frame whole, however slowly it is
// drawn, its window in the screen's bottom-right corner and the pointer in
// it away from the panel.
inline ::testing::AssertionResult shownWhole(AppSession& app, int timeoutMs = kPatienceMs) {
  if (app.waitUntilShown(timeoutMs) && app.moveToBottomRight() && app.pointTo(900, 850) &&
      app.settle({}, timeoutMs))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not shown" << describe(app);
}

// Q ends the program with status 0.
inline ::testing::AssertionResult quitsOnQ(AppSession& app) {
  if (!app.xdotool({"key", "q"}))
    return ::testing::AssertionFailure() << "no key sent";
  const int status = app.waitForExit();
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit status " << status << describe(app);
}

// Sends `input`, which starts a long operation that logs `endTrace` when it
// is over, and watches the cursor meanwhile: whether the program showed a
// cursor other than `idle` before the operation ended. The pointer must be
// in the window.
inline ::testing::AssertionResult busyCursorShown(AppSession& app, unsigned long idle,
                                                  const std::vector<std::string>& input,
                                                  const std::string& endTrace) {
  const size_t from = app.out().size();
  if (!app.xdotool(input))
    return ::testing::AssertionFailure() << "no input sent";
  for (;;) {
    const unsigned long shown = app.pointerCursor();
    if (shown != 0 && shown != idle)
      return ::testing::AssertionSuccess();
    if (app.waitForOut(endTrace, from, 2) || !app.running())
      return ::testing::AssertionFailure()
             << "the cursor stayed the idle one while the program worked" << describe(app);
  }
}

// Whether a text shows on its own (a button, a list entry), or as the start
// of a longer one (a label before its number).
inline bool shows(const Screenshot& shot, const std::string& text) {
  return shot.findText(text).found();
}
inline bool startsAText(const Screenshot& shot, const std::string& text) {
  return shot.textAfter(text).has_value();
}

// The numbers of a read-out such as " xyz  : " or " Size: " (comma
// separated); empty when the read-out is not shown.
inline std::vector<double> readout(const Screenshot& shot, const std::string& label) {
  std::vector<double> numbers;
  const std::optional<std::string> text = shot.textAfter(label);
  if (!text)
    return numbers;
  std::istringstream in(*text);
  for (std::string part; std::getline(in, part, ',');)
    numbers.push_back(std::stod(part));
  return numbers;
}

using Point3 = std::array<double, 3>;

// A three-number read-out; nullopt when it is not shown or holds no three numbers.
inline std::optional<Point3> readout3(const Screenshot& shot, const std::string& label) {
  const std::vector<double> n = readout(shot, label);
  if (n.size() != 3)
    return std::nullopt;
  return Point3{n[0], n[1], n[2]};
}

// Whether two points agree to within `tolerance` on every axis.
inline ::testing::AssertionResult near(const std::optional<Point3>& shown, const Point3& expected,
                                       double tolerance = 0.01) {
  if (!shown)
    return ::testing::AssertionFailure() << "not shown";
  for (int i = 0; i < 3; ++i)
    if (std::abs((*shown)[size_t(i)] - expected[size_t(i)]) > tolerance)
      return ::testing::AssertionFailure()
             << "(" << (*shown)[0] << ", " << (*shown)[1] << ", " << (*shown)[2] << ") is not ("
             << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
  return ::testing::AssertionSuccess();
}

// Whether `text` holds `lines` in this order from byte `from` on.
inline ::testing::AssertionResult inOrder(const std::string& text,
                                          const std::vector<std::string>& lines, size_t from = 0) {
  for (const std::string& line : lines) {
    const size_t found = text.find(line, from);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << line << "\" after byte " << from;
    from = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// The sessions' volumes hold 0 and 1000: their meshes lie at the level half way.
constexpr int kLevel = 500;

// The volume of both sessions: 64 x 64 pixels of 2 mm, 24 slices 2 mm
// apart, its origin off the grid so that no coordinate comes out round.
// Three blocks at 1000 in air at 0: A, the
// largest (meshes[0] after the split), B a cube apart from it and C a slab
// beside A.
struct Block {
  int x0, x1, y0, y1, s0, s1; // samples, inclusive
  bool contains(int x, int y, int s) const {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && s >= s0 && s <= s1;
  }
};
constexpr Block kA{8, 27, 8, 27, 4, 19}, kB{40, 51, 36, 47, 6, 13}, kC{36, 55, 10, 13, 4, 19};

inline SeriesSpec threeBlocks() {
  SeriesSpec spec;
  spec.width = spec.height = 64;
  spec.count = 24;
  spec.rfov = 128;
  spec.thick = 2;
  spec.posX = -50.5f;
  spec.posY = -70.25f;
  spec.posZ = 10;
  spec.value = [](int x, int y, int s) {
    return kA.contains(x, y, s) || kB.contains(x, y, s) || kC.contains(x, y, s) ? 1000 : 0;
  };
  return spec;
}

// A window point over block B's cut on the slice view of the start, where no
// mesh is drawn over it.
constexpr int kSliceOnBX = 770, kSliceOnBY = 590;

// Writes the series as a volume cache file: the header (without "entries"),
// the images and the end record. `editHeader` may change the header first.
inline void writeVolumeFile(const std::string& path, SeriesSpec spec,
                            const std::function<void(pnt&)>& editHeader = {}) {
  spec.entries = 0;
  std::vector<pnt> records = seriesRecords(spec);
  if (editHeader)
    editHeader(records.front());
  BIOfs out(path, BIOfs::Write);
  for (const pnt& r : records)
    r.write(out);
  out.close();
}

// The vertices marching cubes makes at `level` from the slices first,
// first + step, ... below end: one on every grid edge between two kept
// samples of which one lies at or below the level and the other above it
// (the series' samples are two values far apart, so no vertex falls on a
// sample and none is shared by two edges).
inline uint64_t crossingEdges(const SeriesSpec& spec, int level, int first, int end, int step) {
  const auto inside = [&](int x, int y, int s) { return spec.value(x, y, s) <= level; };
  uint64_t n = 0;
  for (int s = first; s < end; s += step)
    for (int y = 0; y < spec.height; ++y)
      for (int x = 0; x < spec.width; ++x) {
        const bool here = inside(x, y, s);
        n += x + 1 < spec.width && inside(x + 1, y, s) != here;
        n += y + 1 < spec.height && inside(x, y + 1, s) != here;
        n += s + step < end && inside(x, y, s + step) != here;
      }
  return n;
}
