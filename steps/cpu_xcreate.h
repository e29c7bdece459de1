// CpuXCreate: the marching-cubes step.
//
// It takes a series as a stream of records: a header ("dataX", "dataY",
// "startImage", "thresh" and optionally "zReduction"), image records whose
// "data" holds dataX x dataY unsigned samples (signed value + 32768), and an
// end record with an optional "ftm" (16 floats, column-major, from column, row
// and slice index to world millimetres). It keeps every zReduction-th image,
// extracts the iso-surface at "thresh" one layer at a time, and replaces the
// end record's content by a mesh tree {"name" = "ROOT", "meshes" = [{"vert",
// "verti"}]} in world millimetres. With more than kMaxMeshVertices vertices it
// throws an int reduction factor instead (the record is then left empty); with
// none it leaves the record empty.
//
// Kept slice k lies at z = k + 1 + startImage inside the step; a vertex's slice
// index in the volume is s = (z - 1 - startImage) * zReduction + startImage.
// The step reads the image records in place and keeps a pointer to the last
// kept one's "data": the sender keeps each record alive until the next one has
// been handled.
#pragma once

#include "layer_marcher.h"
#include "step_chain.h"

#include <cstdint>

constexpr int64_t kMaxMeshVertices = 3200000;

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
  const cArray* previousSlice = nullptr; // lower slice of the next layer; not owned
  float thresh = 0;                      // iso level in signed pixel units
  int zReduction = 1;                    // keep every zReduction-th image
  int startImage = 0;                    // volume index of the first image sent
  int keptCount = 0;                     // slices kept so far
  int eventCount = 0;                    // image records since the header
  LayerMarcher marcher;                  // weld caches, staging area and output
};

extern "C" {
cChain* create_cxcreate();
const char* getTypeIncxcreate();
const char* getTypeOutcxcreate();
}
