// Recording, staging and volume geometry of ImageStorage, without GL.
#include "series_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A NaN position field stands for a header without that position; the same value also serves as a
// non-finite number that must be refused.
const float kMissing = std::numeric_limits<float>::quiet_NaN();
// These texts are compared exactly against what the storage throws.
const char* const kStepError = "slice step in the header is zero or not a finite number";
const char* const kPositionError = "slice position in the header is not a finite number";
const char* const kDataError = "image data is not dataX x dataY 16-bit samples";

// With rfov 256 over 512 pixels each pixel is 0.5 mm; thick -2 makes slices step down 2 mm from z
// 40; entries 0 gives a header without an entry count.
SeriesSpec bigSeries() {
  SeriesSpec spec;
  spec.width = spec.height = 512;
  spec.count = 12;
  spec.rfov = 256;
  spec.thick = -2;
  spec.posX = -128;
  spec.posY = -130;
  spec.posZ = 40;
  spec.entries = 0;
  return spec;
}

TEST(ImageStorage, EndRecordCommitsMatrixBoxAndPoint) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(bigSeries())), "");

  // Worked numbers: the centre is position plus half of count times step (x -128+0.5*512/2 = 0, y
  // -130+128 = -2, z 40-2*12/2 = 28), and the extent is step times count minus one (0.5*511 =
  // 255.5, 2*11 = 22). The pixel, slice and half range start at the middle: 512/2 = 256, 12/2 = 6.
  EXPECT_EQ(captured.out.str(), "II\nread 12 images OK\n");
  const volume::Mat4& m = storage.pixelToWorld;
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[5], 0.5f);
  EXPECT_FLOAT_EQ(m[10], -2.0f);
  EXPECT_FLOAT_EQ(m[12], -128.0f);
  EXPECT_FLOAT_EQ(m[13], -130.0f);
  EXPECT_FLOAT_EQ(m[14], 40.0f);
  const float expectedCenter[3] = {0, -2, 28}, expectedExtent[3] = {255.5f, 255.5f, 22};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(storage.center[i], expectedCenter[i]) << i;
    EXPECT_FLOAT_EQ(storage.extent[i], expectedExtent[i]) << i;
    EXPECT_FLOAT_EQ(storage.point[i], expectedCenter[i]) << i;
  }
  EXPECT_EQ(storage.pixelX, 256);
  EXPECT_EQ(storage.pixelY, 256);
  EXPECT_EQ(storage.slice, 6);
  EXPECT_EQ(storage.marchHalfRange, 6);
  EXPECT_EQ(storage.imageCount(), 12);
  EXPECT_EQ(storage.width, 512);
  EXPECT_EQ(storage.height, 512);
}

// Z is read first, then X, then Y, and reading stops at the first absent value; whatever was not
// read falls back to -128 for X and Y and 0 for Z.
TEST(ImageStorage, PositionsAreReadZThenXThenYUpToTheFirstMissing) {
  struct Case {
    float x, y, z;
    float expected[3];
  } cases[] = {
      {-128, -130, kMissing, {-128, -128, 0}}, // no Z: X and Y are never read
      {kMissing, -130, 40, {-128, -128, 40}},  // no X: Y is never read
      {-100, kMissing, 40, {-100, -128, 40}},
  };
  for (const Case& c : cases) {
    SeriesSpec spec = bigSeries();
    spec.posX = c.x;
    spec.posY = c.y;
    spec.posZ = c.z;
    ImageStorage storage;
    CapturedOutput captured;
    ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
    EXPECT_FLOAT_EQ(storage.pixelToWorld[12], c.expected[0]);
    EXPECT_FLOAT_EQ(storage.pixelToWorld[13], c.expected[1]);
    EXPECT_FLOAT_EQ(storage.pixelToWorld[14], c.expected[2]);
  }
}

// The defaults are an 8-pixel-wide series of 4 images; a header followed directly by an end record
// throws and leaves the header, matrix, width and count of the earlier volume.
TEST(ImageStorage, EndWithoutImagesKeepsTheLoadedVolume) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec first;
  ASSERT_EQ(feed(storage, seriesRecords(first)), "");
  const pnt oldHeader = storage.header;
  const volume::Mat4 oldMatrix = storage.pixelToWorld;

  SeriesSpec other;
  other.width = 16;
  other.thick = 5;
  EXPECT_EQ(feed(storage, {makeHeader(other), makeEnd()}), "No images Error");
  EXPECT_NE(captured.err.str().find("Image Read Error"), std::string::npos);
  EXPECT_EQ(storage.header.value(), oldHeader.value());
  EXPECT_EQ(storage.pixelToWorld, oldMatrix);
  EXPECT_EQ(storage.width, 8);
  EXPECT_EQ(storage.imageCount(), 4);
}

// A read that fails in the middle (a bad image, a bad header) never replaces
// part of the loaded volume: everything stays usable and consistent.
TEST(ImageStorage, FailedReadLeavesThePreviousVolumeWhole) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec first;
  first.count = 40;
  ASSERT_EQ(feed(storage, seriesRecords(first)), "");
  // moveSlice clamps 100 to the last of the 40 slices.
  storage.moveSlice(100);
  ASSERT_EQ(storage.slice, 39);
  const volume::Vec3 oldPoint = storage.point;

  SeriesSpec second;
  second.width = second.height = 16;
  second.count = 6;
  std::vector<pnt> records = seriesRecords(second);
  cArray wrong(tUshort, 15, 16, 1);
  records[4]["data"].rCa() = wrong; // image 3 of 6 has the wrong size
  EXPECT_EQ(feed(storage, records), kDataError);

  EXPECT_EQ(storage.imageCount(), 40);
  EXPECT_EQ(storage.width, 8);
  EXPECT_EQ(storage.height, 8);
  EXPECT_EQ(storage.slice, 39);
  EXPECT_EQ(storage.point, oldPoint);
  // Stored samples are the signed phantom value plus 32768: slice 39, pixel 0 gives 100*39 = 3900.
  EXPECT_EQ(storage.sliceData(39)[0], uint16_t(3900 + 32768));
  // The old 40-slice volume must still be in force, so the far point clamps to slice 39 and not to
  // the 6-slice series that was refused.
  storage.setPoint({100, 100, 1000}); // would index past the images if half-replaced
  EXPECT_EQ(storage.slice, 39);
  // Must run over the old images without reading past them.
  storage.calcRoiStats();

  // The next complete read is taken as a whole.
  ASSERT_EQ(feed(storage, seriesRecords(second)), "");
  EXPECT_EQ(storage.imageCount(), 6);
  EXPECT_EQ(storage.width, 16);
}

// Sent one record per call, with 1 header, 6 images and 1 end; once image 3 is refused, image 4
// has no header and the end record finds no images.
TEST(ImageStorage, RecordsAfterARefusedImageCommitNothing) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(SeriesSpec{})), "");
  SeriesSpec second;
  second.width = second.height = 16;
  second.count = 6;
  std::vector<pnt> records = seriesRecords(second);
  records[4]["data"].rCa() = cArray(tUshort, 15, 16, 1);
  std::vector<std::string> errors;
  for (const pnt& record : records)
    errors.push_back(feed(storage, {record})); // a caller that goes on after a refusal
  EXPECT_EQ(errors[4], kDataError);
  EXPECT_EQ(errors[5], "image record before its header")
      << "the series was dropped with the refused image";
  EXPECT_EQ(errors.back(), "No images Error");
  EXPECT_EQ(storage.width, 8);
  EXPECT_EQ(storage.imageCount(), SeriesSpec{}.count);
}

// Each case spoils one field of the default series (records[0] is the header, records[2] an image)
// and must throw the given text on a fresh storage.
TEST(ImageStorage, RefusesRecordsThatDoNotMatchTheHeader) {
  struct Case {
    const char* what;
    std::function<void(std::vector<pnt>&)> spoil;
    const char* error;
  } cases[] = {
      {"width 0", [](auto& r) { r[0]["dataX"].rInt() = 0; },
       "image size in the header is out of range"},
      {"negative height", [](auto& r) { r[0]["dataY"].rInt() = -8; },
       "image size in the header is out of range"},
      {"huge width", [](auto& r) { r[0]["dataX"].rInt() = 1 << 30; },
       "image size in the header is out of range"},
      {"rfov 0", [](auto& r) { r[0]["bp"]["rfov_mm"].rFloat() = 0; },
       "field of view in the header is not a positive number"},
      {"thick 0", [](auto& r) { r[0]["bp"]["imageThick"].rFloat() = 0; }, kStepError},
      {"thick NaN", [](auto& r) { r[0]["bp"]["imageThick"].rFloat() = kMissing; }, kStepError},
      {"thick infinite",
       [](auto& r) { r[0]["bp"]["imageThick"].rFloat() = std::numeric_limits<float>::infinity(); },
       kStepError},
      {"rfov NaN", [](auto& r) { r[0]["bp"]["rfov_mm"].rFloat() = kMissing; },
       "field of view in the header is not a positive number"},
      {"position x NaN", [](auto& r) { r[0]["bp"]["ImagePositionX"].rFloat() = kMissing; },
       kPositionError},
      {"position z infinite",
       [](auto& r) {
         // Negative infinity is refused just as NaN is.
         r[0]["bp"]["ImagePositionZ"].rFloat() = -std::numeric_limits<float>::infinity();
       },
       kPositionError},
      {"spacing NaN", [](auto& r) { r[0]["bp"]["pixelSpacing_mm"].rFloat() = kMissing; },
       "pixel spacing in the header is not a finite number"},
      {"no bp", [](auto& r) { r[0].erase("bp"); }, "[bp] not found"},
      {"no dataX", [](auto& r) { r[0].erase("dataX"); }, "[dataX] not found"},
      {"data 7 wide", [](auto& r) { r[2]["data"].rCa() = cArray(tUshort, 7, 8, 1); }, kDataError},
      {"data 2 deep", [](auto& r) { r[2]["data"].rCa() = cArray(tUshort, 8, 8, 2); }, kDataError},
      {"float data", [](auto& r) { r[2]["data"].rCa() = cArray(tFloat, 8, 8, 1); }, kDataError},
      {"data not an array", [](auto& r) { r[2].erase("data"), r[2].add("data", 5); },
       "varitype::getv() type error!"},
      {"image before header", [](auto& r) { r.erase(r.begin()); },
       "image record before its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageStorage storage;
    CapturedOutput captured;
    std::vector<pnt> records = seriesRecords(SeriesSpec{});
    c.spoil(records);
    EXPECT_EQ(feed(storage, records), c.error);
    // A refused read leaves a fresh storage unloaded.
    EXPECT_FALSE(storage.loaded());
  }
}

// A header with entries 3 sets and prints the count; a later header with entries 0 keeps both the
// count and the same series list object, compared by address.
TEST(ImageStorage, HeaderWithoutEntriesKeepsTheSeriesList) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec spec;
  spec.entries = 3;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  EXPECT_EQ(storage.entries, 3);
  EXPECT_NE(captured.out.str().find("              3 temp[\"entries\"].rInt()\n"),
            std::string::npos);
  const varitype* list = storage.seriesInfo["seriesArrayHeader"].value();

  spec.entries = 0;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  EXPECT_EQ(storage.entries, 3);
  EXPECT_EQ(storage.seriesInfo["seriesArrayHeader"].value(), list);
}

TEST(ImageStorage, EveryHeaderStartsOverSoTheLastSeriesIsKept) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec a, b;
  b.count = 7;
  b.width = 4;
  std::vector<pnt> records = seriesRecords(a);
  // Dropping the first end record leaves one end record for both series; the second header starts
  // over, so width 4 and 7 images remain.
  records.pop_back(); // one end record closes every series of the stream
  for (const pnt& r : seriesRecords(b))
    records.push_back(r);
  ASSERT_EQ(feed(storage, records), "");
  EXPECT_EQ(storage.imageCount(), 7);
  EXPECT_EQ(storage.width, 4);
}

// Default geometry: 1 mm pixels with the low corner at x and y -4, 2 mm slices from z 10. The last
// case is floor(-1.5+4) = 2, floor(2.5+4) = 6, floor((15.9-10)/2) = 2; NaN lands on 0; the stored
// point keeps the coordinates as given, unclamped.
TEST(ImageStorage, SetPointClampsFarPointsAndKeepsThem) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec spec;
  spec.count = 40;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  const float far = 1e30f;
  const struct {
    volume::Vec3 p;
    int x, y, s;
  } cases[] = {
      {{far, far, far}, 7, 7, 39},
      {{-far, -far, -far}, 0, 0, 0},
      {{kMissing, kMissing, kMissing}, 0, 0, 0},
      {{-4.5f, -4.5f, 9.5f}, 0, 0, 0}, // just outside the low corner
      {{-1.5f, 2.5f, 15.9f}, 2, 6, 2},
  };
  for (const auto& c : cases) {
    storage.setPoint(c.p);
    EXPECT_EQ(storage.pixelX, c.x);
    EXPECT_EQ(storage.pixelY, c.y);
    EXPECT_EQ(storage.slice, c.s);
    EXPECT_EQ(storage.point[0] == c.p[0] || std::isnan(c.p[0]), true);
  }
}

TEST(ImageStorage, MoveSliceStaysInsideTheVolume) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec spec;
  spec.count = 40;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  storage.slice = 2;
  storage.moveSlice(-5);
  EXPECT_EQ(storage.slice, 0);
  storage.moveSlice(100);
  EXPECT_EQ(storage.slice, 39);
  // INT_MAX must clamp without overflowing the addition.
  storage.moveSlice(std::numeric_limits<int>::max());
  EXPECT_EQ(storage.slice, 39);
  storage.moveSlice(-1);
  EXPECT_EQ(storage.slice, 38);
  // The point follows the centre of the current voxel.
  EXPECT_FLOAT_EQ(storage.point[2], 10.0f + 2.0f * 38.5f);
}

// The view is a square of side min(width, height), centred horizontally: 300 by 200 places it at x
// 100..300, and a zero height picks nothing.
TEST(ImageStorage, PickPixelOnlyInsideTheSquareView) {
  ImageStorage storage;
  EXPECT_FALSE(storage.pickPixel(5, 5)); // nothing loaded
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(SeriesSpec{})), "");
  storage.viewWidth = 300;
  storage.viewHeight = 0;
  EXPECT_FALSE(storage.pickPixel(250, 10));
  storage.viewHeight = 200; // the view covers x 100..300
  const int x = storage.pixelX, y = storage.pixelY;
  EXPECT_FALSE(storage.pickPixel(99, 10));
  EXPECT_EQ(storage.pixelX, x);
  EXPECT_EQ(storage.pixelY, y);
  // 80 window pixels times 8/200 gives 3.2, so pixel 3; 130 gives 5.2, so pixel 5; the point moves
  // to the pixel centre, -4 plus 3.5 and 5.5.
  ASSERT_TRUE(storage.pickPixel(100 + 80, 130)); // 8 image pixels over 200 window pixels
  EXPECT_EQ(storage.pixelX, 3);
  EXPECT_EQ(storage.pixelY, 5);
  EXPECT_FLOAT_EQ(storage.point[0], -4.0f + 3.5f);
  EXPECT_FLOAT_EQ(storage.point[1], -4.0f + 5.5f);
}

TEST(ImageStorage, RoiStatisticsOfTheDisc) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec spec; // 1 mm pixels, value x + 10 y + 100 s
  spec.rfov = 8;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  storage.slice = 0;
  storage.pixelX = 4;
  storage.pixelY = 4;
  // The slice-0 values are 33, 42, 43, 44: mean 162/4 = 40.5; deviations -7.5, 1.5, 2.5, 3.5
  // square to 77, and 77/4 = 19.25 gives the population standard deviation.
  storage.sliceRadius = 1.2f; // the disc holds (3,3), (2,4), (3,4), (4,4)
  storage.calcRoiStats();
  EXPECT_FLOAT_EQ(storage.roiMean, 40.5f);
  EXPECT_FLOAT_EQ(storage.roiStdDev, std::sqrt(19.25f));

  storage.sliceRadius = 100; // the whole slice: a constant slice has no spread
  SeriesSpec flat = spec;
  flat.value = [](int, int, int) { return -1000; };
  ASSERT_EQ(feed(storage, seriesRecords(flat)), "");
  storage.calcRoiStats();
  EXPECT_FLOAT_EQ(storage.roiMean, -1000.0f);
  EXPECT_FLOAT_EQ(storage.roiStdDev, 0.0f);

  // A disc wholly outside the image leaves the values as they were.
  storage.roiMean = 1;
  storage.roiStdDev = 2;
  storage.sliceRadius = 1;
  storage.viewWidth = storage.viewHeight = 8;
  // The far pick still returns true, yet the disc around the point holds no pixel, so the
  // statistics stay untouched.
  ASSERT_TRUE(storage.pickPixel(1e20f, 1e20f));
  EXPECT_EQ(storage.roiMean, 1.0f);
  EXPECT_EQ(storage.roiStdDev, 2.0f);
}

TEST(ImageStorage, SlabAroundTheSlice) {
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec spec;
  spec.count = 60;
  spec.thick = 1.25f;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  // The slab's half depth is the radius over the slice step, 10/1.25 = 8.
  storage.sliceRadius = 10; // half depth 8 slices
  const struct {
    int slice;
    float radius;
    int maxDepth;
    int first, depth;
  } cases[] = {
      {20, 10, 2048, 12, 16},  {0, 10, 2048, -1, 9},     {59, 10, 2048, 51, 10},
      {20, 0.5f, 2048, 20, 1}, {30, 1000, 2048, -1, 62}, {30, 1000, 8, 26, 8},
  };
  for (const auto& c : cases) {
    storage.slice = c.slice;
    storage.sliceRadius = c.radius;
    const ImageStorage::SlabRange range = storage.slabRange(c.maxDepth);
    EXPECT_EQ(range.first, c.first) << c.slice << " " << c.radius;
    EXPECT_EQ(range.depth, c.depth) << c.slice << " " << c.radius;
  }
}

} // namespace

namespace {

// Without the GPU context the sliced views upload and draw nothing, and the
// geometry goes on working.
TEST(ImageStorage, SlicedViewsWithoutAGpuContextDoNothing) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(SeriesSpec{})), "");
  // With no GPU context these calls skip uploading and drawing yet still change the flags and the
  // geometry.
  storage.slicedOn();
  EXPECT_TRUE(storage.isSliced());
  storage.setRadius(5);
  storage.moveSlice(1);
  const volume::Mat4 identity = volume::identity();
  storage.drawVolume(identity.data(), 2);
  // The default 4-image series starts at slice 4/2 = 2, and moveSlice(1) makes it 3; no texture
  // was created.
  EXPECT_EQ(storage.slice, 3);
  EXPECT_FALSE(storage.sliceTexture);
  storage.slicedOff();
  EXPECT_FALSE(storage.isSliced());
}

} // namespace
