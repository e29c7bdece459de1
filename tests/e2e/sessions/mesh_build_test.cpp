// The mesh build in the real program: the slab of the sliced view against the
// whole volume, the restart with fewer slices when the first mesh has too
// many vertices, a build that fails, and the objects that -m hides: each
// read back from the traces of the event log (vertex counts, "fmax", the
// restart), the panel's read-outs, the cursor and the picture, against the
// counts marching cubes must find.
#include "image_storage.h"
#include "panel_driver.h"
#include "session_checks.h"
#include "synthetic_series.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Plates one column thick, one column apart, across 256 x 256 pixels and 51
// slices: every edge along a row crosses the level, 3,329,280 vertices in
// all, more than the marching-cubes step keeps at once.
SeriesSpec plates() {
  SeriesSpec spec;
  spec.width = spec.height = 256;
  spec.count = 51;
  spec.rfov = 256;
  spec.thick = 1;
  spec.value = [](int x, int, int) { return x % 2 ? 1000 : 0; };
  return spec;
}

SessionOptions logged(const std::string& file, std::vector<std::string> extra = {}) {
  SessionOptions options;
  options.args = {"-v", "1", "-in", file, "-l", std::to_string(kLevel)};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return options;
}

// A trace line: the value right-aligned in 15 columns, a blank and the label.
std::string trace(long long value, const std::string& label) {
  std::string number = std::to_string(value);
  return std::string(15 - std::min<size_t>(15, number.size()), ' ') + number + " " + label + "\n";
}

// The line of the extraction's dump that gives its vertex count.
std::string vertexDump(uint64_t count) {
  return "::++++vert <tArray> = tFloat[1][" + std::to_string(count) + "][3]\n";
}

// With the sliced view on, Enter meshes only the slab around the current
// slice and leaves the view as it was; with it off, the whole volume, and
// the view fits it, centred on the volume.
TEST(MeshBuild, SlicedBuildMeshesTheSlabAndKeepsTheView) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir dir;
  const std::string file = dir / "blocks.vol";
  const SeriesSpec spec = threeBlocks();
  writeVolumeFile(file, spec);
  ImageStorage volume;
  {
    CapturedOutput quiet;
    volume.readCache(file.c_str());
  }
  const Point3 centre = {volume.center[0], volume.center[1], volume.center[2]};
  volume.moveSlice(1); // Page Up
  const Point3 raised = {volume.point[0], volume.point[1], volume.point[2]};
  // The slab's half depth in slices, at least one: the cursor's 10 mm radius
  // over the 2 mm slice step.
  const int half = std::max(1, std::abs(volume.slabRange(1000).depth / 2));
  const uint64_t slabVertices = crossingEdges(spec, kLevel, volume.slice - half,
                                              std::min(volume.slice + half, spec.count), 1);
  const uint64_t allVertices = crossingEdges(spec, kLevel, 0, spec.count, 1);
  ASSERT_LT(slabVertices, allVertices);
  const double fmax = (spec.width - 1) * spec.rfov / spec.width; // the volume's widest extent

  AppSession app(logged(file));
  ASSERT_TRUE(shownWhole(app));
  const struct {
    const char* what;
    std::vector<std::string> input;
    uint64_t vertices;
    bool fitsTheView; // " fmax" traced, the zoom fits the volume, the cursor at its centre
  } builds[] = {
      {"Page Up, then Enter with the sliced view on",
       {"key", "Prior", "key", "space", "key", "Return"},
       slabVertices,
       false},
      {"Enter with the sliced view off", {"key", "space", "key", "Return"}, allVertices, true},
  };
  for (const auto& build : builds) {
    SCOPED_TRACE(build.what);
    const size_t from = app.out().size();
    ASSERT_TRUE(app.settle(build.input)) << describe(app);
    const std::string log = app.out().substr(from);
    const Screenshot shot = Screenshot::ofWindow(app.window());
    EXPECT_NE(log.find(vertexDump(build.vertices)), std::string::npos) << describe(app);
    EXPECT_NE(log.find(" meshSt->root.calcStoreSize()\n"), std::string::npos);
    EXPECT_EQ(log.find(trace(std::lround(fmax), "fmax")) != std::string::npos, build.fitsTheView);
    EXPECT_EQ(log.find("factor"), std::string::npos) << "no restart";
    const std::vector<double> zoom = readout(shot, "Zoom: ");
    ASSERT_EQ(zoom.size(), 1u) << describe(app);
    EXPECT_NEAR(zoom[0], build.fitsTheView ? 500 / fmax : 1.0, 1e-5);
    EXPECT_TRUE(near(readout3(shot, " xyz  : "), build.fitsTheView ? centre : raised));
  }
  EXPECT_TRUE(quitsOnQ(app));
}

// The first extraction finds more vertices than the step keeps: it throws a
// reduction factor, and the build runs again on every (factor + 1)-th slice.
// The cursor shows the program busy meanwhile, and idle again after; the
// window shows the result at once.
TEST(MeshBuild, TooManyVerticesRestartWithFewerSlices) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir dir;
  const std::string file = dir / "plates.vol";
  const SeriesSpec spec = plates();
  writeVolumeFile(file, spec);
  const uint64_t first = crossingEdges(spec, kLevel, 0, spec.count, 1);
  ASSERT_GT(first, 3200000u);
  // The step's factor, from the vertex count in single precision.
  const int factor = int(double(float(first) * 3.125e-7f) + 0.4);
  const uint64_t second = crossingEdges(spec, kLevel, 0, spec.count, factor + 1);
  ASSERT_LE(second, 3200000u);

  AppSession app(logged(file));
  ASSERT_TRUE(shownWhole(app, 300000));
  const unsigned long idle = app.screenCursor();
  ASSERT_NE(idle, 0u);
  EXPECT_EQ(app.pointerCursor(), idle);
  const size_t from = app.out().size();
  const std::string end = " meshSt->root.calcStoreSize()\n";
  EXPECT_TRUE(busyCursorShown(app, idle, {"key", "Return"}, end));
  ASSERT_TRUE(app.waitForOut(end, from, 300000)) << describe(app);
  // The window shows the build's end without more input: the build asks for
  // the frame, which draws the plates in place of the progress box.
  EXPECT_TRUE(app.waitForFrame(app.out().find(end, from))) << describe(app);
  ASSERT_TRUE(app.settle({})) << describe(app);
  EXPECT_EQ(app.pointerCursor(), idle);
  const std::string& out = app.out();
  // In order: the first count and its factor, the restart's count and dump,
  // then the build goes on with the restart's mesh.
  const std::vector<std::string> expected = {trace(first, "size"),
                                             trace(first / 3200000, "size / 3200000"),
                                             trace(factor, "factor"),
                                             trace(second, "size"),
                                             vertexDump(second),
                                             " fmax\n",
                                             end};
  ASSERT_TRUE(inOrder(out, expected, from)) << describe(app);
  EXPECT_EQ(out.find(vertexDump(first)), std::string::npos);
  EXPECT_EQ(out.find("Mesh too big"), std::string::npos);
  // The plates are on show.
  EXPECT_GT(Screenshot::ofWindow(app.window()).countNot(Rgb{0, 0, 0}, 280, 70, 860, 770), 50000);
  EXPECT_TRUE(quitsOnQ(app));
}

// A build that fails (here a volume file whose header holds "thresh" as a
// text, where the extraction sets an int) leaves no progress box and no busy
// cursor behind and puts its reason on standard error: the program goes on,
// at start-up (-p) and on Enter.
TEST(MeshBuild, FailedBuildCleansUp) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir dir;
  const std::string file = dir / "odd.vol";
  writeVolumeFile(file, threeBlocks(), [](pnt& header) { header.add("thresh", "high"); });

  AppSession app(logged(file, {"-p", "1"}));
  ASSERT_TRUE(shownWhole(app));

  const struct {
    const char* what;
    std::vector<std::string> input;
    std::vector<std::string> log; // in this order
  } failures[] = {
      {"at start-up", {}, {"TRY?", "Mess Init", "\n catch \n", "ERRPR", "Mess Destroy"}},
      {"on Enter", {"key", "Return"}, {"Mess Init", "\n catch \n", "Mess Destroy"}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    const size_t from = failure.input.empty() ? 0 : app.out().size();
    const size_t errFrom = failure.input.empty() ? 0 : app.err().size();
    ASSERT_TRUE(app.settle(failure.input)) << describe(app);
    EXPECT_TRUE(inOrder(app.out(), failure.log, from)) << describe(app);
    EXPECT_NE(app.err().find("Mesh build failed: varitype::getv() type error!\n", errFrom),
              std::string::npos)
        << describe(app);
    EXPECT_EQ(app.out().find("\n catch \n", app.out().rfind("Mess Destroy")), std::string::npos);
    EXPECT_TRUE(showsScreenCursor(app));
    // The panel is drawn and the next key acts: I hides the slice view and
    // brings it back.
    const Screenshot shot = Screenshot::ofWindow(app.window());
    EXPECT_TRUE(shows(shot, "Make Mesh"));
    EXPECT_EQ(shot.at(kSliceOnBX, kSliceOnBY), (Rgb{255, 255, 255}));
    ASSERT_TRUE(app.settle({"key", "i"})) << describe(app);
    EXPECT_TRUE(Screenshot::ofWindow(app.window()).at(kSliceOnBX, kSliceOnBY).isBlack());
    ASSERT_TRUE(app.settle({"key", "i"})) << describe(app);
  }
  EXPECT_TRUE(quitsOnQ(app));
}

// Boxes of a x b x c samples at 1000 in air at -1000 across 64 x 64 slices,
// each from slice 3 up, centred on a 3 x 3 grid 14 samples apart around the
// middle of the slices: seen from above, every box shows apart from the
// others, clear of the panel.
struct SampleBox {
  int a, b, c;
  bool contains(int i, int x, int y, int s) const {
    const int x0 = 18 + 14 * (i % 3) - a / 2, y0 = 18 + 14 * (i / 3) - b / 2;
    return x >= x0 && x < x0 + a && y >= y0 && y < y0 + b && s >= 3 && s < 3 + c;
  }
};
constexpr SampleBox kSampleBoxes[9] = {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {2, 2, 2}, {3, 2, 2},
                                       {3, 3, 3}, {4, 3, 3}, {4, 4, 4}, {5, 5, 4}};

// The grid of boxes as a series of 2 mm pixels and slices; `only` keeps one box.
SeriesSpec boxGrid(int only = -1) {
  SeriesSpec spec;
  spec.width = spec.height = 64;
  spec.count = 10;
  spec.rfov = 128;
  spec.thick = 2;
  spec.value = [only](int x, int y, int s) {
    for (int i = 0; i < 9; ++i)
      if ((only < 0 || only == i) && kSampleBoxes[i].contains(i, x, y, s))
        return 1000;
    return -1000;
  };
  return spec;
}

// The same series as DICOM files (12 bits stored, intercept -1024).
void writeBoxGridDicom(const std::string& dir) {
  const SeriesSpec spec = boxGrid();
  SyntheticSeries series;
  series.width = series.height = spec.width;
  series.slices = spec.count;
  series.pixelSpacing = spec.rfov / float(spec.width);
  series.sliceStep = spec.thick;
  series.rescaleIntercept = -1024;
  series.stored = [spec](int x, int y, int s) { return spec.value(x, y, s) + 1024; };
  writeSeries(series, dir);
}

// A patch of lit pixels: how many, and their mean place.
struct Patch {
  int pixels = 0, x = 0, y = 0;
};

// The separate lit patches (8-connected non-black pixels) in the rectangle
// [x0, x1) x [y0, y1).
std::vector<Patch> litPatches(const Screenshot& shot, int x0, int y0, int x1, int y1) {
  const int w = x1 - x0, h = y1 - y0;
  std::vector<char> seen(size_t(w) * size_t(h), 0);
  const auto fresh = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y * w + x)] ||
        shot.at(x0 + x, y0 + y).isBlack())
      return false;
    seen[size_t(y * w + x)] = 1;
    return true;
  };
  std::vector<Patch> patches;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!fresh(x, y))
        continue;
      long sumX = 0, sumY = 0;
      int pixels = 0;
      std::vector<std::pair<int, int>> todo{{x, y}};
      while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        ++pixels;
        sumX += px;
        sumY += py;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (fresh(px + dx, py + dy))
              todo.emplace_back(px + dx, py + dy);
      }
      patches.push_back({pixels, x0 + int(sumX / pixels), y0 + int(sumY / pixels)});
    }
  return patches;
}

// -m hides every mesh of that many triangles or fewer (a box of exactly -m
// among them), for a volume read from a DICOM directory as for a volume cache
// file: the build (-p) splits the grid into its nine boxes, and seen from
// above only those of more triangles than -m show; a right click on one gives
// its triangle count. Each box's surface is closed and of one piece, so its
// triangles follow from its vertices, one on every edge that crosses the
// level: V - E + F = 2 with E = 3F / 2 gives F = 2V - 4. A build starts
// afresh: after Enter the selection and the junk view (F2) are gone.
TEST(MeshBuild, MinimumSizeHidesTheSmallerObjects) {
  ISOSLAB_REQUIRE_DISPLAY();
  const TempDir dir;
  const std::string dicom = dir / "boxes", cache = dir / "boxes.vol";
  std::filesystem::create_directory(dicom);
  writeBoxGridDicom(dicom);
  writeVolumeFile(cache, boxGrid());
  const int level = -450; // the start level of both
  std::vector<uint64_t> triangles;
  for (int i = 0; i < 9; ++i)
    triangles.push_back(2 * crossingEdges(boxGrid(i), level, 0, 10, 1) - 4);

  const struct {
    const char* what;
    std::string input;
    int minimum;
  } cases[] = {{"a DICOM directory", dicom, int(triangles[3])},
               {"a volume cache file", cache, int(triangles[5])}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int shown = int(std::count_if(triangles.begin(), triangles.end(),
                                        [&](uint64_t n) { return n > uint64_t(c.minimum); }));
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, 9);
    SessionOptions options;
    options.args = {"-v", "1", "-in", c.input, "-p", "1", "-m", std::to_string(c.minimum)};
    AppSession app(options);
    ASSERT_TRUE(shownWhole(app));
    EXPECT_NE(app.out().find(trace(9, "root[\"meshes\"].rNsa().size()")), std::string::npos)
        << describe(app);
    // Seen from above, without the slice view in front.
    ASSERT_TRUE(app.settle({"key", "i"})) << describe(app);
    ASSERT_TRUE(panel_e2e::clickText(app, "Preset Orientation"));
    ASSERT_TRUE(panel_e2e::clickText(app, "From Up"));
    const Screenshot shot = app.screenshot();
    EXPECT_TRUE(shows(shot, "Min Mesh Size : " + std::to_string(c.minimum)));
    const auto shownPatches = [&](const Screenshot& picture) {
      const std::vector<Patch> patches = litPatches(picture, 270, 90, 870, 770);
      if (int(patches.size()) != shown)
        picture.savePng("min_mesh_size.png");
      return patches;
    };
    const std::vector<Patch> patches = shownPatches(shot);
    ASSERT_EQ(int(patches.size()), shown) << "see min_mesh_size.png" << describe(app);

    // The largest patch is the largest box.
    const Patch& largest =
        *std::max_element(patches.begin(), patches.end(),
                          [](const Patch& a, const Patch& b) { return a.pixels < b.pixels; });
    ASSERT_TRUE(app.clickAt(largest.x, largest.y, 3)) << describe(app);
    const Screenshot picked = app.screenshot();
    EXPECT_EQ(readout(picked, " triangles: "),
              std::vector<double>{double(*std::max_element(triangles.begin(), triangles.end()))})
        << describe(app);
    ASSERT_TRUE(app.settle({"key", "F2"})) << describe(app);
    EXPECT_TRUE(litPatches(app.screenshot(), 270, 90, 870, 770).empty()) << "no junk yet";

    const size_t from = app.out().size();
    ASSERT_TRUE(app.settle({"key", "Return"})) << describe(app);
    ASSERT_TRUE(app.waitForOut(" meshSt->root.calcStoreSize()\n", from)) << describe(app);
    const Screenshot rebuilt = app.screenshot();
    EXPECT_EQ(shownPatches(rebuilt).size(), patches.size()) << describe(app);
    EXPECT_FALSE(startsAText(rebuilt, " selected: "));
    EXPECT_TRUE(quitsOnQ(app));
  }
}

} // namespace
