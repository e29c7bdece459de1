// ImageStorage::March: the replayed range, progress, the mesh in world mm,
// restarts with a larger reduction, failures (also of any type in a job of the
// step, on another thread), and the sharing of Result.
#include "march_job_failure.h"
#include "series_fixture.h"
#include "test_data.h"

#include "cpu_xcreate.h"
#include "progress.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> fractions;
std::vector<std::string> texts;
std::vector<std::thread::id> reporters; // the thread of every call
void spyText(const char* text) {
  texts.push_back(text);
  reporters.push_back(std::this_thread::get_id());
}
void spyFraction(float f) {
  fractions.push_back(f);
  reporters.push_back(std::this_thread::get_id());
}

struct ProgressSpy {
  ProgressSpy() {
    fractions.clear();
    texts.clear();
    reporters.clear();
    setProgressHook(spyText, spyFraction);
  }
  ~ProgressSpy() { setProgressHook(nullptr, nullptr); }
};

// A distance field of a ball: value 100 (r - distance) in voxel units, so
// that the iso level 0 is the sphere of radius r around (cx, cy, cz), in
// voxel-centre coordinates.
SeriesSpec ball(int size, int count, float r, float cx, float cy, float cz) {
  SeriesSpec spec;
  spec.width = spec.height = size;
  spec.count = count;
  spec.rfov = float(size); // 1 mm pixels
  spec.thick = 1;
  spec.value = [=](int x, int y, int s) {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (s - cz) * (s - cz));
    return int(std::lround(std::clamp(100 * (r - d), -3000.0f, 3000.0f)));
  };
  return spec;
}

struct MeshFacts {
  size_t vertices = 0, triangles = 0;
  double area = 0, volume = 0;
  std::array<double, 3> centroid{0, 0, 0};
  bool closed = true; // every edge is shared by exactly two triangles
};

MeshFacts facts(const pnt& result) {
  MeshFacts f;
  if (!result.exists("meshes"))
    return f;
  const pnt& mesh = result["meshes"][0];
  const cArray& vert = mesh["vert"].rCa();
  const cArray& verti = mesh["verti"].rCa();
  const float* v = vert.ptr<float>();
  const int* t = verti.ptr<int>();
  f.vertices = size_t(vert.count() / 3);
  f.triangles = size_t(verti.count() / 3);
  std::map<std::pair<int, int>, int> edges;
  for (size_t i = 0; i < f.triangles; ++i) {
    const float* p[3] = {v + 3 * t[3 * i], v + 3 * t[3 * i + 1], v + 3 * t[3 * i + 2]};
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    f.area += std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / 2;
    f.volume += (p[0][0] * c[0] + p[0][1] * c[1] + p[0][2] * c[2]) / 6;
    for (int k = 0; k < 3; ++k) {
      const int i0 = t[3 * i + k], i1 = t[3 * i + (k + 1) % 3];
      ++edges[{std::min(i0, i1), std::max(i0, i1)}];
    }
  }
  for (const auto& [edge, uses] : edges)
    f.closed = f.closed && uses == 2;
  for (size_t i = 0; i < f.vertices; ++i)
    for (int k = 0; k < 3; ++k)
      f.centroid[k] += v[3 * i + k] / double(f.vertices);
  f.volume = std::fabs(f.volume);
  return f;
}

void loadQuietly(ImageStorage& storage, const SeriesSpec& spec) {
  CapturedOutput quiet;
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
}

bool marchQuietly(ImageStorage& storage, int zReduction, std::string* out = nullptr) {
  CapturedOutput captured;
  const bool ok = storage.March(zReduction);
  if (out)
    *out = captured.out.str();
  return ok;
}

TEST(March, ReplaysTheRangeAroundTheSlice) {
  const struct {
    int count, slice, halfRange;
    int start;
    std::vector<float> fractions;
    bool mesh;
  } cases[] = {
      {100,
       50,
       100,
       0,
       {0.00f, 0.08f, 0.16f, 0.24f, 0.32f, 0.40f, 0.48f, 0.56f, 0.64f, 0.72f, 0.80f, 0.88f, 0.96f},
       true},
      {40, 10, 3, 7, {1.0f / 6}, true}, // images 7..12: progress only after image 8
      {40, 39, 1, 38, {}, true},        // images 38 and 39
      {40, 0, 1, 0, {}, true},          // image 0 alone, sent twice: one layer
      {40, 20, 0, 20, {}, false},       // no image: header and end record only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slice);
    ImageStorage storage;
    // Rings that cross the level in every slice, so one layer already has a mesh.
    SeriesSpec spec = ball(16, c.count, 5, 7.5f, 7.5f, 0);
    spec.value = [](int x, int y, int) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) - 20; };
    loadQuietly(storage, spec);
    storage.slice = c.slice;
    storage.marchHalfRange = c.halfRange;
    storage.level = 0;
    ProgressSpy spy;
    EXPECT_TRUE(marchQuietly(storage, 1));
    EXPECT_EQ(storage.header["startImage"].rInt(), c.start);
    EXPECT_EQ(storage.header["thresh"].rInt(), 0);
    EXPECT_EQ(storage.header["zReduction"].rInt(), 1);
    ASSERT_EQ(texts, std::vector<std::string>{"March Mesh"});
    ASSERT_EQ(fractions.size(), c.fractions.size());
    for (size_t i = 0; i < fractions.size(); ++i)
      EXPECT_NEAR(fractions[i], c.fractions[i], 1e-6) << i;
    EXPECT_EQ(storage.Result.exists("meshes"), c.mesh);
  }
}

// The marching runs on every core, but the progress (which redraws the
// progress box) is reported from the calling thread only, in order.
TEST(March, ProgressComesFromTheCallingThreadInOrder) {
  ImageStorage storage;
  SeriesSpec spec = ball(256, 64, 90, 127.5f, 128.5f, 31.5f);
  loadQuietly(storage, spec);
  storage.level = 0;
  storage.marchHalfRange = storage.imageCount();
  ProgressSpy spy;
  ASSERT_TRUE(marchQuietly(storage, 1));
  EXPECT_GT(facts(storage.Result).triangles, 10000u);
  EXPECT_EQ(fractions.size(), 8u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  ASSERT_FALSE(reporters.empty());
  for (const std::thread::id reporter : reporters)
    EXPECT_EQ(reporter, std::this_thread::get_id());
}

TEST(March, BallMeshIsClosedAndInWorldMillimetres) {
  ImageStorage storage;
  SeriesSpec spec = ball(40, 40, 12, 19.5f, 18.5f, 20.0f);
  spec.rfov = 20; // 0.5 mm pixels
  spec.thick = 0.5f;
  spec.posX = -10;
  spec.posY = 30;
  spec.posZ = 100;
  loadQuietly(storage, spec);
  storage.level = 0;
  storage.marchHalfRange = storage.imageCount();
  ASSERT_TRUE(marchQuietly(storage, 1));

  const MeshFacts f = facts(storage.Result);
  ASSERT_GT(f.triangles, 1000u);
  EXPECT_TRUE(f.closed);
  const double r = 12 * 0.5, pi = std::acos(-1.0);
  EXPECT_NEAR(f.area, 4 * pi * r * r, 0.02 * 4 * pi * r * r);
  EXPECT_NEAR(f.volume, 4.0 / 3 * pi * r * r * r, 0.02 * 4.0 / 3 * pi * r * r * r);
  // The mesh keeps the marching-cubes output relation: the sample of voxel
  // (c, r, s) lies at pixelToWorld (c, r, s), half a voxel before the voxel's
  // centre at (c + 0.5, r + 0.5, s + 0.5).
  const volume::Vec3 centre = volume::transformPoint(storage.pixelToWorld, 19.5f, 18.5f, 20);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(f.centroid[k], centre[k], 0.05) << k;
  EXPECT_EQ(storage.Result["name"].rString(), "ROOT");
}

// The real head CT read from its directory: the driver's mesh is the one the
// marching-cubes step makes from the same records sent by hand.
TEST(March, HeadCtGivesTheMeshOfTheStepFedDirectly) {
  ImageStorage storage;
  const std::string head = sampleDicom("ct_head");
  {
    CapturedOutput quiet;
    storage.dicomRead(head.c_str(), nullptr, 0);
  }
  ASSERT_EQ(storage.imageCount(), 108);
  storage.level = 300;
  storage.marchHalfRange = storage.imageCount();
  ASSERT_TRUE(marchQuietly(storage, 1));
  const MeshFacts f = facts(storage.Result);
  EXPECT_GT(f.triangles, 300000u);

  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  end.add("ftm", cArray(tFloat, 16, 1, 1));
  std::copy(storage.pixelToWorld.begin(), storage.pixelToWorld.end(),
            end["ftm"].rCa().ptr<float>());
  {
    CapturedOutput quiet;
    const std::unique_ptr<cChain> step(create_cxcreate());
    step->event(storage.header); // carries "thresh" 300, "zReduction" 1, "startImage" 0
    for (pnt& image : storage.images)
      step->event(image);
    step->event(end);
  }
  for (const char* key : {"vert", "verti"}) {
    const cArray& a = storage.Result["meshes"][0][key].rCa();
    const cArray& b = end["meshes"][0][key].rCa();
    ASSERT_EQ(a.byteSize(), b.byteSize()) << key;
    EXPECT_EQ(std::memcmp(a.data, b.data, size_t(a.byteSize())), 0) << key;
  }
}

TEST(March, RestartsWithALargerReductionWhileTheMeshIsTooLarge) {
  ImageStorage storage;
  SeriesSpec spec;
  spec.width = spec.height = 256;
  spec.count = 40;
  spec.rfov = 256;
  spec.value = [](int x, int y, int s) { return ((x + y + s) % 2) ? 100 : -100; };
  loadQuietly(storage, spec);
  storage.level = 0;
  storage.marchHalfRange = storage.imageCount();
  std::string out;
  ASSERT_TRUE(marchQuietly(storage, 1, &out));
  // Every restart traces the step's factor f and goes on with f * z + 1.
  std::istringstream lines(out);
  std::vector<int> factors;
  size_t timers = 0;
  int expected = 1;
  for (std::string line; std::getline(lines, line);) {
    const size_t label = line.rfind(" factor");
    if (label != std::string::npos && label + 7 == line.size()) {
      factors.push_back(std::stoi(line.substr(0, label)));
      expected = factors.back() * expected + 1;
    }
    timers += line.rfind("March time ", 0) == 0;
  }
  ASSERT_FALSE(factors.empty()) << out;
  EXPECT_GT(expected, 1);
  EXPECT_EQ(storage.header["zReduction"].rInt(), expected);
  const MeshFacts f = facts(storage.Result);
  EXPECT_GT(f.vertices, 0u);
  EXPECT_LE(f.vertices, size_t(kMaxMeshVertices));
  // Each call prints its own timer line.
  EXPECT_EQ(timers, factors.size() + 1);
}

TEST(March, ResultIsFilledInPlaceWithTheMatrixAsFtm) {
  ImageStorage storage;
  loadQuietly(storage, ball(16, 16, 5, 7.5f, 7.5f, 7.5f));
  storage.level = 0;
  storage.marchHalfRange = 16;
  const pnt heldBefore = storage.Result;
  // An end record with an "ftm" of its own: one of the right shape, one not.
  for (cArray ftm : {cArray(tFloat, 16, 1, 1), cArray(tInt, 3, 1, 1)}) {
    storage.endEvent.erase("ftm", false);
    storage.endEvent.add("ftm", ftm);
    ASSERT_TRUE(marchQuietly(storage, 1));
    EXPECT_TRUE(heldBefore.exists("meshes"));
    EXPECT_EQ(heldBefore.value(), storage.Result.value());
    EXPECT_FALSE(storage.Result.exists("ftm")); // the step takes it out with the mesh
    // The mesh lies where the matrix puts it, not at the raw indexes.
    const MeshFacts f = facts(storage.Result);
    const volume::Vec3 centre = volume::transformPoint(storage.pixelToWorld, 7.5f, 7.5f, 7.5f);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.centroid[k], centre[k], 0.05) << k;
  }
  EXPECT_TRUE(storage.endEvent.exists("ftm")); // the stored end record is not changed
}

TEST(March, AFailingStepIsReportedAndLeavesNoMesh) {
  ImageStorage storage;
  loadQuietly(storage, ball(16, 16, 5, 7.5f, 7.5f, 7.5f));
  storage.level = 0;
  ASSERT_TRUE(marchQuietly(storage, 1));
  ASSERT_TRUE(storage.Result.exists("meshes"));
  storage.header.erase("dataX");
  std::string out;
  EXPECT_FALSE(marchQuietly(storage, 1, &out));
  EXPECT_NE(out.find(" mess\n"), std::string::npos);
  EXPECT_EQ(storage.Result.rNs().size(), 0u);

  ImageStorage empty;
  EXPECT_FALSE(marchQuietly(empty, 1));
}

struct ThreadLimit {
  explicit ThreadLimit(unsigned n) { workers::setLimit(n); }
  ~ThreadLimit() { workers::setLimit(0); }
};

struct Unlisted {}; // a type no handler names

// A failure of any type in one job of either pass, on one core or on every
// core, ends the extraction as a failed one: false, the reason on standard
// error, no part of a mesh in Result; the next extraction makes the mesh.
TEST(March, AJobFailingWithAnyTypeIsReportedAndLeavesNoMesh) {
  ImageStorage storage;
  loadQuietly(storage, ball(96, 64, 30, 47.5f, 48.5f, 31.5f));
  storage.level = 0;
  storage.marchHalfRange = storage.imageCount();
  ASSERT_TRUE(marchQuietly(storage, 1));
  pnt whole = pnt::make(tNameSpace);
  whole.deepCopy(storage.Result);
  const struct {
    const char* what;
    void (*raise)();
    const char* reason;
  } failures[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"a standard exception", [] { throw std::runtime_error("slab refused"); }, "slab refused"},
      {"another type", [] { throw Unlisted(); }, "unknown error"},
  };
  for (const unsigned threads : {1u, 0u})
    for (const int pass : {1, 2})
      for (const auto& failure : failures) {
        SCOPED_TRACE(std::string(failure.what) + ", pass " + std::to_string(pass) + ", threads " +
                     std::to_string(threads));
        const ThreadLimit limit(threads);
        std::string err;
        {
          const InjectedJobFailure injected(pass, 0, failure.raise);
          CapturedOutput captured;
          EXPECT_FALSE(storage.March(1));
          err = captured.err.str();
        }
        EXPECT_EQ(err, std::string("Mesh extraction failed: ") + failure.reason + "\n");
        EXPECT_EQ(storage.Result.rNs().size(), 0u);
        ASSERT_TRUE(marchQuietly(storage, 1));
        for (const char* key : {"vert", "verti"}) {
          const cArray& made = storage.Result["meshes"][0][key].rCa();
          const cArray& expected = whole["meshes"][0][key].rCa();
          ASSERT_EQ(made.byteSize(), expected.byteSize()) << key;
          EXPECT_EQ(std::memcmp(made.data, expected.data, size_t(made.byteSize())), 0) << key;
        }
      }
}

} // namespace
