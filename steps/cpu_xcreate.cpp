// CpuXCreate: the marching-cubes step.
#include "cpu_xcreate.h"

#include "trace.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Cells per slab: enough work to outweigh a slab's own passes over its first
// and last planes, small enough to give every core several slabs of a series.
constexpr int64_t kCellsPerSlab = int64_t(1) << 18;
constexpr int kMaxSlabLayers = 64;

} // namespace

struct CpuXCreate::Slab {
  // Filled by the step before the job starts.
  std::vector<pnt> slices; // the kept images' "data", first to last; released once done
  std::vector<const uint16_t*> samples;
  float firstZ = 0; // z0 of the first layer
  bool fromBelow = false;
  // Filled by the job: where the marcher that marched the slab keeps its
  // vertices and triangles (values [first, end) of its lists).
  const LayerMarcher* marcher = nullptr;
  size_t firstVertexValue = 0, endVertexValue = 0;
  size_t firstTriangleValue = 0, endTriangleValue = 0;
  std::vector<int32_t> topPlane;
  int64_t vertexCount = 0;
  std::atomic<bool> done{false};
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
  if (int64_t(width) * height > LayerMarcher::kMaxPixels)
    throw "CpuXCreate: image too large";
  // A former stream's slabs are dropped, or waited for when running; what
  // one of them threw belongs to that stream, not to this one.
  jobs.cancel();
  try {
    jobs.wait();
  } catch (...) {
  }
  slabs.clear();
  kept.clear();
  budget = std::make_unique<VertexBudget>(kMaxMeshVertices);
  const int64_t cells = std::max<int64_t>(int64_t(width - 1) * (height - 1), 1);
  // One thread marches the whole volume as one slab.
  slabLayers = workers::count() == 1
                   ? INT_MAX
                   : int(std::clamp<int64_t>(kCellsPerSlab / cells, 2, kMaxSlabLayers));
  layersQueued = 0;
  keptReleased = 0;
  previousSlice = nullptr;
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
  if (keptCount - 1 - layersQueued >= slabLayers)
    queueSlab();
  // While many slabs wait, the next image waits too.
  jobs.waitUntilAtMost(2 * size_t(workers::count()));
  releaseDoneSlices();
}

void CpuXCreate::queueSlab() {
  auto slab = std::make_unique<Slab>();
  const int first = layersQueued, layers = keptCount - 1 - layersQueued;
  for (int k = first; k <= first + layers; ++k) {
    slab->slices.push_back(kept[size_t(k)]);
    slab->samples.push_back(kept[size_t(k)].rCa().ptr<uint16_t>());
  }
  // Kept slice k lies at z = k + 1 + startImage.
  slab->firstZ = float(int64_t(first) + 1 + startImage);
  slab->fromBelow = first > 0;
  layersQueued += layers;
  Slab* work = slab.get();
  slabs.push_back(std::move(slab));
  jobs.run([this, work] {
    std::unique_ptr<LayerMarcher> marcher;
    {
      const std::lock_guard<std::mutex> lock(idleMutex);
      if (!idleMarchers.empty()) {
        marcher = std::move(idleMarchers.back());
        idleMarchers.pop_back();
      }
    }
    if (!marcher)
      marcher = std::make_unique<LayerMarcher>();
    marcher->reset(width, height, *budget, work->fromBelow);
    work->firstVertexValue = marcher->vertices.size();
    work->firstTriangleValue = marcher->triangles.size();
    for (size_t k = 0; k + 1 < work->samples.size(); ++k)
      marcher->addLayer(work->samples[k], work->samples[k + 1], work->firstZ + float(k), iso);
    work->topPlane = marcher->topPlane();
    work->vertexCount = marcher->vertexCount();
    work->marcher = marcher.get();
    work->endVertexValue = marcher->vertices.size();
    work->endTriangleValue = marcher->triangles.size();
    {
      const std::lock_guard<std::mutex> lock(idleMutex);
      idleMarchers.push_back(std::move(marcher));
    }
    work->done.store(true, std::memory_order_release);
  });
}

// Drops the step's share of the images whose slabs are done; the kept list
// still holds the last one, which the next slab starts from.
void CpuXCreate::releaseDoneSlices() {
  for (const std::unique_ptr<Slab>& slab : slabs)
    if (!slab->slices.empty() && slab->done.load(std::memory_order_acquire))
      slab->slices.clear();
  for (; keptReleased < layersQueued; ++keptReleased)
    kept[size_t(keptReleased)] = pnt();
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
  if (keptCount - 1 > layersQueued)
    queueSlab();
  jobs.wait();
  for (const std::unique_ptr<LayerMarcher>& marcher : idleMarchers)
    marcher->releaseWorkingMemory();
  kept.clear();
  previousSlice = nullptr;
  writeMesh(record, m);
  slabs.clear();
  idleMarchers.clear();
}

void CpuXCreate::writeMesh(pnt& record, const float (&m)[16]) {
  // Where each slab's vertices and triangles start in the whole surface.
  std::vector<int64_t> firstVertex(slabs.size() + 1, 0), firstTriangle(slabs.size() + 1, 0);
  for (size_t s = 0; s < slabs.size(); ++s) {
    const Slab& slab = *slabs[s];
    firstVertex[s + 1] = firstVertex[s] + slab.vertexCount;
    firstTriangle[s + 1] =
        firstTriangle[s] + int64_t(slab.endTriangleValue - slab.firstTriangleValue) / 3;
  }
  const int64_t count = firstVertex.back();
  if (count > kMaxMeshVertices) {
    TRACE_AS(count, "size");
    TRACE_AS(count / kMaxMeshVertices, "size / 3200000");
    throw reductionFactor(count);
  }
  if (count == 0)
    return;
  TRACE_AS(count, "size");
  TRACE("full index");
  // The two arrays are made at once: making one maps in all its pages.
  cArray vert, verti;
  parallelFor(2, [&](size_t i) {
    if (i == 0)
      vert = cArray(tFloat, 3, int32_t(count), 1);
    else
      verti = cArray(tInt, 3, int32_t(firstTriangle.back()), 1);
  });

  // Each slab's part of both arrays: its vertices in world millimetres, its
  // triangles numbered in the whole surface.
  const float start = float(startImage), reduction = float(zReduction);
  parallelFor(slabs.size(), [&](size_t s) {
    const Slab& slab = *slabs[s];
    float* vertex = vert.ptr<float>() + 3 * firstVertex[s];
    slab.marcher->vertices.forRange(
        slab.firstVertexValue, slab.endVertexValue, [&](const float* p, size_t n) {
          for (size_t v = 0; v < n; v += 3, vertex += 3) {
            const float x = p[v], y = p[v + 1];
            const float slice = (p[v + 2] - 1.0f - start) * reduction + start;
            vertex[0] = m[0] * x + m[4] * y + m[12] + m[8] * slice;
            vertex[1] = m[1] * x + m[5] * y + m[13] + m[9] * slice;
            vertex[2] = m[2] * x + m[6] * y + m[14] + m[10] * slice;
          }
        });
    const int offset = int(firstVertex[s]);
    // -1 - r: the r-th crossed edge of the plane shared with the slab below.
    const std::vector<int32_t>* below = s > 0 ? &slabs[s - 1]->topPlane : nullptr;
    const int belowOffset = s > 0 ? int(firstVertex[s - 1]) : 0;
    int* corner = verti.ptr<int>() + 3 * firstTriangle[s];
    slab.marcher->triangles.forRange(
        slab.firstTriangleValue, slab.endTriangleValue, [&](const int* p, size_t n) {
          for (size_t i = 0; i < n; ++i)
            *corner++ = p[i] >= 0 ? p[i] + offset : belowOffset + (*below)[size_t(-1 - p[i])];
        });
  });
  cNameSpace mesh;
  mesh.add("vert", std::move(vert));
  mesh.add("verti", std::move(verti));
  cNameSpaceArray meshes;
  meshes.pushNew().rNs() = std::move(mesh);
  record.add("name", "ROOT");
  record.add("meshes", std::move(meshes));
}

cChain* create_cxcreate() {
  auto* step = new CpuXCreate();
  step->typeIn = getTypeIncxcreate();
  step->typeOut = getTypeOutcxcreate();
  return step;
}

const char* getTypeIncxcreate() { return "CPU::ANY"; }

const char* getTypeOutcxcreate() { return "CPU::ANY"; }
