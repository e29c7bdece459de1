// CpuXCreate: the marching-cubes step.
#include "cpu_xcreate.h"

#include "ptree_access.h"
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>

namespace {

// Samples per run of pass one: enough to outweigh a job's own cost, small
// enough to give every core several runs of a series.
constexpr int64_t kSamplesPerRun = int64_t(1) << 19;
constexpr int kMaxRunSlices = 64;
// Slabs of pass two per thread: a few, so that a thread slowed by other work
// on the machine holds up little, while the joins stay few.
constexpr size_t kSlabsPerThread = 3;

void probeJob(int pass, size_t job) {
  if (const auto probe = marchJobProbe.load(std::memory_order_relaxed))
    probe(pass, job);
}

} // namespace

std::atomic<void (*)(int, size_t)> marchJobProbe{nullptr};

struct CpuXCreate::SliceRun {
  // Filled by the step before the job starts.
  int first = 0;                        // the kept index of its first slice
  std::vector<const uint16_t*> samples; // of its slices
  SliceRun* below = nullptr;            // the run before
  // Filled by the job.
  std::vector<uint64_t> maps;      // its slices' inside maps, one after another
  std::vector<int64_t> planeEdges; // per slice
  std::vector<int64_t> layerEdges; // per layer between its slices
  std::vector<int64_t> triangles;  // the same, unless the surface is too large
  // The layer from its last slice to the next run's first, counted by the
  // second of the two jobs to finish; `above` is set before the next run is
  // queued.
  SliceRun* above = nullptr;
  std::atomic<int> finishedAround{0};
  int64_t seamEdges = 0, seamTriangles = 0;

  const uint64_t* map(size_t i, const SliceGrid& grid) const {
    return maps.data() + i * grid.mapWords();
  }
};

int reductionFactor(int64_t vertexCount) {
  // The product is taken in single precision on purpose: in double precision
  // 5,120,000 vertices would give 2.
  return int(double(float(vertexCount) * 3.125e-7f) + 0.4);
}

const char* CpuXCreate::name() const { return "CpuXCreate"; }

void CpuXCreate::onHeader(pnt& record) {
  width = record["dataX"].rInt();
  height = record["dataY"].rInt();
  if (width < 0 || height < 0)
    throw "CpuXCreate: negative image size";
  eventCount = 0;
  zReduction = 1;
  if (record.exists("zReduction") && record["zReduction"].tag() == tInt)
    zReduction = std::max(record["zReduction"].rInt(), 1);
  startImage = record["startImage"].rInt();
  thresh = float(record["thresh"].rInt());
  TRACE_AS(thresh, "fThesh");
  // Levels beyond the sample range classify alike; clamping keeps the
  // conversion to int defined.
  iso = int(std::clamp(32768.0f + thresh, -1.0f, 65536.0f));
  // A former stream's runs are dropped, or waited for when running; what one
  // of them threw belongs to that stream, not to this one.
  jobs.cancel();
  try {
    jobs.wait();
  } catch (...) {
  }
  dropStream();
  verticesFound = 0;
  grid = std::make_unique<SliceGrid>(width, height);
  workers::expectJobs(); // the first run comes after a few images
  runSlices = int(std::clamp<int64_t>(
      kSamplesPerRun / std::max<int64_t>(int64_t(width) * height, 1), 1, kMaxRunSlices));
  slicesQueued = 0;
  keptCount = 0;
}

void CpuXCreate::onData(pnt& record) {
  if (eventCount % zReduction != 0) {
    ++eventCount;
    return;
  }
  const pnt& data = record["data"];
  const cArray& samples = data.rCa();
  if (samples.elemTag != tUshort || samples.count() != uint64_t(width) * uint64_t(height))
    throw "CpuXCreate: \"data\" is not dataX x dataY unsigned shorts";
  kept.push_back(data);
  previousSlice = &samples;
  ++keptCount;
  ++eventCount;
  if (keptCount - slicesQueued >= runSlices)
    queueRun();
  // While many runs wait, the next image waits too.
  jobs.waitUntilAtMost(2 * size_t(workers::count()));
}

void CpuXCreate::queueRun() {
  if (!grid->hasCells()) { // no cells, no surface: nothing to classify
    slicesQueued = keptCount;
    return;
  }
  auto run = std::make_unique<SliceRun>();
  run->first = slicesQueued;
  for (int k = slicesQueued; k < keptCount; ++k)
    run->samples.push_back(kept[size_t(k)].rCa().ptr<uint16_t>());
  slicesQueued = keptCount;
  if (!runs.empty()) {
    run->below = runs.back().get();
    run->below->above = run.get();
  }
  SliceRun* work = run.get();
  runs.push_back(std::move(run));
  jobs.run([this, work, place = runs.size() - 1] {
    probeJob(1, place);
    const SliceGrid& slices = *grid;
    const size_t count = work->samples.size();
    work->maps.resize(count * slices.mapWords());
    int64_t vertices = 0;
    for (size_t i = 0; i < count; ++i) {
      slices.classify(work->samples[i], iso, work->maps.data() + i * slices.mapWords());
      work->planeEdges.push_back(slices.crossedPlaneEdges(work->map(i, slices)));
      vertices += work->planeEdges.back();
      if (i > 0) {
        work->layerEdges.push_back(
            slices.crossedLayerEdges(work->map(i - 1, slices), work->map(i, slices)));
        vertices += work->layerEdges.back();
      }
    }
    // A surface known to be too large needs no triangles.
    if (countVertices(vertices))
      for (size_t i = 1; i < count; ++i)
        work->triangles.push_back(
            slices.layerTriangles(work->map(i - 1, slices), work->map(i, slices)));
    // The seams on either side, once both runs around one are done.
    if (work->below && work->below->finishedAround.fetch_add(1, std::memory_order_acq_rel) == 1)
      countSeam(*work->below);
    if (work->finishedAround.fetch_add(1, std::memory_order_acq_rel) == 1)
      countSeam(*work);
  });
}

bool CpuXCreate::countVertices(int64_t n) {
  return verticesFound.fetch_add(n, std::memory_order_relaxed) + n <= kMaxMeshVertices;
}

void CpuXCreate::countSeam(SliceRun& run) {
  const uint64_t* lower = run.map(run.samples.size() - 1, *grid);
  const uint64_t* upper = run.above->map(0, *grid);
  run.seamEdges = grid->crossedLayerEdges(lower, upper);
  if (countVertices(run.seamEdges))
    run.seamTriangles = grid->layerTriangles(lower, upper);
}

void CpuXCreate::onEnd(pnt& record) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (record.exists("ftm")) {
    const pnt& ftm = record["ftm"];
    if (ftm.tag() != tArray || ftm.rCa().elemTag != tFloat || ftm.rCa().count() != 16)
      throw "CpuXCreate: \"ftm\" is not 16 floats";
    std::memcpy(m, ftm.rCa().data, sizeof m);
  }
  record.rNs().clear();
  // The last runs, then the slabs: no thread should fall asleep between.
  const workers::KeepAwake awake;
  try {
    if (keptCount > slicesQueued)
      queueRun();
    jobs.wait();
    writeMesh(record, m);
  } catch (...) {
    dropStream();
    throw;
  }
  dropStream();
}

void CpuXCreate::dropStream() {
  runs.clear();
  kept.clear();
  previousSlice = nullptr;
}

// The kept slices as pass one left them, and where each layer's vertices and
// triangles start in the whole surface (one entry more: the sizes).
struct CpuXCreate::Counted {
  std::vector<const uint64_t*> maps;
  std::vector<const uint16_t*> samples;
  std::vector<int64_t> firstVertex, firstTriangle;
  int layers() const { return int(firstVertex.size()) - 1; }
};

CpuXCreate::Counted CpuXCreate::counted() const {
  Counted volume;
  const int layers = runs.empty() ? 0 : keptCount - 1;
  volume.firstVertex.assign(size_t(std::max(layers, 0)) + 1, 0);
  volume.firstTriangle.assign(volume.firstVertex.size(), 0);
  for (const std::unique_ptr<SliceRun>& run : runs)
    for (size_t i = 0; i < run->samples.size(); ++i) {
      volume.maps.push_back(run->map(i, *grid));
      volume.samples.push_back(run->samples[i]);
      const size_t k = size_t(run->first) + i;
      if (int(k) >= layers)
        continue;
      // Layer k numbers the vertices of its upper plane and its z edges
      // (layer 0 those of its lower plane too).
      const bool inRun = i + 1 < run->samples.size();
      const int64_t upperPlane = inRun ? run->planeEdges[i + 1] : run->above->planeEdges[0];
      volume.firstVertex[k + 1] = (inRun ? run->layerEdges[i] : run->seamEdges) + upperPlane +
                                  (k == 0 ? run->planeEdges[0] : 0);
      // Triangles were counted unless the surface is too large.
      if (!inRun)
        volume.firstTriangle[k + 1] = run->seamTriangles;
      else if (i < run->triangles.size())
        volume.firstTriangle[k + 1] = run->triangles[i];
    }
  for (size_t k = 1; k < volume.firstVertex.size(); ++k) {
    volume.firstVertex[k] += volume.firstVertex[k - 1];
    volume.firstTriangle[k] += volume.firstTriangle[k - 1];
  }
  return volume;
}

namespace {

// The first layer of each of up to `count` slabs of about equal work, then the
// number of layers: a layer costs by its vertices and triangles, and by its
// cells, which every pass looks at (`cellWork` per layer).
std::vector<int> cutSlabs(const std::vector<int64_t>& firstVertex,
                          const std::vector<int64_t>& firstTriangle, int64_t cellWork,
                          size_t count) {
  const int layers = int(firstVertex.size()) - 1;
  const auto workBefore = [&](int k) {
    return firstVertex[size_t(k)] + firstTriangle[size_t(k)] + cellWork * k;
  };
  std::vector<int> starts = {0};
  for (int k = 1; k < layers && starts.size() < count; ++k)
    if (workBefore(k) >= workBefore(layers) * int64_t(starts.size()) / int64_t(count))
      starts.push_back(k);
  starts.push_back(layers);
  return starts;
}

} // namespace

void CpuXCreate::writeMesh(pnt& record, const float (&m)[16]) {
  const Counted volume = counted();
  const int64_t count = volume.firstVertex.back();
  if (count > kMaxMeshVertices) {
    TRACE_AS(count, "size");
    TRACE_AS(count / kMaxMeshVertices, "size / 3200000");
    throw reductionFactor(count);
  }
  if (count == 0)
    return;
  TRACE_AS(count, "size");
  TRACE("full index");

  cArray vert = ptree_access::unfilledArray(tFloat, 3, int32_t(count), 1, false);
  cArray verti =
      ptree_access::unfilledArray(tInt, 3, int32_t(volume.firstTriangle.back()), 1, false);
  VertexPlacement placement;
  placement.world = true;
  std::copy(m, m + 16, placement.m);
  placement.start = float(startImage);
  placement.reduction = float(zReduction);
  marchSlabs(volume, placement, vert.ptr<float>(), verti.ptr<int>());

  cNameSpace mesh;
  mesh.add("vert", std::move(vert));
  mesh.add("verti", std::move(verti));
  cNameSpaceArray meshes;
  meshes.pushNew().rNs() = std::move(mesh);
  record.add("name", "ROOT");
  record.add("meshes", std::move(meshes));
}

void CpuXCreate::marchSlabs(const Counted& volume, const VertexPlacement& placement,
                            float* vertices, int32_t* triangles) const {
  const std::vector<int64_t>& firstVertex = volume.firstVertex;
  const std::vector<int64_t>& firstTriangle = volume.firstTriangle;
  const size_t threads = workers::count();
  const std::vector<int> starts =
      cutSlabs(firstVertex, firstTriangle, int64_t(grid->mapWords()) * 2,
               std::min(size_t(volume.layers()), threads == 1 ? 1 : kSlabsPerThread * threads));
  const size_t slabs = starts.size() - 1;

  // Each slab's last plane, and, per pair of neighbours, how many of the two
  // are done: the second replaces the upper one's names of the vertices below
  // (-1 - r) by their numbers.
  std::vector<std::vector<int32_t>> topPlanes(slabs);
  std::vector<std::atomic<int>> finishedAround(slabs);
  const auto join = [&](size_t s) {
    const std::vector<int32_t>& below = topPlanes[s - 1];
    int32_t* corner = triangles + 3 * firstTriangle[size_t(starts[s])];
    int32_t* end = triangles + 3 * firstTriangle[size_t(starts[s]) + 1];
    for (; corner < end; ++corner)
      if (*corner < 0)
        *corner = below[size_t(-1 - *corner)];
  };
  std::mutex idleMutex; // guards idle, the marchers that no job uses
  std::vector<std::unique_ptr<LayerMarcher>> idle;
  parallelFor(slabs, [&](size_t s) {
    probeJob(2, s);
    std::unique_ptr<LayerMarcher> marcher;
    {
      const std::lock_guard<std::mutex> lock(idleMutex);
      if (!idle.empty()) {
        marcher = std::move(idle.back());
        idle.pop_back();
      }
    }
    if (!marcher)
      marcher = std::make_unique<LayerMarcher>();
    const size_t first = size_t(starts[s]), end = size_t(starts[s + 1]);
    SlabOutput out;
    out.firstVertex = int32_t(firstVertex[first]);
    out.vertices = vertices + 3 * firstVertex[first];
    out.triangles = triangles + 3 * firstTriangle[first];
    out.placement = placement;
    marcher->startSlab(*grid, s > 0, out);
    for (size_t k = first; k < end; ++k)
      marcher->addLayer(volume.maps[k], volume.maps[k + 1], volume.samples[k],
                        volume.samples[k + 1], float(int64_t(k) + 1 + startImage), iso);
    assert(marcher->vertexCount() == firstVertex[end] - firstVertex[first]);
    assert(marcher->triangleCount() == firstTriangle[end] - firstTriangle[first]);
    topPlanes[s] = marcher->topPlane();
    {
      const std::lock_guard<std::mutex> lock(idleMutex);
      idle.push_back(std::move(marcher));
    }
    if (s + 1 < slabs && finishedAround[s].fetch_add(1, std::memory_order_acq_rel) == 1)
      join(s + 1);
    if (s > 0 && finishedAround[s - 1].fetch_add(1, std::memory_order_acq_rel) == 1)
      join(s);
  });
}

cChain* create_cxcreate() {
  auto* step = new CpuXCreate();
  step->typeIn = getTypeIncxcreate();
  step->typeOut = getTypeOutcxcreate();
  return step;
}

const char* getTypeIncxcreate() { return "CPU::ANY"; }

const char* getTypeOutcxcreate() { return "CPU::ANY"; }
