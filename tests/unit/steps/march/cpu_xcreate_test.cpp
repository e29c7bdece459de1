// The marching-cubes step: records in, a mesh tree in world millimetres out,
// the reduction factor past its vertex limit, and its trace lines.
#include "cpu_xcreate.h"
#include "mesh_checks.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Stream {
  pnt header = pnt::make(tNameSpace);
  std::vector<pnt> images;
  pnt end = pnt::make(tNameSpace);
};

Stream makeStream(int width, int height, int startImage, int thresh, int zReduction) {
  Stream s;
  s.header.add("eventType", steps::EVENT_HEAD);
  s.header.add("dataX", width);
  s.header.add("dataY", height);
  s.header.add("startImage", startImage);
  s.header.add("thresh", thresh);
  s.header.add("zReduction", zReduction);
  s.end.add("eventType", steps::EVENT_END);
  return s;
}

void addImage(Stream& s, int width, int height, const std::function<int(int, int)>& sample) {
  cArray data(tUshort, width, height, 1);
  uint16_t* out = data.ptr<uint16_t>();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[y * width + x] = uint16_t(sample(x, y));
  pnt& image = s.images.emplace_back(pnt::make(tNameSpace));
  image.add("eventType", steps::EVENT_DATA);
  image.add("data", std::move(data));
}

void setFtm(Stream& s, const float (&m)[16]) {
  cArray ftm(tFloat, 16, 1, 1);
  std::memcpy(ftm.data, m, sizeof m);
  s.end.add("ftm", std::move(ftm));
}

struct Result {
  std::string out;    // trace lines
  int factor = 0;     // thrown reduction factor, 0 when none
  std::string thrown; // thrown text
};

Result run(Stream& s) {
  std::unique_ptr<cChain> step(create_cxcreate());
  Result r;
  testing::internal::CaptureStdout();
  try {
    step->event(s.header);
    for (pnt& image : s.images)
      step->event(image);
    step->event(s.end);
  } catch (int factor) {
    r.factor = factor;
  } catch (const char* text) {
    r.thrown = text;
  }
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

const cArray& meshArray(const Stream& s, const char* key) { return s.end["meshes"][0][key].rCa(); }

// A sphere of `radius` mm around `centre` in a volume of 0.7 mm pixels and
// 2.5 mm slices; image i of the stream, slice startImage + i of the volume,
// lies at z = firstZ + 2.5 i mm. The field falls radially with even samples,
// so the odd iso level 1 meets no sample.
struct SphereScene {
  static constexpr float pixel = 0.7f, slice = 2.5f, radius = 20.0f, firstZ = -27.5f;
  const float centre[3] = {0.33f, 1.17f, -0.41f};
  int width = 74, height = 74, slices = 22;

  // The world origin of the volume, whose slice 0 lies startImage slices below.
  static std::array<float, 3> origin(int startImage) {
    return {-25.0f, -24.0f, firstZ - slice * float(startImage)};
  }

  Stream stream(int startImage, int zReduction) const {
    Stream s = makeStream(width, height, startImage, 1, zReduction);
    const std::array<float, 3> o = origin(startImage);
    for (int i = 0; i < slices; ++i) {
      const float wz = firstZ + slice * float(i);
      addImage(s, width, height, [&](int x, int y) {
        const float d = std::hypot(o[0] + pixel * float(x) - centre[0],
                                   o[1] + pixel * float(y) - centre[1], wz - centre[2]);
        return 32768 + 2 * int(std::lround(500.0f * std::clamp((radius - d) / 2.0f, -1.0f, 1.0f)));
      });
    }
    const float ftm[16] = {pixel, 0, 0, 0, 0, pixel, 0, 0, 0, 0, slice, 0, o[0], o[1], o[2], 1};
    setFtm(s, ftm);
    return s;
  }
};

TEST(CpuXCreate, FactoryNamesAndTypes) {
  std::unique_ptr<cChain> step(create_cxcreate());
  EXPECT_STREQ(step->name(), "CpuXCreate");
  EXPECT_EQ(step->typeIn, "CPU::ANY");
  EXPECT_EQ(step->typeOut, "CPU::ANY");
  EXPECT_STREQ(getTypeIncxcreate(), "CPU::ANY");
  EXPECT_STREQ(getTypeOutcxcreate(), "CPU::ANY");
  EXPECT_EQ(step->next, nullptr);
  EXPECT_TRUE(static_cast<StepBase*>(step.get())->instName.empty());
}

TEST(CpuXCreate, SphereInWorldMillimetresIsClosedAndTrue) {
  const SphereScene scene;
  struct Case {
    int startImage, zReduction;
    double tolerance;
  } cases[] = {{0, 1, 0.02}, {10, 2, 0.04}, {10, 3, 0.06}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zReduction " << c.zReduction);
    Stream s = scene.stream(c.startImage, c.zReduction);
    const Result r = run(s);
    ASSERT_EQ(r.thrown, "");
    ASSERT_EQ(r.factor, 0);
    EXPECT_EQ(s.end["name"].rString(), "ROOT");
    EXPECT_EQ(s.end.rNs().size(), 2u);
    const cArray& vert = meshArray(s, "vert");
    const cArray& verti = meshArray(s, "verti");
    EXPECT_EQ(vert.nx, 3);
    EXPECT_EQ(vert.nz, 1);
    EXPECT_EQ(verti.nx, 3);
    const MeshFacts facts = inspectMesh(vert.ptr<float>(), verti.ptr<int>(), size_t(verti.ny));
    EXPECT_EQ(facts.borderEdges, 0u);
    EXPECT_EQ(facts.crowdedEdges, 0u);
    EXPECT_EQ(facts.misorientedEdges, 0u);
    EXPECT_EQ(facts.euler, 2);
    const double pi = std::acos(-1.0), r2 = double(scene.radius) * scene.radius;
    EXPECT_NEAR(facts.area / (4 * pi * r2), 1.0, c.tolerance);
    EXPECT_NEAR(facts.volume / (4.0 / 3.0 * pi * r2 * scene.radius), 1.0, c.tolerance);
    EXPECT_GT(facts.volume, 0.0) << "orientation: the normals point into the bright side";

    // Vertices off the pixel grid lie on kept planes, the slices startImage +
    // k * zReduction; those on the grid are on edges between two planes.
    const std::array<float, 3> o = SphereScene::origin(c.startImage);
    const auto offGrid = [](float v) { return std::fabs(v - std::round(v)) > 1e-3f; };
    const float diagonal = std::hypot(scene.pixel, scene.pixel, scene.slice * float(c.zReduction));
    int onPlanes = 0;
    const float* p = vert.ptr<float>();
    for (int v = 0; v < vert.ny; ++v, p += 3) {
      const float d =
          std::hypot(p[0] - scene.centre[0], p[1] - scene.centre[1], p[2] - scene.centre[2]);
      EXPECT_NEAR(d, scene.radius, diagonal);
      if (offGrid((p[0] - o[0]) / scene.pixel) || offGrid((p[1] - o[1]) / scene.pixel)) {
        ++onPlanes;
        const float s = (p[2] - o[2]) / scene.slice;
        EXPECT_NEAR(s, std::round(s), 1e-4f);
        EXPECT_EQ((int(std::lround(s)) - c.startImage) % c.zReduction, 0) << s;
      }
    }
    EXPECT_GT(onPlanes, vert.ny / 10);
  }
}

// The mesh of an end record is one closed surface (Euler 2) without edges of
// three triangles, degenerate triangles or turned triangles.
MeshFacts expectOneClosedSurface(const pnt& end) {
  const cArray& vert = end["meshes"][0]["vert"].rCa();
  const cArray& verti = end["meshes"][0]["verti"].rCa();
  const MeshFacts facts = inspectMesh(vert.ptr<float>(), verti.ptr<int>(), size_t(verti.ny));
  EXPECT_EQ(facts.borderEdges, 0u);
  EXPECT_EQ(facts.crowdedEdges, 0u);
  EXPECT_EQ(facts.degenerateTriangles, 0u);
  EXPECT_EQ(facts.misorientedEdges, 0u);
  EXPECT_EQ(facts.euler, 2);
  return facts;
}

// A ball whose samples are whole multiples of 16 (16 per voxel of distance
// from its surface), at levels equal to samples on and near its surface: a
// closed surface (Euler 2) without an edge of three triangles or a degenerate
// triangle, of as many triangles as one unit above the level, where every
// sample lies on the same side.
TEST(CpuXCreate, BallWithSamplesAtTheLevelStaysClosed) {
  const auto ball = [](int thresh) {
    Stream s = makeStream(32, 32, 0, thresh, 1);
    for (int z = 0; z < 32; ++z)
      addImage(s, 32, 32, [&](int x, int y) {
        const float d = std::hypot(x - 15.6f, y - 16.2f, z - 15.9f);
        return 32768 + 16 * int(std::lround(std::clamp(10.0f - d, -4.0f, 4.0f)));
      });
    EXPECT_EQ(run(s).thrown, "");
    return s;
  };
  for (const int thresh : {-16, 0, 16}) {
    SCOPED_TRACE(thresh);
    const Stream s = ball(thresh);
    expectOneClosedSurface(s.end);
    EXPECT_NEAR(double(meshArray(s, "verti").ny) / meshArray(ball(thresh + 1), "verti").ny, 1.0,
                0.01);
  }
}

// A ball of radius 30 voxels in 240 x 240 images, 70 of them: on every core
// the step cuts the layers into many slabs, and the ball crosses the cuts.
Stream ballAcrossSlabs() {
  Stream s = makeStream(240, 240, 0, 0, 1);
  for (int z = 0; z < 70; ++z)
    addImage(s, 240, 240, [&](int x, int y) {
      const float d = std::hypot(x - 120.3f, y - 119.6f, z - 34.8f);
      return 32768 + int(std::lround(std::clamp(100 * (30 - d), -3000.0f, 3000.0f)));
    });
  return s;
}

// The end record after marching `s` on `threads` threads (0: every core).
pnt marchOn(unsigned threads, Stream& s) {
  workers::setLimit(threads);
  s.end = pnt::make(tNameSpace);
  s.end.add("eventType", steps::EVENT_END);
  EXPECT_EQ(run(s).thrown, "");
  workers::setLimit(0);
  return s.end;
}

void expectSameMesh(const pnt& a, const pnt& b) {
  for (const char* key : {"vert", "verti"}) {
    const cArray& x = a["meshes"][0][key].rCa();
    const cArray& y = b["meshes"][0][key].rCa();
    ASSERT_EQ(x.ny, y.ny) << key;
    EXPECT_EQ(std::memcmp(x.data, y.data, size_t(x.byteSize())), 0) << key;
  }
}

TEST(CpuXCreate, BallAcrossManySlabsIsClosedAndTheOneCoreSurface) {
  Stream s = ballAcrossSlabs();
  const pnt oneCore = marchOn(1, s);
  const pnt everyCore = marchOn(0, s);
  expectSameMesh(oneCore, everyCore);
  const MeshFacts facts = expectOneClosedSurface(everyCore);
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(facts.area / (4 * pi * 30 * 30), 1.0, 0.02);
}

// The step keeps its own share of what it still needs: a sender may drop each
// image record as soon as it was sent.
TEST(CpuXCreate, ImagesMayBeDroppedOnceSent) {
  Stream s = ballAcrossSlabs();
  const pnt kept = marchOn(0, s);
  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  std::unique_ptr<cChain> step(create_cxcreate());
  testing::internal::CaptureStdout();
  step->event(s.header);
  for (pnt& image : s.images) {
    pnt copy = pnt::make(tNameSpace);
    copy.deepCopy(image);
    step->event(copy);
    image = pnt(); // the stream's own share goes too
  }
  step->event(end);
  testing::internal::GetCapturedStdout();
  expectSameMesh(kept, end);
}

TEST(CpuXCreate, OneCornerTriangleInSliceIndicesWithoutFtm) {
  Stream s = makeStream(2, 2, 7, -450, 1);
  const int inside = 32768 - 500, outside = 32768 - 400; // iso 32318
  addImage(s, 2, 2, [&](int x, int y) { return x == 0 && y == 0 ? inside : outside; });
  addImage(s, 2, 2, [&](int, int) { return outside; });
  const Result r = run(s);
  EXPECT_EQ(r.out,
            "           -450 fThesh\n              3 size\n     full index \"full index\"\n");
  const cArray& vert = meshArray(s, "vert");
  const std::vector<float> expected = {0.5f, 0, 7, 0, 0, 7.5f, 0, 0.5f, 7};
  EXPECT_EQ(std::vector<float>(vert.ptr<float>(), vert.ptr<float>() + 9), expected);
  const cArray& verti = meshArray(s, "verti");
  EXPECT_EQ(std::vector<int>(verti.ptr<int>(), verti.ptr<int>() + verti.count()),
            (std::vector<int>{0, 1, 2}));
}

TEST(CpuXCreate, ZReductionKeepsEveryNthImage) {
  // Kept images 0 and 6 are bright in their left column, 3 in its right one;
  // the skipped ones are bright everywhere. Edge points lie halfway.
  Stream s = makeStream(3, 3, 10, 0, 3);
  for (int i = 0; i < 8; ++i)
    addImage(s, 3, 3, [&](int x, int) {
      const bool bright = i % 3 != 0 || x == (i == 3 ? 2 : 0);
      return bright ? 32768 + 1000 : 32768 - 1000;
    });
  run(s);
  const cArray& vert = meshArray(s, "vert");
  std::vector<float> slices;
  for (int v = 0; v < vert.ny; ++v)
    slices.push_back(vert.ptr<float>()[3 * v + 2]);
  std::sort(slices.begin(), slices.end());
  slices.erase(std::unique(slices.begin(), slices.end()), slices.end());
  EXPECT_EQ(slices, (std::vector<float>{10, 11.5f, 13, 14.5f, 16}));
}

TEST(CpuXCreate, EmptyOutcomesLeaveTheEndRecordEmpty) {
  const auto stripe = [](int x, int) { return x == 1 ? 40000 : 0; };
  struct Case {
    const char* what;
    int width, height, images, zReduction;
    std::function<int(int, int)> sample;
  } cases[] = {
      {"one image", 4, 4, 1, 1, stripe},
      {"one kept image", 4, 4, 2, 2, stripe},
      {"width 1", 1, 5, 3, 1, stripe},
      {"height 1", 5, 1, 3, 1, stripe},
      {"no images", 4, 4, 0, 1, stripe},
      {"all inside", 4, 4, 3, 1, [](int, int) { return 32768; }},
      {"all outside", 4, 4, 3, 1, [](int, int) { return 65535; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s = makeStream(c.width, c.height, 0, 0, c.zReduction);
    for (int i = 0; i < c.images; ++i)
      addImage(s, c.width, c.height, c.sample);
    setFtm(s, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Result r = run(s);
    EXPECT_EQ(r.factor, 0);
    EXPECT_EQ(r.thrown, "");
    EXPECT_TRUE(s.end.rNs().empty());
    EXPECT_EQ(r.out, "              0 fThesh\n");
  }
}

TEST(CpuXCreate, ReductionFactorRounding) {
  const std::pair<int64_t, int> cases[] = {{3200001, 1}, {5120000, 1}, {6400000, 2},
                                           {8000000, 2}, {9600000, 3}, {33000000, 10}};
  for (const auto& [vertices, factor] : cases)
    EXPECT_EQ(reductionFactor(vertices), factor) << vertices;
}

// A 3D checkerboard has one vertex on every grid edge, so its size picks the
// vertex count exactly: 1372 x 292 x 3 gives 3,200,000, 1358 x 35 x 23 one more.
Stream checkerboard(int width, int height, int slices) {
  Stream s = makeStream(width, height, 0, 100 - 32768, 1);
  for (int z = 0; z < slices; ++z)
    addImage(s, width, height, [&](int x, int y) { return (x + y + z) % 2 ? 200 : 0; });
  return s;
}

TEST(CpuXCreate, AtTheVertexLimitTheMeshIsWritten) {
  Stream s = checkerboard(1372, 292, 3);
  const Result r = run(s);
  EXPECT_EQ(r.factor, 0);
  EXPECT_EQ(meshArray(s, "vert").ny, 3200000);
  EXPECT_EQ(meshArray(s, "verti").ny, 4 * 1371 * 291 * 2);
}

TEST(CpuXCreate, PastTheVertexLimitTheFactorIsThrown) {
  Stream s = checkerboard(1358, 35, 23);
  const Result r = run(s);
  EXPECT_EQ(r.factor, 1);
  EXPECT_TRUE(s.end.rNs().empty());
  EXPECT_EQ(r.out,
            "         -32668 fThesh\n        3200001 size\n              1 size / 3200000\n");
}

TEST(CpuXCreate, MissingOrMalformedKeysThrow) {
  struct Case {
    const char* what;
    std::function<void(Stream&)> spoil;
    const char* error;
  } cases[] = {
      {"no thresh", [](Stream& s) { s.header.erase("thresh"); }, "[thresh] not found"},
      {"no dataX", [](Stream& s) { s.header.erase("dataX"); }, "[dataX] not found"},
      {"no startImage", [](Stream& s) { s.header.erase("startImage"); }, "[startImage] not found"},
      {"no data", [](Stream& s) { s.images[1].erase("data"); }, "[data] not found"},
      {"float thresh",
       [](Stream& s) {
         s.header.erase("thresh");
         s.header.add("thresh", 1.0f);
       },
       "varitype::getv() type error!"},
      {"negative size",
       [](Stream& s) {
         s.header["dataX"].rInt() = -4;
         s.header["dataY"].rInt() = -4;
       },
       "CpuXCreate: negative image size"},
      {"data of another size",
       [](Stream& s) {
         s.images[1].erase("data");
         s.images[1].add("data", cArray(tUshort, 4, 5, 1));
       },
       "CpuXCreate: \"data\" is not dataX x dataY unsigned shorts"},
      {"data of signed shorts",
       [](Stream& s) {
         s.images[0].erase("data");
         s.images[0].add("data", cArray(tShort, 4, 4, 1));
       },
       "CpuXCreate: \"data\" is not dataX x dataY unsigned shorts"},
      {"short ftm", [](Stream& s) { s.end.add("ftm", cArray(tFloat, 12, 1, 1)); },
       "CpuXCreate: \"ftm\" is not 16 floats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s = makeStream(4, 4, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
      addImage(s, 4, 4, [](int x, int) { return x < 2 ? 32000 : 34000; });
    c.spoil(s);
    EXPECT_EQ(run(s).thrown, c.error);
  }
}

TEST(CpuXCreate, ZReductionBelowOneOrNotAnIntKeepsEveryImage) {
  for (const bool asFloat : {false, true}) {
    Stream s = makeStream(3, 3, 0, 0, asFloat ? 2 : 0);
    if (asFloat) {
      s.header.erase("zReduction");
      s.header.add("zReduction", 2.0f);
    }
    for (int i = 0; i < 3; ++i)
      addImage(s, 3, 3, [&](int x, int) { return i == 1 && x == 0 ? 33768 : 31768; });
    run(s);
    const cArray& vert = meshArray(s, "vert");
    float top = 0;
    for (int v = 0; v < vert.ny; ++v)
      top = std::max(top, vert.ptr<float>()[3 * v + 2]);
    EXPECT_FLOAT_EQ(top, 1.5f) << "slice 2 was used";
  }
}

TEST(CpuXCreate, OtherEventsAreIgnoredAndEveryHeaderStartsAfresh) {
  Stream s = makeStream(2, 2, 0, 0, 1);
  addImage(s, 2, 2, [](int x, int) { return x ? 40000 : 100; });
  addImage(s, 2, 2, [](int x, int) { return x ? 40000 : 100; });
  std::unique_ptr<cChain> step(create_cxcreate());
  pnt other = pnt::make(tNameSpace);
  other.add("eventType", 0x1002);
  testing::internal::CaptureStdout();
  step->event(s.header);
  step->event(s.images[0]);
  step->event(other);
  // Two whole streams on one step: the second must not find the first one's
  // points in the weld caches.
  for (int stream = 0; stream < 2; ++stream) {
    pnt end = pnt::make(tNameSpace);
    end.add("eventType", steps::EVENT_END);
    step->event(s.header);
    for (pnt& image : s.images)
      step->event(image);
    step->event(end);
    testing::internal::GetCapturedStdout();
    const cArray& verti = end["meshes"][0]["verti"].rCa();
    EXPECT_EQ(end["meshes"][0]["vert"].rCa().ny, 4);
    EXPECT_EQ(std::vector<int>(verti.ptr<int>(), verti.ptr<int>() + verti.count()),
              (std::vector<int>{0, 1, 2, 3, 0, 2}))
        << stream;
    testing::internal::CaptureStdout();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(other.rNs().size(), 1u);
}

} // namespace
