// ImageStorage::dicomRead on DICOM directories (synthetic series written with
// DCMTK and real files), and the conversion mode in a child process.
#include "series_fixture.h"
#include "synthetic_series.h"
#include "test_data.h"
#include "test_util.h"

#include "process.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string readError(ImageStorage& storage, const std::string& path, int reuse = 0) {
  try {
    storage.dicomRead(path.c_str(), nullptr, reuse);
  } catch (const char* text) {
    return text;
  }
  return "";
}

SyntheticSeries fortySlices() {
  SyntheticSeries series;
  series.width = series.height = 48;
  series.slices = 40;
  series.pixelSpacing = 0.75f;
  series.sliceStep = 1.25f;
  series.origin[0] = -18;
  series.origin[1] = -20;
  series.origin[2] = 5;
  return series;
}

// Series 7 of 5 slices ("A" files), then series 8 of 7 smaller ones ("B").
void writeTwoSeries(const std::string& dir) {
  SyntheticSeries first = fortySlices(), second = fortySlices();
  first.slices = 5;
  second.seriesNumber = 8;
  second.slices = 7;
  second.width = second.height = 32;
  writeSeries(first, dir, "A");
  writeSeries(second, dir, "B");
}

TEST(DicomRead, ReadsASyntheticSeriesIntoTheVolume) {
  TempDir dir;
  const SyntheticSeries series = fortySlices();
  writeSeries(series, dir.path);
  ImageStorage storage;
  storage.entry = 1;
  CapturedOutput captured;
  ASSERT_EQ(readError(storage, dir.path), "");

  EXPECT_NE(captured.out.str().find("\nread 40 images OK\n"), std::string::npos);
  EXPECT_NE(captured.out.str().find("     Dicom Read \"Dicom Read\"\n"), std::string::npos);
  EXPECT_NE(captured.out.str().find(" dicomRead\n"), std::string::npos);
  ASSERT_EQ(storage.imageCount(), 40);
  EXPECT_EQ(storage.entries, 1);
  EXPECT_FLOAT_EQ(storage.pixelToWorld[0], 0.75f);
  EXPECT_FLOAT_EQ(storage.pixelToWorld[10], 1.25f);
  EXPECT_FLOAT_EQ(storage.pixelToWorld[12], -18.0f);
  EXPECT_FLOAT_EQ(storage.pixelToWorld[13], -20.0f);
  EXPECT_FLOAT_EQ(storage.pixelToWorld[14], 5.0f);
  for (int s : {0, 17, 39})
    for (int i : {0, 48 * 24 + 24, 48 * 48 - 1})
      EXPECT_EQ(storage.sliceData(s)[i], uint16_t(phantomValue(series, i % 48, i / 48, s) + 32768))
          << s << " " << i;
}

// Positions that are finite numbers but put the volume's centre at infinity
// are refused as a cache file with them is, and the previous volume stays.
TEST(DicomRead, OverflowingPositionsAreRefusedWithTheReason) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(SeriesSpec{})), "");
  const float huge[][3] = {{3e38f, -8, 10}, {-8, -3e38f, 10}, {-8, -8, 3e38f}};
  for (const auto& origin : huge) {
    SCOPED_TRACE(testing::Message() << origin[0] << " " << origin[1] << " " << origin[2]);
    TempDir dir;
    SyntheticSeries series;
    std::copy(origin, origin + 3, series.origin);
    writeSeries(series, dir.path);
    EXPECT_EQ(readError(storage, dir.path),
              "volume size or position from the header is not a finite number");
    EXPECT_EQ(storage.imageCount(), SeriesSpec{}.count);
    EXPECT_EQ(storage.width, SeriesSpec{}.width);
  }
}

// With entry -1 every series is sent and each header starts over: the storage
// keeps the last one, with the count of all of them.
TEST(DicomRead, EveryEntryKeepsTheLastSeries) {
  TempDir dir;
  writeTwoSeries(dir.path);
  ImageStorage storage;
  CapturedOutput captured;
  for (const auto& [entry, images] : {std::pair{1, 5}, {2, 7}, {-1, 7}, {9, 7}}) {
    storage.entry = entry;
    ASSERT_EQ(readError(storage, dir.path), "") << entry;
    EXPECT_EQ(storage.imageCount(), images) << entry;
    EXPECT_EQ(storage.entries, 2) << entry;
    EXPECT_EQ(storage.seriesInfo["seriesArrayHeader"].rNsa().size(), 2u) << entry;
  }
}

TEST(DicomRead, RealMrSlicesGiveTheirSpacingAndStep) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(readError(storage, sampleDicom("mr_two_slices")), "");
  EXPECT_FLOAT_EQ(storage.pixelToWorld[0], 1.796875f);
  EXPECT_NEAR(storage.pixelToWorld[10], 3.0f, 1e-4);
  EXPECT_NEAR(storage.extent[2], 3.0f, 1e-4);
}

TEST(DicomRead, NothingReadableKeepsThePreviousVolume) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(readError(storage, sampleDicom("mr_two_slices")), "");
  const volume::Mat4 matrix = storage.pixelToWorld;
  for (const std::string& path : {sampleDicom("bad_tree"), std::string("/no/such/dir")}) {
    captured.err.str("");
    EXPECT_NE(readError(storage, path), "") << path;
    EXPECT_EQ(storage.imageCount(), 2);
    EXPECT_EQ(storage.pixelToWorld, matrix);
  }
}

TEST(DicomRead, ReuseTakesTheScanTreeOfTheLastRead) {
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(readError(storage, sampleDicom("mr_two_slices")), "");
  captured.out.str("");
  // The directory is not scanned again, so a path that does not exist reads.
  ASSERT_EQ(readError(storage, "/no/such/dir", 1), "");
  EXPECT_NE(captured.out.str().find("rInit::filename <tString> = /no/such/dir\n"),
            std::string::npos);
  EXPECT_EQ(storage.imageCount(), 2);
}

TEST(DicomRead, ConversionWritesTheCacheFileAndExitsZero) {
  TempDir dir;
  const std::string series = dir / "series";
  fs::create_directories(series);
  writeSeries(fortySlices(), series);
  const std::string cache = dir / "volume.cache";

  const ProcessResult ok = runProcess({CACHE_CONVERT_PATH, series, cache});
  EXPECT_EQ(ok.status, 0) << ok.err;
  ImageStorage direct, fromCache;
  CapturedOutput captured;
  ASSERT_EQ(readError(direct, series), "");
  direct.readCache(cache.c_str());
  fromCache.readCache(cache.c_str());
  ASSERT_EQ(fromCache.imageCount(), 40);
  for (int s = 0; s < 40; ++s)
    ASSERT_EQ(std::memcmp(direct.sliceData(s), fromCache.sliceData(s), 48 * 48 * 2), 0);
  EXPECT_EQ(direct.pixelToWorld, fromCache.pixelToWorld);
  EXPECT_FALSE(fromCache.header.exists("entries"));
  EXPECT_TRUE(fromCache.header.exists("root"));
}

// The conversion reads on every core; its file is byte for byte the one a
// read on one thread writes (the reader's own tests vary the thread count).
TEST(DicomRead, ConversionWritesTheBytesOfAOneThreadRead) {
  TempDir dir;
  SyntheticSeries series = fortySlices();
  series.slices = 70;
  series.rescaleIntercept = -1024;
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG lossless" : "uncompressed");
    series.jpegLossless = jpeg;
    const std::string in = dir / (jpeg ? "jpeg" : "plain");
    fs::create_directories(in);
    writeSeries(series, in);
    const std::string parallel = dir / "parallel.cache", single = dir / "single.cache";
    const ProcessResult converted = runProcess({CACHE_CONVERT_PATH, in, parallel});
    ASSERT_EQ(converted.status, 0) << converted.err;

    workers::setLimit(1);
    ImageStorage storage;
    {
      CapturedOutput captured;
      EXPECT_EQ(readError(storage, in), "");
    }
    workers::setLimit(0);
    storage.writeCache(single.c_str());
    EXPECT_TRUE(fileBytes(parallel) == fileBytes(single));
    EXPECT_GT(fileBytes(single).size(), 70u * 48 * 48 * 2);
  }
}

// With every series chosen the storage keeps the last one, and so does the
// file: what was written of the series before it is started again.
TEST(DicomRead, ConversionOfEverySeriesWritesTheLast) {
  TempDir dir;
  const std::string in = dir / "series";
  fs::create_directories(in);
  writeTwoSeries(in);
  const std::string converted = dir / "converted.cache", written = dir / "written.cache";
  const ProcessResult r = runProcess({CACHE_CONVERT_PATH, in, converted, "-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(folderNames(dir.path), (std::set<std::string>{"converted.cache", "series"}));

  ImageStorage storage;
  storage.entry = -1;
  {
    CapturedOutput captured;
    ASSERT_EQ(readError(storage, in), "");
  }
  ASSERT_EQ(storage.imageCount(), 7);
  storage.writeCache(written.c_str());
  EXPECT_TRUE(fileBytes(converted) == fileBytes(written));
}

TEST(DicomRead, ConversionFailuresExitOneWithAMessage) {
  TempDir dir;
  const std::string series = dir / "series";
  fs::create_directories(series);
  writeSeries(fortySlices(), series);
  const struct {
    std::string in, out;
  } cases[] = {
      {series, dir / "no/such/dir/volume.cache"},   // unwritable output
      {sampleDicom("bad_tree"), dir / "bad.cache"}, // no DICOM image
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProcess({CACHE_CONVERT_PATH, c.in, c.out});
    EXPECT_EQ(r.status, 1) << c.in << "\n" << r.err;
    EXPECT_NE(r.err.find("Conversion of " + c.in + " into " + c.out + " failed: "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(c.out));
  }
}

} // namespace
