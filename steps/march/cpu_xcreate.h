// CpuXCreate: the marching-cubes step.
//
// It takes a series as a stream of records: a header ("dataX", "dataY",
// "startImage", "thresh" and optionally "zReduction"), image records whose
// "data" holds dataX x dataY unsigned samples (signed value + 32768), and an
// end record with an optional "ftm" (16 floats, column-major, from column, row
// and slice index to world millimetres). It keeps every zReduction-th image,
// extracts the iso-surface at "thresh" (LayerMarcher), and replaces the end
// record's content by a mesh tree {"name" = "ROOT", "meshes" = [{"vert",
// "verti"}]} in world millimetres. With more than kMaxMeshVertices vertices it
// throws an int reduction factor instead (the record is then left empty); with
// none it leaves the record empty.
//
// Kept slice k lies at z = k + 1 + startImage inside the step; a vertex's slice
// index in the volume is s = (z - 1 - startImage) * zReduction + startImage.
//
// The work runs on every core, in two passes. As the images come, runs of a
// few kept slices are classified and counted by worker threads (inside maps of
// one bit per sample, the vertices and triangles of each layer); an image
// record returns once its run is queued, or, when many runs are waiting, once
// enough of them are done, so the sender's progress follows the work and only
// the sender's thread reports it. Once the vertices found pass the limit, the
// runs count no more triangles. The end record then knows the size of the
// surface: past the vertex limit it throws at once; otherwise the layers are
// cut into slabs of about equal work, each marched by a worker straight into
// its place in the two final arrays, and the slabs are joined where they meet,
// vertices and triangles numbered exactly as one thread marching layer after
// layer numbers them. The step keeps a share of the kept images' "data" until
// the end record: the sender may drop its records at once.
#pragma once

#include "layer_marcher.h"
#include "step_chain.h"
#include "worker_pool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int64_t kMaxMeshVertices = 3200000;

// Test seam: when set, every job of the two passes calls it first, on the
// thread that runs the job, with the pass (1: a run of slices, 2: a slab) and
// the job's place in its pass; what it throws is that job's failure. The
// program never sets it.
extern std::atomic<void (*)(int pass, size_t job)> marchJobProbe;

// The factor thrown for a mesh of vertexCount vertices: 5,120,000 gives 1.
int reductionFactor(int64_t vertexCount);

class CpuXCreate : public CPUBase {
public:
  const char* name() const override;
  void onHeader(pnt& record) override;
  void onData(pnt& record) override;
  void onEnd(pnt& record) override;

  int width = 0;                         // pixels per row ("dataX")
  int height = 0;                        // rows ("dataY")
  const cArray* previousSlice = nullptr; // the last kept image's "data"; not owned
  float thresh = 0;                      // iso level in signed pixel units
  int zReduction = 1;                    // keep every zReduction-th image
  int startImage = 0;                    // volume index of the first image sent
  int keptCount = 0;                     // slices kept so far
  int eventCount = 0;                    // image records since the header

private:
  struct SliceRun; // consecutive kept slices, classified and counted by one job
  struct Counted;  // what pass one found, in volume order

  void queueRun();
  bool countVertices(int64_t n); // false once the surface is too large
  void countSeam(SliceRun& run);
  Counted counted() const;
  void writeMesh(pnt& record, const float (&m)[16]);
  void marchSlabs(const Counted& volume, const VertexPlacement& placement, float* vertices,
                  int32_t* triangles) const;
  void dropStream();

  int iso = 0;                                 // the level as an unsigned sample
  std::unique_ptr<SliceGrid> grid;             // the inside maps' layout
  int runSlices = 1;                           // kept slices per run
  int slicesQueued = 0;                        // kept slices handed to runs so far
  std::vector<pnt> kept;                       // the kept images' "data"
  std::vector<std::unique_ptr<SliceRun>> runs; // in volume order
  std::atomic<int64_t> verticesFound{0};       // by the runs so far
  JobGroup jobs; // last: destroyed first, so no job outlives what it uses
};

extern "C" {
cChain* create_cxcreate();
const char* getTypeIncxcreate();
const char* getTypeOutcxcreate();
}
