// The real program on volumes, as a user runs it: a DICOM directory shown in
// the window with its sphere views, the conversion into a volume cache file
// (and its failures), and cache files that are cut short.
#include "app_session.h"
#include "bio_mem.h"
#include "image_storage.h"
#include "process.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string headCt() { return sampleDicom("ct_head"); }

SessionOptions viewerOn(const std::string& input) {
  SessionOptions options;
  options.args = {"-v", "1", "-in", input};
  return options;
}

// Mean grey (0..255) of the box of half side `r` around (x, y).
double meanGrey(const Screenshot& shot, int x, int y, int r) {
  double sum = 0;
  int n = 0;
  for (int j = y - r; j <= y + r; ++j)
    for (int i = x - r; i <= x + r; ++i, ++n) {
      const Rgb c = shot.at(i, j);
      sum += (c.r + c.g + c.b) / 3.0;
    }
  return sum / n;
}

// The byte-format record of a namespace, and its text dump.
std::string recordBytes(const pnt& record) {
  BIOmem bytes;
  record.write(bytes);
  return bytes.bytes();
}
std::string dumpOf(const pnt& record) {
  std::ostringstream text;
  record.dump("", text);
  return text.str();
}

TEST(VolumeViewer, ShowsTheHeadCtAndItsSphereViews) {
  ISOSLAB_REQUIRE_DISPLAY();
  AppSession app(viewerOn(headCt()));
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  EXPECT_NE(app.out().find("\nread 108 images OK\n"), std::string::npos) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 800));

  // The cursor, at the centre of the volume, is in the middle of the window;
  // the start rotation shows the axial square almost edge on.
  const Screenshot before = app.screenshot();
  const int cx = before.width() / 2, cy = before.height() / 2;
  const Screenshot axial = app.screenshotAfter({"key", "space"});
  EXPECT_GT(axial.countDifferent(before, cx - 10, cy - 10, cx + 10, cy + 10), 20) << describe(app);
  const Screenshot slice = app.screenshotAfter({"key", "l"}); // the disc faces the viewer
  EXPECT_GT(slice.countDifferent(before, cx - 10, cy - 10, cx + 10, cy + 10), 300);
  const Screenshot mip = app.screenshotAfter({"key", "l"});
  const Screenshot minip = app.screenshotAfter({"key", "l"});
  const double sliceGrey = meanGrey(slice, cx, cy, 4);
  EXPECT_GE(meanGrey(mip, cx, cy, 4), sliceGrey - 1);
  EXPECT_LE(meanGrey(minip, cx, cy, 4), sliceGrey + 1);
  EXPECT_GT(mip.countDifferent(minip, cx - 10, cy - 10, cx + 10, cy + 10), 50);

  // One series: the volume column lists none (I hides the slice view, which
  // lies behind the column's texts).
  const Screenshot column = app.screenshotAfter({"key", "i"});
  EXPECT_TRUE(column.findText("Window : 1000").found()) << describe(app);
  EXPECT_FALSE(column.findText("Dicom entries").found());

  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0) << describe(app);
}

TEST(VolumeViewer, ConvertsADirectoryIntoACacheFileThatLoadsBack) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string head = headCt();
  const std::string cache = dir / "head.cache";
  const ProcessResult r = runProcess({isoslabPath(), "-in", head, "-out", cache});
  ASSERT_EQ(r.status, 0) << r.err;

  ImageStorage direct, loaded;
  direct.reject = true; // as the program's default -r 1
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  direct.dicomRead(head.c_str(), nullptr, 0);
  loaded.readCache(cache.c_str());
  std::cout.rdbuf(old);
  ASSERT_EQ(loaded.imageCount(), 108);
  // Every image record comes back whole, its samples included, and so does the
  // end record.
  for (int s = 0; s < 108; ++s) {
    ASSERT_EQ(std::memcmp(direct.sliceData(s), loaded.sliceData(s), 256 * 256 * 2), 0) << s;
    ASSERT_TRUE(recordBytes(direct.images[size_t(s)]) == recordBytes(loaded.images[size_t(s)]))
        << s;
  }
  EXPECT_TRUE(recordBytes(direct.endEvent) == recordBytes(loaded.endEvent));
  EXPECT_EQ(direct.pixelToWorld, loaded.pixelToWorld);
  // The file keeps the whole header but "entries": the same record byte for
  // byte (the dump shows the difference, if any, readably).
  direct.header.erase("entries");
  EXPECT_FALSE(loaded.header.exists("entries"));
  EXPECT_TRUE(loaded.header.exists("root"));
  EXPECT_TRUE(loaded.header.exists("seriesArrayHeader"));
  EXPECT_EQ(dumpOf(direct.header), dumpOf(loaded.header));
  EXPECT_TRUE(recordBytes(direct.header) == recordBytes(loaded.header));

  // The cache file opens in the viewer with the level of -l. The slice disc at
  // the cursor (the volume's centre, between voxels 127/128, 127/128 and
  // slices 53/54) shows their mean with window 1000 and level 300.
  SessionOptions options = viewerOn(cache);
  options.args.insert(options.args.end(), {"-l", "300"});
  AppSession app(options);
  ASSERT_TRUE(app.waitUntilShown()) << describe(app);
  EXPECT_NE(app.out().find("\nread 108 images OK\n"), std::string::npos) << describe(app);
  ASSERT_TRUE(app.pointTo(900, 800));
  ASSERT_TRUE(app.settle({"key", "space"})) << describe(app);
  const Screenshot shot = app.screenshotAfter({"key", "l"});
  double v = 0;
  for (int s : {53, 54})
    for (int r : {127, 128})
      for (int c : {127, 128})
        v += (loaded.sliceData(s)[r * 256 + c] - 32768) / 8.0;
  const double grey = std::clamp((v - 300 + 0.5) / 1000 + 0.5, 0.0, 1.0) * 255;
  const Rgb centre = shot.at(shot.width() / 2, shot.height() / 2);
  EXPECT_NEAR(centre.r, grey, 6) << "value " << v;
  EXPECT_EQ(centre.r, centre.g);
  ASSERT_TRUE(app.xdotool({"key", "q"}));
  EXPECT_EQ(app.waitForExit(), 0);
}

TEST(VolumeViewer, FailedConversionsExitOneWithAMessage) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  const struct {
    std::string in, out;
  } cases[] = {
      {headCt(), dir / "no/such/dir/head.cache"},
      {sampleDicom("bad_tree"), dir / "bad.cache"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProcess({isoslabPath(), "-in", c.in, "-out", c.out});
    EXPECT_EQ(r.status, 1) << c.in << "\n" << r.err;
    EXPECT_NE(r.err.find("Conversion of " + c.in + " into " + c.out + " failed: "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(c.out));
  }
}

// A cache file cut at random points never crashes the viewer: it starts
// without a volume and ends normally.
TEST(VolumeViewer, TruncatedCacheFilesOpenAnEmptyScene) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string cache = dir / "head.cache";
  ASSERT_EQ(runProcess({isoslabPath(), "-in", headCt(), "-out", cache}).status, 0);
  std::ifstream in(cache, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::mt19937 random(2024);
  for (int i = 0; i < 10; ++i) {
    const size_t cut = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
    const std::string path = dir / ("cut" + std::to_string(i) + ".cache");
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(cut));
    AppSession app(viewerOn(path));
    ASSERT_TRUE(app.waitUntilShown()) << "cut at " << cut << describe(app);
    EXPECT_NE(app.err().find("Image Read Error"), std::string::npos) << cut;
    EXPECT_EQ(app.out().find(" images OK\n"), std::string::npos) << cut;
    ASSERT_TRUE(app.pointTo(900, 800));
    ASSERT_TRUE(app.xdotool({"key", "q"}));
    EXPECT_EQ(app.waitForExit(), 0) << "cut at " << cut << describe(app);
  }
}

} // namespace
