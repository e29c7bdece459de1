// The uneven-slices warning: holes, duplicate positions, slices all at one
// position, either direction, the axis the step was taken on, the tolerance,
// and series it leaves alone.
#include "slice_spacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Images of series 3 at these positions along `axis` (0 x, 1 y, 2 z).
std::vector<pnt> imagesAt(const std::vector<float>& positions, int axis = 2) {
  std::vector<pnt> images;
  for (float p : positions) {
    pnt image = pnt::make(tNameSpace);
    const float at[3] = {axis == 0 ? p : 0, axis == 1 ? p : 0, axis == 2 ? p : 0};
    image.add("ImagePositionX", at[0]);
    image.add("ImagePositionY", at[1]);
    image.add("ImagePositionZ", at[2]);
    image.add("SeriesNumber", 3);
    images.push_back(image);
  }
  return images;
}

TEST(SliceSpacing, WarnsAtTheFirstPairOffTheStep) {
  const struct {
    std::vector<float> positions;
    int axis;
    const char* warning;
  } cases[] = {
      {{9, 10.5f, 12, 13.5f}, 2, ""},
      {{13.5f, 12, 10.5f, 9}, 2, ""},
      {{9, 10.5f, 12, 15, 16.5f},
       2,
       "warning: slice spacing varies in series 3 (1.5 mm expected, 3.0 mm between z = 12.0 and "
       "z = 15.0); distances along z are approximate"},
      {{16.5f, 15, 12, 10.5f, 9},
       2,
       "warning: slice spacing varies in series 3 (1.5 mm expected, 3.0 mm between z = 15.0 and "
       "z = 12.0); distances along z are approximate"},
      {{10.5f, 12, 12, 13.5f, 15},
       2,
       "warning: slice spacing varies in series 3 (1.5 mm expected, 0.0 mm between z = 12.0 and "
       "z = 12.0); distances along z are approximate"},
      {{-80.25f, -79.625f, -79.0f, -77.75f},
       2,
       "warning: slice spacing varies in series 3 (0.625 mm expected, 1.25 mm between "
       "z = -79.0 and z = -77.75); distances along z are approximate"},
      {{0, 5, 10, 20},
       0,
       "warning: slice spacing varies in series 3 (5.0 mm expected, 10.0 mm between x = 10.0 and "
       "x = 20.0); distances along x are approximate"},
      {{4}, 2, ""},
      {{9, 10.5f}, 2, ""},
      {{12, 12},
       2,
       "warning: slice spacing is zero in series 3 (all 2 slices at one position; 1 mm assumed); "
       "distances along z are invented"},
      {{12, 12, 12, 12, 12, 12, 12, 12},
       2,
       "warning: slice spacing is zero in series 3 (all 8 slices at one position; 1 mm assumed); "
       "distances along z are invented"},
      // Below 0.01 mm per slice from first to last is one position too.
      {{5, 5.004f, 5.008f},
       0,
       "warning: slice spacing is zero in series 3 (all 3 slices at one position; 1 mm assumed); "
       "distances along z are invented"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unevenSpacingWarning(imagesAt(c.positions, c.axis)), c.warning)
        << c.positions.size() << " images from " << c.positions[0];
}

// A pair may differ from the usual step by a tenth of it, either way and
// exactly a tenth too; more is a hole or a duplicate, also with fine steps.
TEST(SliceSpacing, ToleranceIsATenthOfTheStep) {
  const struct {
    float step, gap;
    bool warns;
  } cases[] = {
      {1.5f, 1.64f, false}, // 9 % long
      {1.5f, 1.66f, true},  // 11 % long
      {1.5f, 1.95f, true},  // 30 % long
      {1.5f, 1.36f, false}, // 9 % short
      {1.5f, 1.34f, true},  // 11 % short
      {1.5f, 1.05f, true},  // 30 % short
      {2.5f, 2.75f, false}, // a tenth exactly: both are exact in binary
      {0.05f, 0.054f, false}, {0.05f, 0.058f, true},
  };
  for (const auto& c : cases) {
    const float hole = 2 * c.step + c.gap;
    const std::string warning =
        unevenSpacingWarning(imagesAt({0, c.step, 2 * c.step, hole, hole + c.step}));
    EXPECT_EQ(!warning.empty(), c.warns) << c.gap << " for " << c.step << ": " << warning;
  }
}

// A stack that moves as far along x as along z (a sheared one) is measured
// along z, as the reader takes its step: the warning names z positions.
TEST(SliceSpacing, AnEqualMoveAlongXAndZIsTakenAlongZ) {
  std::vector<pnt> images = imagesAt({0, 2, 4, 8, 10});
  for (pnt& image : images)
    image["ImagePositionX"].rFloat() = image["ImagePositionZ"].rFloat() - 100;
  EXPECT_EQ(unevenSpacingWarning(images),
            "warning: slice spacing varies in series 3 (2.0 mm expected, 4.0 mm between z = 4.0 "
            "and z = 8.0); distances along z are approximate");
}

// Jitter of a few hundredths of a millimetre is normal scanner output.
TEST(SliceSpacing, SmallJitterIsEven) {
  EXPECT_EQ(unevenSpacingWarning(imagesAt({0, 0.63f, 1.24f, 1.875f})), "");
}

TEST(SliceSpacing, ImagesWithoutPositionsAreNotChecked) {
  std::vector<pnt> images = imagesAt({0, 0, 0});
  images[1].erase("ImagePositionZ");
  EXPECT_EQ(unevenSpacingWarning(images), "");
}

} // namespace
