// Marching cubes over raw 16-bit slices in two passes: the slices are
// classified and what each layer holds is counted, then slabs of consecutive
// layers are marched straight into their place in the final arrays.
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
// Numbering: a layer's triangles are taken in cell order (rows, then columns, a
// cell's triangles in table order) and welded from the last to the first; a
// triangle's corners, in order, take the number of their edge's vertex, which
// is numbered when its edge is first met.
//
// Pass one (SliceGrid): each slice is classified once into its inside map, one
// bit per sample, and counted: the crossed x and y edges of its plane, and for
// each layer its crossed z edges and its triangles (from its cells' cases).
// Every crossed edge of a cell carries a corner of one of the cell's
// triangles, so a layer numbers exactly the crossed edges of its upper plane
// and its z edges (the first layer also those of its lower plane): the size of
// the surface and where each layer's vertices and triangles start are known
// before anything is written.
//
// Pass two (LayerMarcher): a volume cut into slabs of consecutive layers is
// marched slab by slab, each by its own marcher, in any order or at once,
// straight into the final arrays, and gives exactly the surface one marcher
// gives for the whole volume. A marcher visits a plane's crossed edges
// backwards (x edges from the last row to the first, in a row from the last
// column to the first, then y edges the same way). A slab marched "from below"
// numbers no vertex on its first plane: those are the last plane's vertices of
// the slab below, and its triangles name them -1 - r, r being the place of
// their edge in that visiting order. After its last layer, topPlane() gives the
// number of each crossed edge of its last plane in that order, so the join
// replaces -1 - r by topPlane()[r] of the slab below.
//
// Memory: pass one keeps one bit per sample. A marcher keeps the numbers of a
// plane's crossed edges in a list, in visiting order, and spreads those of the
// rows at hand into maps of a row each (eight rows of ints): its working
// memory stays in the core's cache, and no pass touches memory in proportion
// to the pixels beyond the inside maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The inside maps of width x height slices and the counts of pass one. Bit
// x % 64 of word y * rowWords() + x / 64 of a map is set where sample (x, y) is
// inside; a row's bits past its samples are 0, and so is the word that ends
// every row.
class SliceGrid {
public:
  // Larger images are refused: vertices are numbered with 32-bit ints.
  static constexpr int64_t kMaxPixels = int64_t(1) << 27;

  // Throws a text for images of more than kMaxPixels; negative sizes count as 0.
  SliceGrid(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t sampleWords() const { return sampleWords_; } // the words of a row that hold samples
  size_t rowWords() const { return sampleWords_ + 1; }
  size_t mapWords() const { return rowWords() * size_t(height_); }
  // Images narrower or lower than 2 samples have no cells, hence no surface.
  bool hasCells() const { return width_ >= 2 && height_ >= 2; }

  // Writes the inside map of width x height samples (row order) to `inside`
  // (mapWords() words).
  void classify(const uint16_t* samples, int iso, uint64_t* inside) const;
  // The crossed x and y edges of a plane: the vertices it holds.
  int64_t crossedPlaneEdges(const uint64_t* inside) const;
  // The crossed z edges of the layer between two planes: the vertices it
  // holds between them.
  int64_t crossedLayerEdges(const uint64_t* lower, const uint64_t* upper) const;
  // The triangles of the layer between two planes.
  int64_t layerTriangles(const uint64_t* lower, const uint64_t* upper) const;

  // The bits of a row's word w whose columns start a cell and an x edge (the
  // columns below width - 1).
  uint64_t cellBits(size_t w) const { return w + 1 < sampleWords_ ? ~uint64_t(0) : lastCells_; }

private:
  int width_ = 0, height_ = 0;
  size_t sampleWords_ = 0;
  uint64_t lastCells_ = 0;
};

// How the marcher writes a vertex at (column, row, z): as it is, or, with
// `world`, in world millimetres: z, the kept slice's place k + 1 + start,
// becomes the volume's slice index (z - 1 - start) * reduction + start, and
// the point goes through m (16 floats, column-major).
struct VertexPlacement {
  bool world = false;
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float start = 0, reduction = 1;

  void place(const float* p, float* out) const {
    if (!world) {
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      return;
    }
    const float x = p[0], y = p[1];
    const float slice = (p[2] - 1.0f - start) * reduction + start;
    out[0] = m[0] * x + m[4] * y + m[12] + m[8] * slice;
    out[1] = m[1] * x + m[5] * y + m[13] + m[9] * slice;
    out[2] = m[2] * x + m[6] * y + m[14] + m[10] * slice;
  }
};

// Where a slab goes: its first vertex's number in the whole surface, and the
// room for its vertices (3 floats each) and triangles (3 ints each), which
// pass one's counts give.
struct SlabOutput {
  int32_t firstVertex = 0;
  float* vertices = nullptr;
  int32_t* triangles = nullptr;
  VertexPlacement placement;
};

class LayerMarcher {
public:
  // Starts a slab of `grid`'s slices (which outlives it); with `fromBelow` its
  // first plane's vertices are the slab below's. The slab's vertices must be
  // numbered below 2^31.
  void startSlab(const SliceGrid& grid, bool fromBelow, const SlabOutput& out);
  // Marches the layer between `lower` (at z0) and `upper` (at z0 + 1): their
  // samples and inside maps at `iso`. A layer's lower slice is the last
  // layer's upper one.
  void addLayer(const uint64_t* lowerInside, const uint64_t* upperInside, const uint16_t* lower,
                const uint16_t* upper, float z0, int iso);
  // The number of each crossed edge of the last layer's upper plane, in
  // visiting order; empty before the first layer.
  std::vector<int32_t> topPlane() const;

  int64_t vertexCount() const { return vertices_; }    // written in this slab
  int64_t triangleCount() const { return triangles_; } // written in this slab

private:
  // The numbers of a plane's crossed x and y edges, in visiting order.
  struct PlaneNumbers {
    std::vector<int32_t> x, y;
  };

  const SliceGrid* grid_ = nullptr;
  SlabOutput out_;
  bool fromBelow_ = false;
  int layers_ = 0;
  int64_t vertices_ = 0, triangles_ = 0;
  PlaneNumbers lowerPlane_, upperPlane_; // the upper one becomes the next layer's lower one
  std::vector<int32_t> rows_;            // the row maps, eight rows of width ints
};
