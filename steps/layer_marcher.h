// Marching cubes over raw 16-bit slices, one cell layer at a time.
//
// A layer lies between a lower slice at z0 and an upper slice at z0 + 1; x is the
// pixel column and y the row. Cells are walked row by row, each cell's triangles
// are staged in table order, and when the layer is done the staged triangles are
// welded from the last staged to the first into one shared vertex list. A
// triangle whose three corners are not three different vertices is dropped.
//
// Every edge point is interpolated from the edge's lower corner to its upper
// corner, so the cells that share an edge compute bit-identical points, and the
// weld (exact float equality through two per-plane caches, no hashing) closes
// the surface wherever it is closed. A sample at or below the iso level is
// inside. No point lies on a grid point: where the inside end of an edge equals
// the level, the point is where the level half a unit above crosses the edge
// (the same inside/outside split for whole-number samples), so the surface is
// not pinched where many samples equal the level.
//
// Memory stays bounded by the caches, the staging area of one layer and the
// output. Past `vertexLimit` vertices the output is no longer stored, only
// counted, so a far too large surface costs time but not memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EdgeCacheCell {
  // Slot 0: vertex on the cell's z edge; 1: on its x edge; 2: on its y edge;
  // 3: exactly on the grid point. An index below 0 marks an empty slot.
  struct Slot {
    float x, y, z;
    int index;
  } slot[4];
};

struct StagedTriangle {
  float corner[3][3];
};

class LayerMarcher {
public:
  // Starts a new surface over width x height slices: empties the caches and the
  // output (the caches are sized at the first layer).
  void reset(int width, int height, int64_t vertexLimit);
  // Extracts the layer between `lower` (at z0) and `upper` (at z0 + 1), both
  // width x height samples in row order; a sample at or below iso is inside.
  void addLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso);

  int64_t vertexCount() const { return vertexTotal; }
  // x, y, z of every vertex in order of creation, and three vertex indices per
  // kept triangle; both stay empty once vertexCount() has passed the limit.
  std::vector<float> vertices;
  std::vector<int> triangles;

private:
  void classify(const uint16_t* samples, int iso, std::vector<uint8_t>& inside) const;
  void stageRow(int y, float z0, int iso, const uint16_t* lower, const uint16_t* upper);
  void stageCell(int x, int y, float z0, int iso, unsigned cubeIndex, const uint16_t* lower,
                 const uint16_t* upper);
  int weld(const float* p);

  int width = 0;
  int height = 0;
  std::size_t stride = 0; // bytes per row of the inside maps, padded for 8-byte reads
  int64_t limit = 0;
  int64_t vertexTotal = 0;
  std::vector<EdgeCacheCell> edgeCache[2]; // chosen by the parity of a vertex's z
  std::vector<StagedTriangle> staged;      // this layer's triangles, kept for its capacity
  // 1 where a sample is inside, 0 elsewhere; the upper map of one layer is the
  // lower map of the next when the same slice comes back.
  std::vector<uint8_t> insideLower, insideUpper;
  const uint16_t* classifiedUpper = nullptr;
  int classifiedIso = 0;
};
