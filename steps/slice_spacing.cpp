// Slice spacing check.
#include "slice_spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Axis {
  const char* key;
  const char* name;
};
const Axis kAxes[] = {{"ImagePositionZ", "z"}, {"ImagePositionX", "x"}, {"ImagePositionY", "y"}};

// A length in millimetres with at least one decimal and at most three:
// 1.5, 3.0, 0.625, -80.25.
std::string millimetres(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string s = text;
  while (s.back() == '0' && s[s.size() - 2] != '.')
    s.pop_back();
  return s;
}

bool hasPositions(const std::vector<pnt>& images) {
  for (const pnt& image : images)
    for (const Axis& axis : kAxes)
      if (!image.exists(axis.key))
        return false;
  return true;
}

} // namespace

std::string unevenSpacingWarning(const std::vector<pnt>& images) {
  if (images.size() < 2 || !hasPositions(images))
    return "";
  // The axis the reader took the step on: the largest change first to last,
  // z winning ties.
  const Axis* axis = &kAxes[0];
  double largest = -1;
  for (const Axis& a : kAxes) {
    const double change =
        std::fabs(double(images.back()[a.key].rFloat()) - images.front()[a.key].rFloat());
    if (change > largest) {
      largest = change;
      axis = &a;
    }
  }
  std::vector<double> positions;
  for (const pnt& image : images)
    positions.push_back(image[axis->key].rFloat());
  std::vector<double> gaps;
  for (size_t i = 1; i < positions.size(); ++i)
    gaps.push_back(positions[i] - positions[i - 1]);
  // The spacing most pairs have: a hole or a duplicate is an exception to it.
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double expected = sorted[sorted.size() / 2];
  const double tolerance = std::max(0.1 * std::fabs(expected), 0.001);
  for (size_t i = 0; i < gaps.size(); ++i) {
    if (std::fabs(gaps[i] - expected) <= tolerance)
      continue;
    const std::string series = images[0].exists("SeriesNumber")
                                   ? std::to_string(images[0]["SeriesNumber"].rInt()) + " "
                                   : "";
    const std::string name = axis->name;
    return "warning: slice spacing varies in series " + series + "(" +
           millimetres(std::fabs(expected)) + " mm expected, " + millimetres(std::fabs(gaps[i])) +
           " mm between " + name + " = " + millimetres(positions[i]) + " and " + name + " = " +
           millimetres(positions[i + 1]) + "); distances along " + name + " are approximate";
  }
  return "";
}
