// Slice step and spacing check.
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

// Below this change per slice the positions count as one.
constexpr float kMinStep = 0.01f;

// The largest per-slice change of the position (see sliceStep); throws the
// tree's text when a position is missing.
float positionStep(const pnt& first, const pnt& last, size_t count) {
  const auto perSlice = [&](const char* axis) {
    return static_cast<float>((static_cast<double>(last[axis].rFloat()) - first[axis].rFloat()) /
                              double(count - 1));
  };
  float step = perSlice("ImagePositionZ");
  for (const char* axis : {"ImagePositionX", "ImagePositionY"}) {
    const float axisStep = perSlice(axis);
    if (std::fabs(axisStep) > std::fabs(step))
      step = axisStep;
  }
  return step;
}

bool hasPositions(const std::vector<pnt>& images) {
  for (const pnt& image : images)
    for (const Axis& axis : kAxes)
      if (!image.exists(axis.key))
        return false;
  return true;
}

std::string seriesLabel(const pnt& image) {
  return image.exists("SeriesNumber") ? std::to_string(image["SeriesNumber"].rInt()) + " " : "";
}

} // namespace

float sliceStep(const pnt& first, const pnt& last, size_t count) {
  if (count < 2)
    return 1;
  try {
    const float step = positionStep(first, last, count);
    return std::fabs(step) < kMinStep ? 1.0f : step;
  } catch (const char*) {
    return 1;
  }
}

std::string unevenSpacingWarning(const std::vector<pnt>& images) {
  if (images.size() < 2 || !hasPositions(images))
    return "";
  if (std::fabs(positionStep(images.front(), images.back(), images.size())) < kMinStep)
    return "warning: slice spacing is zero in series " + seriesLabel(images[0]) + "(all " +
           std::to_string(images.size()) +
           " slices at one position; 1 mm assumed); distances along z are invented";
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
    const std::string name = axis->name;
    return "warning: slice spacing varies in series " + seriesLabel(images[0]) + "(" +
           millimetres(std::fabs(expected)) + " mm expected, " + millimetres(std::fabs(gaps[i])) +
           " mm between " + name + " = " + millimetres(positions[i]) + " and " + name + " = " +
           millimetres(positions[i + 1]) + "); distances along " + name + " are approximate";
  }
  return "";
}
