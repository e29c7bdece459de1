// The marching-cubes step on the real head CT, read by the DICOM reader step:
// no cracks between cells, one large surface open only at the first and last
// slices, and nothing lost on 512 x 512 images.
#include "cpu_xcreate.h"
#include "dicom_reader.h"
#include "layer_march.h"
#include "march_reference.h"
#include "mesh_checks.h"
#include "step_test_support.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace {

constexpr int kSlices = 108;

class HeadCt : public testing::Test {
protected:
  static void TearDownTestSuite() { series.records.clear(); }

  // The series is read once, by the first test that runs; a read that fails
  // (its data missing included) fails that test with the reason.
  void SetUp() override {
    if (series.records.empty()) {
      pnt request = readRequest(sampleDicom("ct_head"));
      DicomReader1 reader;
      reader.setNext(&series);
      ASSERT_EQ(sendCapturingConsole(reader, request).thrown, "");
    }
    ASSERT_EQ(series.records.size(), size_t(kSlices + 2)) << "the head CT was not read whole";
  }

  // Replays `records` (the series read, or a copy of it) into a fresh step at
  // `thresh` and returns the end record.
  static pnt march(int thresh, std::vector<pnt>& records = series.records, int zReduction = 1) {
    pnt& header = records.front();
    for (const auto& [key, value] :
         {std::pair{"thresh", thresh}, {"startImage", 0}, {"zReduction", zReduction}}) {
      header.add(key, value, false);
      header[key].rInt() = value;
    }
    pnt end = newRecord();
    end.add("eventType", steps::EVENT_END);
    std::unique_ptr<cChain> step(create_cxcreate());
    testing::internal::CaptureStdout();
    for (size_t i = 0; i + 1 < records.size(); ++i)
      step->event(records[i]);
    step->event(end);
    testing::internal::GetCapturedStdout();
    return end;
  }

  // The series with every signed sample rounded to a multiple of `step`, the
  // header and end record shared.
  static std::vector<pnt> quantised(int step) {
    std::vector<pnt> records = {series.records.front()};
    for (size_t i = 1; i + 1 < series.records.size(); ++i) {
      const cArray& in = series.records[i]["data"].rCa();
      cArray data(tUshort, in.nx, in.ny, 1);
      for (uint64_t k = 0; k < in.count(); ++k) {
        const long value = std::lround((in.ptr<uint16_t>()[k] - 32768) / double(step)) * step;
        data.ptr<uint16_t>()[k] = uint16_t(32768 + value);
      }
      pnt& image = records.emplace_back(newRecord());
      image.add("eventType", steps::EVENT_DATA);
      image.add("data", std::move(data));
    }
    records.push_back(series.records.back());
    return records;
  }

  static RecordingStep series;
};

RecordingStep HeadCt::series;

struct Components {
  std::vector<int> parent;
  explicit Components(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int root(int v) {
    while (parent[size_t(v)] != v)
      v = parent[size_t(v)] = parent[size_t(parent[size_t(v)])];
    return v;
  }
  void join(int a, int b) { parent[size_t(root(a))] = root(b); }
};

// The data's README gives scikit-image's counts on the volume padded by one
// voxel (so closed at the ends): about 512,000 triangles at -300.5 HU with 73 %
// in the largest piece, about 672,000 at 300.5 HU with 79 %. Levels -301 and
// 300 split the samples the same way.
TEST_F(HeadCt, SurfacesAreCrackFreeAndOpenOnlyAtTheEndSlices) {
  struct Case {
    int thresh;
    double triangles, largestShare;
  } cases[] = {{-301, 512000, 0.73}, {300, 672000, 0.79}};
  for (const Case& c : cases) {
    const int thresh = c.thresh;
    SCOPED_TRACE(thresh);
    const pnt end = march(thresh);
    const cArray& vert = end["meshes"][0]["vert"].rCa();
    const cArray& verti = end["meshes"][0]["verti"].rCa();
    const float* v = vert.ptr<float>();
    const int* t = verti.ptr<int>();

    // No point is made twice: every edge shared by two cells welds.
    std::set<std::array<float, 3>> points;
    for (int i = 0; i < vert.ny; ++i)
      points.insert({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
    EXPECT_EQ(points.size(), size_t(vert.ny));

    // The largest object and its border: the surface may only be cut where the
    // volume ends, at the first and last slice (identity "ftm": z is the slice).
    Components parts(size_t(vert.ny));
    for (int i = 0; i < 3 * verti.ny; i += 3) {
      parts.join(t[i], t[i + 1]);
      parts.join(t[i], t[i + 2]);
    }
    std::map<int, int> trianglesOf;
    for (int i = 0; i < 3 * verti.ny; i += 3)
      ++trianglesOf[parts.root(t[i])];
    const auto largest = std::max_element(trianglesOf.begin(), trianglesOf.end(),
                                          [](auto& a, auto& b) { return a.second < b.second; });
    std::vector<int> own;
    for (int i = 0; i < 3 * verti.ny; i += 3)
      if (parts.root(t[i]) == largest->first)
        own.insert(own.end(), t + i, t + i + 3);
    std::map<std::pair<int, int>, int> edgeUse;
    for (size_t i = 0; i < own.size(); i += 3)
      for (size_t k = 0; k < 3; ++k)
        ++edgeUse[std::minmax(own[i + k], own[i + (k + 1) % 3])];
    size_t inside = 0, atEnds = 0;
    for (const auto& [edge, uses] : edgeUse)
      if (uses == 1) {
        const float z0 = v[3 * edge.first + 2], z1 = v[3 * edge.second + 2];
        const bool endSlice = (z0 == 0 && z1 == 0) || (z0 == kSlices - 1 && z1 == kSlices - 1);
        ++(endSlice ? atEnds : inside);
      }
    const MeshFacts facts = inspectMesh(v, own.data(), own.size() / 3);
    EXPECT_EQ(inside, 0u);
    EXPECT_GT(atEnds, 100u);
    EXPECT_EQ(facts.crowdedEdges, 0u);
    EXPECT_EQ(facts.misorientedEdges, 0u);
    EXPECT_NEAR(verti.ny / c.triangles, 1.0, 0.15);
    EXPECT_NEAR(double(largest->second) / verti.ny, c.largestShare, 0.05);
  }
}

// Samples that are all multiples of 16 at levels equal to many of them (bone
// and skin): no edge of three triangles, no degenerate triangle, and as many
// triangles, within 1 %, as one unit below and above.
TEST_F(HeadCt, LevelsEqualToSampleValuesGiveManifoldSurfaces) {
  std::vector<pnt> records = quantised(16);
  for (const int level : {400, -304}) {
    SCOPED_TRACE(level);
    const pnt end = march(level, records);
    const cArray& vert = end["meshes"][0]["vert"].rCa();
    const cArray& verti = end["meshes"][0]["verti"].rCa();
    const MeshFacts facts = inspectMesh(vert.ptr<float>(), verti.ptr<int>(), size_t(verti.ny));
    EXPECT_EQ(facts.crowdedEdges, 0u);
    EXPECT_EQ(facts.degenerateTriangles, 0u);
    EXPECT_EQ(facts.misorientedEdges, 0u);
    for (const int neighbour : {level - 1, level + 1}) {
      const double triangles = march(neighbour, records)["meshes"][0]["verti"].rCa().ny;
      EXPECT_NEAR(verti.ny / triangles, 1.0, 0.01) << neighbour;
    }
  }
}

// On every core the step cuts the layers into slabs and joins them: the same
// vertices in the same order and the same triangles as on one core, at the
// skin, soft-tissue and bone levels, with every slice and every third.
TEST_F(HeadCt, EveryCoreGivesTheOneCoreSurface) {
  for (const int zReduction : {1, 3})
    for (const int thresh : {-301, 40, 300}) {
      SCOPED_TRACE(testing::Message() << "level " << thresh << ", zReduction " << zReduction);
      workers::setLimit(1);
      const pnt oneCore = march(thresh, series.records, zReduction);
      workers::setLimit(0);
      const pnt everyCore = march(thresh, series.records, zReduction);
      for (const char* key : {"vert", "verti"}) {
        const cArray& a = oneCore["meshes"][0][key].rCa();
        const cArray& b = everyCore["meshes"][0][key].rCa();
        ASSERT_EQ(a.ny, b.ny) << key;
        EXPECT_GT(a.ny, 1000);
        EXPECT_EQ(std::memcmp(a.data, b.data, size_t(a.byteSize())), 0) << key;
      }
    }
}

// Three slices of the CT enlarged to 512 x 512 (bilinear), against the plain
// rules: every triangle reaches the mesh, in the same order.
TEST_F(HeadCt, WideImagesLoseNoTriangle) {
  Volume volume;
  for (const int slice : {40, 41, 42}) {
    const cArray& data = series.records[size_t(slice + 1)]["data"].rCa();
    const uint16_t* in = data.ptr<uint16_t>();
    std::vector<uint16_t>& out = volume.emplace_back(512 * 512);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const float fx = std::min(x * 255.0f / 511.0f, 254.999f),
                    fy = std::min(y * 255.0f / 511.0f, 254.999f);
        const int x0 = int(fx), y0 = int(fy);
        const float ax = fx - float(x0), ay = fy - float(y0);
        const auto at = [&](int xx, int yy) { return float(in[yy * 256 + xx]); };
        const float value = (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay) +
                            (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
        out[size_t(y * 512 + x)] = uint16_t(value + 0.5f);
      }
  }
  for (const int iso : {32768 - 301, 32768 + 300}) {
    const Surface got = marchInSlabs(volume, {0, 1, 2}, 512, 512, 1.0f, iso);
    const Surface expected = referenceMarch(volume, {0, 1, 2}, 512, 512, 1.0f, iso);
    EXPECT_EQ(got.triangles.size(), expected.triangles.size());
    EXPECT_EQ(got.triangles, expected.triangles);
    EXPECT_EQ(got.vertices, expected.vertices);
    EXPECT_GT(got.triangles.size(), 30000u);
  }
}

} // namespace
