// Marching cubes over raw 16-bit slices, one cell layer at a time, for one slab
// of consecutive layers.
//
// A layer lies between a lower slice at z0 and an upper slice at z0 + 1; x is
// the pixel column and y the row. A sample at or below the iso level is
// inside. Every crossed grid edge has one vertex, interpolated from the edge's
// lower corner, and every cell around the edge uses that vertex. No vertex lies
// on a grid point: where the inside end of an edge equals the level, the vertex
// is where the level half a unit above crosses the edge (the same inside /
// outside split for whole-number samples), so the surface is not pinched where
// many samples equal the level, and the three corners of a triangle are always
// three different vertices.
//
// Numbering: a layer's triangles are staged in cell order (rows, then columns,
// a cell's triangles in table order) and welded from the last staged to the
// first; a triangle's corners, in order, take the index of their edge's vertex,
// which is numbered when its edge is first met.
//
// Slabs: a volume cut into slabs of consecutive layers can be marched slab by
// slab, each by its own LayerMarcher, in any order or at once, and joined into
// exactly the surface that one marcher gives for the whole volume. A slab
// marched "from below" numbers no vertex on its first plane: those are the
// last plane's vertices of the slab below, and its triangles name them -1 - r,
// r being the rank of their edge among the crossed edges of that plane (x edges
// row by row, then y edges row by row). After its last layer, topPlane() gives
// the local index of each crossed edge of its last plane in that order, so the
// join replaces -1 - r by topPlane()[r] of the slab below.
//
// Memory: the working memory (five ints and two bytes per pixel, and the
// layer's busy cells) is kept from slab to slab. The vertices of all slabs of a
// surface count against one VertexBudget: once it is exceeded every slab only
// counts, so a far too large surface costs time but not memory.
#pragma once

#include "triple_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VertexBudget {
public:
  explicit VertexBudget(int64_t limit) : limit_(limit) {}
  // Counts n more stored vertices; false once the total is past the limit.
  bool store(int64_t n) { return total_.fetch_add(n, std::memory_order_relaxed) + n <= limit_; }
  bool exceeded() const { return total_.load(std::memory_order_relaxed) > limit_; }

private:
  std::atomic<int64_t> total_{0};
  const int64_t limit_;
};

class LayerMarcher {
public:
  // Larger images are refused: five ints per pixel, and a plane's vertices
  // numbered with 32-bit ints.
  static constexpr int64_t kMaxPixels = int64_t(1) << 27;

  // Starts a surface of width x height slices in one slab, storing up to
  // `vertexLimit` vertices; empties vertices and triangles.
  void reset(int width, int height, int64_t vertexLimit);
  // Starts one slab of a surface whose slabs share `budget` (which outlives
  // the slab); with `fromBelow` the first plane's vertices are the slab
  // below's. The slab's vertices and triangles follow those of the slabs this
  // marcher marched before. Images of more than kMaxPixels are refused (thrown
  // text). A slab holds fewer than 2^30 vertices. The working memory of the
  // last slab is kept when the size stays.
  void reset(int width, int height, VertexBudget& budget, bool fromBelow);
  // Extracts the layer between `lower` (at z0) and `upper` (at z0 + 1), both
  // width x height samples in row order.
  void addLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso);
  // The local index of each crossed edge of the last layer's upper plane, in
  // plane order; empty before the first layer or once the budget is exceeded.
  std::vector<int32_t> topPlane() const;
  // Frees the working memory, keeping vertices and triangles.
  void releaseWorkingMemory();

  // The current slab's vertices so far.
  int64_t vertexCount() const { return vertexTotal; }
  // x, y, z of every vertex in order of creation, and three vertex indices
  // (local to their slab) per triangle; both are emptied once the budget is
  // exceeded.
  TripleBuffer<float> vertices;
  TripleBuffer<int> triangles;

private:
  // The vertices filed at one pixel: of its x edge and its y edge on the two
  // planes of the layer (plane upperPlane is the upper one), and of its z edge
  // in the layer. A vertex is filed as base + its local index; 0 is none.
  struct PixelEdges {
    int32_t x[2], y[2], z;
  };
  struct IndexFree {
    void operator()(PixelEdges* p) const;
  };

  void startSlab(int width, int height, VertexBudget& budget, bool fromBelow);
  void classify(const uint16_t* samples, int iso, std::vector<uint8_t>& inside) const;
  void stageCells();
  int64_t countCrossedEdges(bool withLowerPlane) const;
  void weldLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso,
                 int32_t lowerFiledFrom);
  template <class F> void forEachCrossedPlaneEdge(const std::vector<uint8_t>& inside, F f) const;

  int width = 0;
  int height = 0;
  std::size_t stride = 0; // bytes per row of the inside maps, padded for 16-byte reads
  std::unique_ptr<VertexBudget> ownBudget; // the budget of a surface of one slab
  VertexBudget* budget = nullptr;
  bool storing = true;
  bool fromBelow = false;
  int layers = 0;
  int64_t vertexTotal = 0;
  int64_t layerStart = 0; // vertexTotal when the current layer began
  // Earlier slabs filed numbers below base, so they never pass for this slab's.
  int32_t base = 1;
  std::unique_ptr<PixelEdges[], IndexFree> edgeIndex; // one per pixel, zeroed
  int upperPlane = 0;
  // 1 where a sample is inside, 0 elsewhere; the upper map of one layer is the
  // lower map of the next when the same slice comes back.
  std::vector<uint8_t> insideLower, insideUpper;
  const uint16_t* classifiedUpper = nullptr;
  int classifiedIso = 0;
  // The layer's cells with triangles, x << 8 | case, row by row; busyEnd[y]
  // ends row y.
  std::vector<uint32_t> busyCells;
  std::vector<size_t> busyEnd;
};
