// The volume views on a real GL context: the slab in the 3D texture, the
// window/level of the slice view, the projections (maxp, minp, rend), the GL
// state drawVolume leaves behind, and a volume kept through failed reads.
// Pixels are read back from the back buffer before any swap. The viewport is
// 64 x 64 and the projection maps the view's local plane (+-R mm,
// R = sliceRadius) onto it, with Matt the identity, so that screen pixel p
// lies at world offset (p + 0.5) / 2 - 16.
#include "gl_harness.h"
#include "gpu_util.h"
#include "image_storage.h"
#include "texture.h"

#include "series_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kView = 64;
constexpr float kRadius = 16;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// 32 x 32 x 32 voxels of 1 mm around the origin: the point is the centre.
SeriesSpec cube(std::function<int(int, int, int)> value) {
  SeriesSpec spec;
  spec.width = spec.height = spec.count = 32;
  spec.rfov = 32;
  spec.thick = 1;
  spec.posX = spec.posY = spec.posZ = -16;
  spec.value = std::move(value);
  return spec;
}

class VolumeViewsTest : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(resizeWindow(kView, kView));
  }

  // Loads the series, then sets the view (a load makes a slice texture, and
  // with it resets the GL state).
  void load(ImageStorage& storage, const SeriesSpec& spec) {
    CapturedOutput quiet;
    ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
    storage.sliceRadius = kRadius;
    storage.slicedOn();
    glViewport(0, 0, kView, kView);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kRadius, kRadius, -kRadius, kRadius, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The slab in the 3D texture: its size and every texel.
  struct Slab {
    GLint width = 0, height = 0, depth = 0;
    std::vector<uint16_t> texels;
  };
  Slab readSlab() {
    Slab slab;
    glBindTexture(GL_TEXTURE_3D, ImageStorage::volumeTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &slab.width);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &slab.height);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &slab.depth);
    slab.texels.resize(size_t(slab.width) * size_t(slab.height) * size_t(slab.depth));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, slab.texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return slab;
  }

  // Grey (red channel, 0..1) of screen pixel (x, y).
  float grey(int x, int y) { return float(readPixels(x, y, 1, 1)[0]) / 255.0f; }
  float blue(int x, int y) { return float(readPixels(x, y, 1, 1)[2]) / 255.0f; }
};

// Runs first: no program has been chosen yet.
TEST_F(VolumeViewsTest, AModeOutsideTheListBeforeAnyOtherDrawsTheSliceView) {
  ImageStorage storage;
  load(storage, cube([](int, int, int) { return 500; }));
  storage.level = 0;
  storage.window = 1000;
  storage.drawVolume(kIdentity, unsigned(-1));
  EXPECT_NEAR(grey(32, 32), 1.0f, 2 / 255.0f); // (500 + 0.5) / 1000 + 0.5
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VolumeViewsTest, SlabLayersAroundTheSlice) {
  ImageStorage storage;
  SeriesSpec spec = cube([](int x, int, int s) { return x + s; });
  spec.count = 60;
  spec.thick = 1.25f;
  load(storage, spec);
  storage.sliceRadius = 10;
  const struct { int slice, first, depth; } cases[] = {{20, 12, 16}, {0, -1, 9}, {59, 51, 10}};
  for (const auto& c : cases) {
    storage.moveSlice(c.slice - storage.slice);
    ASSERT_EQ(storage.slice, c.slice);
    EXPECT_EQ(storage.slabFirst, c.first);
    EXPECT_EQ(storage.slabDepth, c.depth);

    const Slab slab = readSlab();
    ASSERT_EQ(slab.width, 32);
    ASSERT_EQ(slab.height, 32);
    EXPECT_EQ(slab.depth, c.depth);
    for (int layer = 0; layer < slab.depth; ++layer) {
      const int k = c.first + layer;
      const bool inside = k >= 0 && k < 60;
      for (int x : {0, 31})
        ASSERT_EQ(slab.texels[size_t(layer * 32 * 32 + 5 * 32 + x)],
                  inside ? uint16_t(x + k + 32768) : uint16_t(0x8000))
            << "slice " << c.slice << " layer " << layer;
    }
  }
  storage.sliceRadius = 0.5f;
  storage.moveSlice(0);
  EXPECT_EQ(storage.slabDepth, 1);
}

TEST_F(VolumeViewsTest, AxialViewShowsWindowAndLevel) {
  ImageStorage storage;
  load(storage, cube([](int x, int, int) { return 10 * x; }));
  storage.window = 1000;
  storage.level = 150;
  storage.drawVolume(kIdentity, 0);
  for (int px = 2; px < kView - 2; px += 3) {
    // Linear filtering between voxel centres: value 10 (u - 0.5) at column u.
    const float u = (px + 0.5f) / 2.0f;
    const float v = 10.0f * std::clamp(u - 0.5f, 0.0f, 31.0f);
    const float expected = std::clamp((v - 150 + 0.5f) / 1000 + 0.5f, 0.0f, 1.0f);
    for (int py : {5, 32, 60})
      EXPECT_NEAR(grey(px, py), expected, 2 / 255.0f) << px << " " << py;
  }
}

TEST_F(VolumeViewsTest, ProjectionsOfABlobAtThePoint) {
  ImageStorage storage;
  load(storage, cube([](int x, int y, int s) {
         const float dx = x + 0.5f - 16, dy = y + 0.5f - 16, dz = s + 0.5f - 16;
         return dx * dx + dy * dy + dz * dz < 4.0f ? 1000 : 0;
       }));
  storage.window = 1000;
  storage.level = 500;
  storage.drawVolume(kIdentity, 1); // the slice disc through the blob
  const float slice = grey(32, 32);
  storage.drawVolume(kIdentity, 2);
  EXPECT_GT(grey(32, 32), 0.9f);
  EXPECT_GE(grey(32, 32), slice);
  EXPECT_LT(grey(32, 12), 0.05f); // rays that miss the blob
  storage.drawVolume(kIdentity, 3);
  EXPECT_LT(grey(32, 32), 0.05f); // the background around the blob is darker
}

TEST_F(VolumeViewsTest, IsoCountShowsTwoCrossingsThroughABall) {
  ImageStorage storage;
  load(storage, cube([](int x, int y, int s) {
         const float dx = x + 0.5f - 16, dy = y + 0.5f - 16, dz = s + 0.5f - 16;
         return dx * dx + dy * dy + dz * dz < 64.0f ? 1000 : 0; // radius R / 2
       }));
  storage.window = 1000;
  storage.level = 500;
  storage.drawVolume(kIdentity, 4);
  EXPECT_NEAR(grey(32, 32), 0.2f, 2 / 255.0f);
  EXPECT_NEAR(blue(32, 32), 0.2f, 2 / 255.0f);
  // 12 mm from the centre the ray misses the ball: what was drawn before shows.
  EXPECT_NEAR(grey(56, 32), 0.0f, 2 / 255.0f);
  EXPECT_NEAR(blue(56, 32), 1.0f, 2 / 255.0f);
}

TEST_F(VolumeViewsTest, EveryModeFindsItsUniformsAndRestoresTheState) {
  ImageStorage storage;
  load(storage, cube([](int x, int y, int s) { return x + y + s; }));
  for (unsigned mode = 0; mode <= 4; ++mode) {
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    ::testing::internal::CaptureStdout();
    storage.drawVolume(kIdentity, mode);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("No such uniform named"), std::string::npos) << mode << out;
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << mode;
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL)) << mode;
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << mode;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_3D)) << mode;
    GLint unit = 0, program = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(unit, GL_TEXTURE0) << mode;
    EXPECT_EQ(program, 0) << mode;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << mode;
  }
}

// Reads that fail after a good one (a bad image in the series; a header and an
// end record without images) keep the loaded volume with its slice texture and
// its slab: the slice view and every sphere view still show it.
TEST_F(VolumeViewsTest, FailedReadsKeepTheVolumeAndItsTextures) {
  ImageStorage storage;
  // Two bands of columns: -300 left of column 16, 300 from it on.
  load(storage, cube([](int x, int, int) { return x < 16 ? -300 : 300; }));
  storage.window = 1000;
  storage.level = 0;
  const float dark = (-300 + 0.5f) / 1000 + 0.5f, bright = (300 + 0.5f) / 1000 + 0.5f;
  const TextureSet* sliceTexture = storage.sliceTexture.get();
  ASSERT_NE(sliceTexture, nullptr);
  const unsigned volumeTexture = ImageStorage::volumeTexture;
  const Slab slab = readSlab();
  ASSERT_EQ(slab.width, 32);

  SeriesSpec bigger = cube([](int, int, int) { return 0; });
  bigger.width = bigger.height = 64;
  bigger.count = 80;
  std::vector<pnt> records = seriesRecords(bigger);
  records.erase(records.end() - 2); // the last image is missing
  records[10]["data"].rCa() = cArray(tUshort, 63, 64, 1);
  {
    CapturedOutput captured;
    EXPECT_EQ(feed(storage, records), "image data is not dataX x dataY 16-bit samples");
    EXPECT_EQ(feed(storage, {makeHeader(bigger), makeEnd()}), "No images Error");
    EXPECT_EQ(captured.err.str(), "Image Read Error");
  }
  ASSERT_EQ(storage.sliceTexture.get(), sliceTexture);
  EXPECT_EQ(storage.sliceTexture->width, 32);
  EXPECT_EQ(ImageStorage::volumeTexture, volumeTexture);
  const Slab kept = readSlab();
  EXPECT_EQ(kept.width, slab.width);
  EXPECT_EQ(kept.height, slab.height);
  EXPECT_EQ(kept.depth, slab.depth);
  EXPECT_TRUE(kept.texels == slab.texels);

  // The axial disc at the point, column u at screen pixel 2u.
  storage.drawVolume(kIdentity, 0);
  for (int py : {20, 32, 44}) {
    EXPECT_NEAR(grey(16, py), dark, 2 / 255.0f) << py;
    EXPECT_NEAR(grey(48, py), bright, 2 / 255.0f) << py;
  }
  // The slice view fills the window: image column u at window pixel 2u.
  storage.viewWidth = storage.viewHeight = kView;
  glClear(GL_COLOR_BUFFER_BIT);
  storage.drawSlice2D({});
  for (int py : {2, 32, 61}) {
    EXPECT_NEAR(grey(8, py), dark, 2 / 255.0f) << py;
    EXPECT_NEAR(grey(56, py), bright, 2 / 255.0f) << py;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  storage.setPoint({100, 100, 100});
  EXPECT_EQ(storage.slice, 31);
  storage.drawSlice2D({});
  for (unsigned mode = 0; mode <= 4; ++mode)
    storage.drawVolume(kIdentity, mode);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  storage.slicedOff();
  ImageStorage empty; // nothing loaded: the views draw nothing
  empty.uploadSlab();
  empty.drawVolume(kIdentity, 2);
  empty.viewWidth = empty.viewHeight = kView;
  empty.drawSlice2D({});
}

} // namespace
