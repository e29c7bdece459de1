// The slice view on a real GL context: window and level against the formula,
// the square at the right edge with row 0 at the top, the KNN program against
// a reference computed here, the noise view, the wavelet samples on screen,
// the markers of the slice, and the GL state drawSlice2D leaves behind.
// Pixels are read back from the back buffer before any swap.
// The uniform read-back calls come straight from the GL library.
#define GL_GLEXT_PROTOTYPES 1
#include "gl_harness.h"
#include "gpu_util.h"
#include "image_storage.h"

#include "series_fixture.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A 64 x 64 image in a 96 x 64 window: the view square spans window columns
// 32 to 95 and shows image pixel (x, y) at window pixel (32 + x, 63 - y).
constexpr int kImage = 64, kOffset = 32;

SeriesSpec series(std::function<int(int, int, int)> value) {
  SeriesSpec spec;
  spec.width = spec.height = kImage;
  spec.count = 4;
  spec.rfov = kImage; // 1 mm pixels; world (x, y, z) = (column, row, slice)
  spec.thick = 1;
  spec.posX = spec.posY = spec.posZ = 0;
  spec.value = std::move(value);
  return spec;
}

// The grey the view shows for pixel value v: (v - level + 0.5) / window + 0.5.
float expectedGrey(double v, int window, int level) {
  const double scale = window != 0 ? 65535.0 / window : 65535.0;
  const double texel = (v + 32768.0) / 65535.0, levelU = level / 65535.0 + 0.5;
  return float(std::clamp((texel - levelU) * scale + 0.5, 0.0, 1.0));
}

class SliceViewTest : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    setWindow(kOffset + kImage, kImage);
  }

  void setWindow(int w, int h) {
    ASSERT_TRUE(resizeWindow(w, h));
    windowWidth = w;
    windowHeight = h;
  }

  // Loads the series (which resets the GL state), then clears to blue.
  void load(ImageStorage& storage, const SeriesSpec& spec) {
    {
      CapturedOutput quiet;
      ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
    }
    storage.viewWidth = windowWidth;
    storage.viewHeight = windowHeight;
    storage.slice = 1;
    glViewport(0, 0, windowWidth, windowHeight);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // RGB (0..1) of window pixel (x, y), y from the bottom.
  std::array<float, 3> rgb(int x, int y) {
    const std::vector<unsigned char> p = readPixels(x, y, 1, 1);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }
  // Grey of the window pixel showing image pixel (x, y) in the 96 x 64 window.
  float greyOfImagePixel(int x, int y) { return rgb(kOffset + x, kImage - 1 - y)[0]; }

  int windowWidth = 0, windowHeight = 0;
  const std::vector<gui::vec3> noMarkers;
};

TEST_F(SliceViewTest, WindowAndLevelFollowTheFormula) {
  ImageStorage storage;
  const int bands[4] = {-1000, -100, 0, 350}; // four bands of 16 columns
  load(storage, series([&](int x, int, int) { return bands[x / 16]; }));
  const struct { int window, level; } cases[] = {{1000, 0}, {400, 100}, {2000, -450}, {0, -50}};
  for (const auto& c : cases) {
    storage.window = c.window;
    storage.level = c.level;
    storage.drawSlice2D(noMarkers);
    for (int b = 0; b < 4; ++b)
      EXPECT_NEAR(greyOfImagePixel(16 * b + 8, 20), expectedGrey(bands[b], c.window, c.level),
                  1.5 / 255)
          << "window " << c.window << " level " << c.level << " value " << bands[b];
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SliceViewTest, SquareAtTheRightEdgeWithRowZeroAtTheTop) {
  ImageStorage storage;
  // Slice 1: rows above 16 bright, the rest dark; other slices mid-grey.
  load(storage, series([](int, int y, int s) { return s != 1 ? 0 : y < 16 ? 1000 : -1000; }));
  storage.window = 1000;
  storage.level = 0;
  storage.drawSlice2D(noMarkers);
  EXPECT_NEAR(rgb(kOffset + 10, kImage - 1 - 4)[0], 1.0f, 1 / 255.0f);  // row 4
  EXPECT_NEAR(rgb(kOffset + 10, kImage - 1 - 40)[0], 0.0f, 1 / 255.0f); // row 40
  // Left of the square the window keeps its clear colour.
  for (int x : {0, 15, kOffset - 1})
    EXPECT_EQ(rgb(x, 10), (std::array<float, 3>{0, 0, 1})) << x;
}

TEST_F(SliceViewTest, LeavesTheGlStateAsDocumented) {
  ImageStorage storage;
  load(storage, series([](int x, int, int) { return x; }));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-3, 5, -7, 11, -13, 17);
  float projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glColor3f(0.25f, 0.5f, 0.75f);

  storage.setPoint({20.5f, 20.5f, 1.5f});
  storage.drawSlice2D({{20.5f, 20.5f, 1.5f}, {40.5f, 10.5f, 1.5f}});

  GLint mode = 0, viewport[4] = {}, program = -1, unit = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
  float matrix[16];
  glGetFloatv(GL_PROJECTION_MATRIX, matrix);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(matrix[i], projection[i]) << i;
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
            (std::vector<GLint>{kOffset, 0, kImage, kImage}));
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
  // The markers' plain colours leave the caller's state alone.
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  float colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[1], 0.5f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A GL error pending when the program is bound is thrown; the projection
// pushed before is popped all the same, frame after frame.
TEST_F(SliceViewTest, APendingGlErrorIsThrownAndTheProjectionStackKept) {
  ImageStorage storage;
  load(storage, series([](int, int, int) { return 0; }));
  GLint depthBefore = 0, depthAfter = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthBefore);
  for (int frame = 0; frame < 3; ++frame) {
    glEnable(GL_INVALID_ENUM); // not a capability: GL_INVALID_ENUM pending
    CapturedOutput quiet;
    EXPECT_NE(thrownText([&] { storage.drawSlice2D(noMarkers); }), "") << frame;
  }
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthAfter);
  EXPECT_EQ(depthAfter, depthBefore);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  storage.drawSlice2D(noMarkers); // and the next frame draws
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SliceViewTest, DrawsNothingAndKeepsTheStateWithoutAView) {
  const struct {
    const char* what;
    bool viewImage;
    int viewWidth, viewHeight;
    bool loaded;
  } cases[] = {{"viewImage off", false, 96, 64, true},
               {"no view height", true, 96, 0, true},
               {"no view width", true, 0, 64, true},
               {"nothing loaded", true, 96, 64, false}};
  for (const auto& c : cases) {
    ImageStorage storage;
    if (c.loaded)
      load(storage, series([](int, int, int) { return 1000; }));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(1, 2, 3, 4);
    glMatrixMode(GL_MODELVIEW);
    storage.viewImage = c.viewImage;
    storage.viewWidth = c.viewWidth;
    storage.viewHeight = c.viewHeight;
    storage.drawSlice2D({{5, 5, 1}});
    GLint mode = 0, viewport[4] = {};
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(mode, GL_MODELVIEW) << c.what;
    EXPECT_EQ(viewport[0], 1) << c.what;
    EXPECT_EQ(viewport[3], 4) << c.what;
    glViewport(0, 0, windowWidth, windowHeight);
    EXPECT_EQ(rgb(kOffset + 20, 20), (std::array<float, 3>{0, 0, 1})) << c.what;
  }
}

// The KNN filter of the shader, computed here in double precision from the
// normalised texels, for interior pixels (the window stays inside the image).
double knnReference(const std::function<int(int, int)>& value, int x, int y, int r, double noise,
                    double weightThreshold, double lerpThreshold, bool image, double levelU) {
  auto texel = [&](int i, int j) { return (value(i, j) + 32768.0) / 65535.0; };
  const double inverseArea = 1.0 / ((2 * r + 1) * (2 * r + 1));
  const double clr00 = texel(x, y);
  double clr = 0, sumWeights = 0, count = 0;
  for (int i = -r; i <= r; ++i)
    for (int j = -r; j <= r; ++j) {
      // Texture offset (i, j) runs right and up the texture: image row y - j.
      const double c = texel(x + i, y - j);
      const double w = std::exp(-(std::fabs(clr00 - c) * noise + (i * i + j * j) * inverseArea));
      clr += c * w;
      sumWeights += w;
      if (w > weightThreshold)
        count += inverseArea;
    }
  clr /= sumWeights;
  const double flag = count >= lerpThreshold ? 1 : 0;
  const double lerpQ = 0.2 * flag + 0.8 * (1 - flag);
  const double clrN = clr * (1 - lerpQ) + clr00 * lerpQ;
  return image ? clrN : clr00 - clrN + levelU;
}

TEST_F(SliceViewTest, KnnProgramMatchesTheFilterOnASyntheticSlice) {
  // A step edge across a flat background with a fine noise pattern.
  const std::function<int(int, int)> value = [](int x, int y) {
    return (x < 32 ? 0 : 150) + ((x * 7 + y * 13) % 5 - 2) * 3 + (x == 20 && y == 40 ? 60 : 0);
  };
  ImageStorage storage;
  load(storage, series([&](int x, int y, int) { return value(x, y); }));
  storage.denoiseKNN = true;
  storage.window = 300;
  storage.level = 75;
  const double levelU = 75 / 65535.0 + 0.5, scale = 65535.0 / 300;
  for (bool noise : {false, true}) {
    storage.showNoise = noise;
    storage.drawSlice2D(noMarkers);
    const std::vector<unsigned char> pixels = readPixels(kOffset, 0, kImage, kImage);
    int mismatches = 0;
    double largest = 0;
    for (int y = 4; y < kImage - 4; ++y)
      for (int x = 4; x < kImage - 4; ++x) {
        const double p = knnReference(value, x, y, 3, 2059.0, 0.245, 0.761, !noise, levelU);
        const double grey = std::clamp((p - levelU) * scale + 0.5, 0.0, 1.0);
        const double shown = pixels[size_t(((kImage - 1 - y) * kImage + x) * 4)] / 255.0;
        largest = std::max(largest, std::fabs(shown - grey));
        if (std::fabs(shown - grey) > 2.5 / 255)
          ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << "showNoise " << noise << ", largest difference " << largest;
  }
}

TEST_F(SliceViewTest, NoiseViewOfAFlatRegionIsMidGrey) {
  ImageStorage storage;
  load(storage, series([](int x, int y, int) { return x < 32 ? 100 : (x * 31 + y * 17) % 41; }));
  storage.denoiseKNN = true;
  storage.showNoise = true;
  storage.window = 50;
  storage.level = 0;
  storage.drawSlice2D(noMarkers);
  EXPECT_NEAR(greyOfImagePixel(12, 30), 0.5f, 1 / 255.0f);
  // The noisy half shows what the filter removed somewhere.
  bool removed = false;
  for (int x = 40; x < 60 && !removed; ++x)
    removed = std::fabs(greyOfImagePixel(x, 30) - 0.5f) > 3 / 255.0f;
  EXPECT_TRUE(removed);
}

TEST_F(SliceViewTest, KnnUniformsFollowTheParameters) {
  ImageStorage storage;
  load(storage, series([](int, int, int) { return 0; }));
  storage.denoiseKNN = true;
  storage.window = 0;
  storage.level = -450;
  storage.drawSlice2D(noMarkers);
  gpuProgram* knn = ImageStorage::knnProgram;
  auto uniform = [&](const char* name) {
    float v = -1;
    glGetUniformfv(GLuint(knn->program), knn->getUniformLocation(name), &v);
    return v;
  };
  EXPECT_FLOAT_EQ(uniform("INV_KNN_WINDOW_AREA"), 1.0f / 49.0f);
  EXPECT_FLOAT_EQ(uniform("Noise"), 1.0f / (1.0f / 2059.0f));
  EXPECT_FLOAT_EQ(uniform("lerpC"), 0.2f);
  EXPECT_FLOAT_EQ(uniform("KNN_WEIGHT_THRESHOLD"), 0.245f);
  EXPECT_FLOAT_EQ(uniform("KNN_LERP_THRESHOLD"), 0.761f);
  EXPECT_FLOAT_EQ(uniform("bImage"), 1.0f);
  EXPECT_FLOAT_EQ(uniform("scale"), 65535.0f);
  EXPECT_FLOAT_EQ(uniform("level"), -450.0f / 65535.0f + 0.5f);
  EXPECT_FLOAT_EQ(uniform("imageS"), 1.0f);
  EXPECT_FLOAT_EQ(uniform("imageH"), 64.0f);
  EXPECT_FLOAT_EQ(uniform("offset"), 32.0f);
  GLint radius = -1;
  glGetUniformiv(GLuint(knn->program), knn->getUniformLocation("knn_window_radius"), &radius);
  EXPECT_EQ(radius, 3);

  // Kernels beyond the panel's range are bounded to 0..8 (17 x 17 samples).
  const struct { int kernel, radius; } kernels[] = {{100, 8}, {-3, 0}, {5, 5}};
  for (const auto& k : kernels) {
    storage.knnKernel = k.kernel;
    storage.drawSlice2D(noMarkers);
    glGetUniformiv(GLuint(knn->program), knn->getUniformLocation("knn_window_radius"), &radius);
    EXPECT_EQ(radius, k.radius) << k.kernel;
    const float side = float(2 * k.radius + 1);
    EXPECT_FLOAT_EQ(uniform("INV_KNN_WINDOW_AREA"), 1.0f / (side * side)) << k.kernel;
  }
}

// A KNN noise level of 0 counts no grey difference as noise: the view shows
// the image itself.
TEST_F(SliceViewTest, KnnWithNoNoiseLevelShowsTheImage) {
  ImageStorage storage;
  load(storage, series([](int x, int y, int) { return (x * 31 + y * 17) % 41 - 20; }));
  storage.denoiseKNN = true;
  storage.knnNoise = 0;
  storage.window = 100;
  storage.level = 0;
  storage.drawSlice2D(noMarkers);
  for (int x : {10, 11, 12, 30})
    EXPECT_NEAR(greyOfImagePixel(x, 20), expectedGrey((x * 31 + 20 * 17) % 41 - 20, 100, 0),
                1.5 / 255)
        << x;
}

TEST_F(SliceViewTest, WaveletSamplesAreWhatTheViewShows) {
  ImageStorage storage;
  load(storage, series([](int x, int y, int) {
         const int hash = (x * 37 + y * 91) % 11;
         return (x < 32 ? -200 : 200) + (hash == 0 ? 12 : hash == 5 ? 1 : 0);
       }));
  storage.denoiseWLT = true;
  storage.wltNoise = 2000;
  storage.window = 40;
  storage.level = 200;
  storage.drawSlice2D(noMarkers);
  const std::vector<unsigned char> pixels = readPixels(kOffset, 0, kImage, kImage);
  int differs = 0;
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x) {
      const size_t i = size_t(y * kImage + x);
      const float shown = pixels[size_t(((kImage - 1 - y) * kImage + x) * 4)] / 255.0f;
      ASSERT_NEAR(shown, expectedGrey(storage.denoisedSlice[i] - 32768.0, 40, 200), 1.5 / 255)
          << x << ", " << y;
      differs += storage.denoisedSlice[i] != storage.sliceData(1)[i];
    }
  EXPECT_GT(differs, 0);
}

// Images that are not square, one of an odd width (rows of 126 bytes, not
// padded), in a 288 x 256 window: the square shows 64 x 64 image pixels from
// column 0 at 4 x 4 window pixels each, and a marker sits on its pixel.
TEST_F(SliceViewTest, NonSquareImagesAndOddWidths) {
  setWindow(32 + 256, 256);
  for (int width : {63, 80, 47}) {
    ImageStorage storage;
    SeriesSpec spec = series([](int x, int, int) { return 15 * x - 450; });
    spec.width = width;
    spec.rfov = float(width); // 1 mm pixels
    load(storage, spec);
    storage.window = 1000;
    storage.level = 0;
    storage.drawSlice2D({{30.5f, 20.5f, 1.5f}});
    for (int y : {5, 40, 60}) // image rows, at image column 10
      EXPECT_NEAR(rgb(32 + 4 * 10 + 2, 256 - 4 * y - 2)[0],
                  expectedGrey(15 * 10.125 - 450, 1000, 0), 1.5 / 255)
          << "width " << width << " row " << y;
    // The green cube of the marker around corner (30, 20) of its pixel.
    const std::vector<unsigned char> pixels = readPixels(0, 0, 288, 256);
    int green = 0, stray = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 288; ++x) {
        const unsigned char* p = &pixels[size_t((y * 288 + x) * 4)];
        if (p[1] > 128 && p[0] < 64) {
          ++green;
          stray += std::abs(x - (32 + 4 * 30)) > 6 || std::abs(y - (256 - 4 * 20)) > 6;
        }
      }
    EXPECT_GT(green, 8) << "width " << width;
    EXPECT_EQ(stray, 0) << "width " << width;
  }
}

// The green cube of a marker keeps its edge of 0.06 half view sides (3 % of
// the square's side) on images of every height and aspect, and the red ring
// its radius of sliceRadius pixels: image pixel corner (c, r) lies at window
// (32 + c * f, square - r * f), f = square / image height.
TEST_F(SliceViewTest, MarkerShapesAtEveryImageSize) {
  const struct {
    int width, height, square;
  } cases[] = {{64, 64, 256}, {256, 256, 256}, {512, 512, 512}, {384, 256, 256}, {200, 320, 320}};
  for (const auto& c : cases) {
    const int windowWidth = c.square + 32;
    setWindow(windowWidth, c.square);
    ImageStorage storage;
    SeriesSpec spec = series([](int, int, int) { return -1000; }); // black image
    spec.width = c.width;
    spec.height = c.height;
    spec.rfov = float(c.width); // 1 mm pixels: world (x, y, z) = (column, row, slice)
    load(storage, spec);
    storage.window = 100;
    storage.level = 0;
    storage.sliceRadius = c.height / 8.0f;
    const int side = std::min(c.width, c.height); // columns and rows shown in the square
    const int cubeC = side * 3 / 4, cubeR = side / 4;
    const int ringC = side / 4, ringR = side * 5 / 8;
    storage.setPoint({ringC + 0.5f, ringR + 0.5f, 1.5f});
    ASSERT_EQ(storage.slice, 1);
    storage.drawSlice2D({{ringC + 0.5f, ringR + 0.5f, 1.5f}, {cubeC + 0.5f, cubeR + 0.5f, 1.5f}});

    const double f = double(c.square) / c.height;
    const double cubeX = 32 + cubeC * f, cubeY = c.square - cubeR * f;
    const double ringX = 32 + ringC * f, ringY = c.square - ringR * f;
    const double halfEdge = 0.015 * c.square, ring = storage.sliceRadius * f;
    const std::vector<unsigned char> pixels = readPixels(0, 0, windowWidth, c.square);
    int green = 0, strayGreen = 0, red = 0, strayRed = 0;
    for (int y = 0; y < c.square; ++y)
      for (int x = 0; x < windowWidth; ++x) {
        const unsigned char* p = &pixels[size_t((y * windowWidth + x) * 4)];
        if (p[1] > 128 && p[0] < 64) {
          ++green;
          strayGreen +=
              std::max(std::fabs(x + 0.5 - cubeX), std::fabs(y + 0.5 - cubeY)) > halfEdge + 2;
        } else if (p[0] > 128 && p[1] < 64) {
          ++red;
          strayRed += std::fabs(std::hypot(x + 0.5 - ringX, y + 0.5 - ringY) - ring) > 3;
        }
      }
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    // Most of the outline of a square of side 2 * halfEdge; the thin ring
    // leaves gaps.
    EXPECT_GT(green, int(6 * halfEdge)) << size;
    EXPECT_EQ(strayGreen, 0) << size;
    EXPECT_GT(red, int(ring)) << size;
    EXPECT_EQ(strayRed, 0) << size;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << size;
  }
}

// Markers in a 576 x 512 window: each image pixel is 8 x 8 window pixels, and
// image pixel corner (c, r) lies at window (64 + 8c, 512 - 8r).
TEST_F(SliceViewTest, MarkersOfTheSliceOnly) {
  setWindow(576, 512);
  ImageStorage storage;
  load(storage, series([](int, int, int) { return -1000; })); // black image
  storage.window = 100;
  storage.level = 0;
  storage.sliceRadius = 10; // a ring of 10 image pixels, 80 window pixels
  storage.setPoint({20.5f, 30.5f, 2.5f});
  ASSERT_EQ(storage.slice, 2);
  const std::vector<gui::vec3> markers = {
      {20.5f, 30.5f, 2.5f}, // the current pixel: red ring
      {48.5f, 16.5f, 2.5f}, // same slice: green cube
      {10.5f, 50.5f, 1.5f}, // another slice: nothing
  };
  storage.drawSlice2D(markers);
  const std::vector<unsigned char> pixels = readPixels(0, 0, 576, 512);
  int red = 0, green = 0, strayRed = 0, strayGreen = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 576; ++x) {
      const unsigned char* p = &pixels[size_t((y * 576 + x) * 4)];
      if (p[0] > 128 && p[1] < 64) {
        ++red;
        const double d = std::hypot(x + 0.5 - (64 + 8 * 20), y + 0.5 - (512 - 8 * 30));
        strayRed += d < 76 || d > 84;
      } else if (p[1] > 128 && p[0] < 64) {
        ++green;
        strayGreen += std::abs(x - (64 + 8 * 48)) > 10 || std::abs(y - (512 - 8 * 16)) > 10;
      }
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(strayRed, 0);
  EXPECT_GT(green, 8);
  EXPECT_EQ(strayGreen, 0);

  // Moved to another slice, the same markers draw only the one of that slice,
  // a cube, since the current pixel's marker is now elsewhere.
  storage.slice = 1;
  glClear(GL_COLOR_BUFFER_BIT);
  storage.drawSlice2D(markers);
  const std::vector<unsigned char> after = readPixels(0, 0, 576, 512);
  int greenNearThird = 0, redAfter = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 576; ++x) {
      const unsigned char* p = &after[size_t((y * 576 + x) * 4)];
      redAfter += p[0] > 128 && p[1] < 64;
      greenNearThird += p[1] > 128 && p[0] < 64 && std::abs(x - (64 + 8 * 10)) <= 10 &&
                        std::abs(y - (512 - 8 * 50)) <= 10;
    }
  EXPECT_EQ(redAfter, 0);
  EXPECT_GT(greenNearThird, 8);
}

} // namespace
