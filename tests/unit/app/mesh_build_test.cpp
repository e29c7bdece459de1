// The arithmetic of the mesh build: the retry step of a result that is too
// large, the slab the build meshes, and the zoom that fits the scene.
#include "mesh_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MeshBuild, ReductionFactorGrowsWithTheExcess) {
  struct Case {
    uint64_t size;
    int factor;
    int next;
  };
  const Case cases[] = {
      {450000000, 1, 4},         // three times the limit, then every fourth slice
      {kMaxMeshBytes + 1, 1, 2}, // one byte over
      {200000000, 2, 3},         // the product counts: 400 MB of slices at step 2
      {kMaxMeshBytes * 1000, 3, 3001},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nextReductionFactor(c.size, c.factor), c.next) << c.size << " x " << c.factor;
}

TEST(MeshBuild, HalfRangeIsTheSlabOrTheWholeSeries) {
  EXPECT_EQ(marchHalfRangeFor(false, 9, 108), 108);
  EXPECT_EQ(marchHalfRangeFor(true, 9, 108), 4);
  EXPECT_EQ(marchHalfRangeFor(true, -9, 108), 4);
  EXPECT_EQ(marchHalfRangeFor(true, 1, 108), 1); // half of 1 is 0: at least one
  EXPECT_EQ(marchHalfRangeFor(true, 0, 108), 1);
}

TEST(MeshBuild, ZoomFitsTheLargestExtentAndKeepsItWhenEmpty) {
  EXPECT_FLOAT_EQ(fittingZoom(1, 7), 500);
  EXPECT_FLOAT_EQ(fittingZoom(245, 7), 500.0f / 245);
  EXPECT_FLOAT_EQ(fittingZoom(0, 7), 7);
  EXPECT_FLOAT_EQ(fittingZoom(-3, 7), 7);
  EXPECT_FLOAT_EQ(fittingZoom(std::numeric_limits<float>::quiet_NaN(), 7), 7);
}
