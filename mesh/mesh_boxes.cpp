// Boxes of the meshes.
#include "mesh_boxes.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"
#include "trace.h"
#include "worker_pool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

namespace {

// These keys are in the order of the seven-float box built below: three centre coordinates, three
// extents, then the largest extent.
constexpr std::string_view kBoxKeys[7] = {meshkey::centerX, meshkey::centerY, meshkey::centerZ,
                                          meshkey::sizeX,   meshkey::sizeY,   meshkey::sizeZ,
                                          meshkey::maxSize};

// Only meshes with at least one row in "verti" count for the union box; the others carry a zero
// box at the origin.
bool hasTriangles(const pnt& mesh) { return mesh[meshkey::verti].rCa().ny > 0; }

} // namespace

void xr_objects_info(const pnt& root) {
  ScopedTimer timer("xr_objects_info");
  // Each mesh's corners, checked against its vertex set, then its box from
  // chunks of its triangles on every core (a box does not depend on the order
  // in which its points come).
  struct Measured {
    const pnt* mesh;
    VertexView vertices;
    TriangleView triangles;
    std::array<float, 3> lower{INFINITY, INFINITY, INFINITY},
        upper{-INFINITY, -INFINITY, -INFINITY};
  };
  // A mesh that fails its checks ends the walk; the meshes before it still
  // get their boxes, then its error goes on.
  std::vector<Measured> measured;
  std::exception_ptr failed;
  try {
    walkMeshes(root, [&](int, const pnt& mesh, const cArray* vertexSet) {
      const TriangleView triangles = triangleShape(mesh[meshkey::verti].rCa());
      if (triangles.count > 0 && !vertexSet)
        throw "xr_objects_info: a mesh without vertices";
      const VertexView vertices = triangles.count > 0 ? vertexView(*vertexSet) : VertexView{};
      // The returned view is dropped; the call is made only for its index check, which throws
      // before this mesh is added to `measured`.
      if (triangles.count > 0)
        triangleView(mesh[meshkey::verti].rCa(), vertices.count);
      measured.push_back({&mesh, vertices, triangles});
    });
  } catch (...) {
    failed = std::current_exception();
  }
  // Triangles are cut into pieces of 65536. For example, a mesh of 150000 triangles gives the
  // pieces [0,65536), [65536,131072) and [131072,150000).
  constexpr size_t kChunk = size_t(1) << 16; // triangles
  struct Piece {
    size_t mesh, first, end;
  };
  std::vector<Piece> pieces;
  for (size_t m = 0; m < measured.size(); ++m)
    for (size_t t = 0; t < size_t(measured[m].triangles.count); t += kChunk)
      pieces.push_back({m, t, std::min(t + kChunk, size_t(measured[m].triangles.count))});
  std::vector<std::array<float, 6>> boxes(pieces.size());
  // Each piece writes only its own slot of `boxes`, so the workers need no lock. The per-mesh
  // merge is done serially afterwards.
  parallelFor(pieces.size(), [&](size_t i) {
    const Measured& m = measured[pieces[i].mesh];
    std::array<float, 6>& box = boxes[i];
    // The infinities are the neutral values of min and max, so the first point sets both bounds.
    box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (size_t k = 3 * pieces[i].first; k < 3 * pieces[i].end; ++k) {
      const float* p = m.vertices[m.triangles.index[k]];
      for (size_t a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], p[a]);
        box[a + 3] = std::max(box[a + 3], p[a]);
      }
    }
  });
  // Folds the piece boxes into their mesh's bounds; the result does not depend on the order of the
  // pieces.
  for (size_t i = 0; i < pieces.size(); ++i) {
    Measured& m = measured[pieces[i].mesh];
    for (size_t a = 0; a < 3; ++a) {
      m.lower[a] = std::min(m.lower[a], boxes[i][a]);
      m.upper[a] = std::max(m.upper[a], boxes[i][a + 3]);
    }
  }
  for (const Measured& m : measured) {
    // A mesh without triangles keeps all seven values at 0, because its bounds are still infinite.
    std::array<float, 7> box{}; // centre, extents, largest extent; 0 without triangles
    if (m.triangles.count > 0) {
      for (size_t a = 0; a < 3; ++a) {
        box[a] = (m.lower[a] + m.upper[a]) * 0.5f;
        box[a + 3] = std::fabs(m.upper[a] - m.lower[a]);
      }
      box[6] = std::max({box[3], box[4], box[5]});
    }
    for (size_t i = 0; i < 7; ++i) {
      // Removing each key before adding it replaces a box from an earlier call instead of keeping
      // two entries.
      m.mesh->erase(kBoxKeys[i], false);
      m.mesh->add(kBoxKeys[i], box[i]);
    }
  }
  // The failing mesh's error is raised only after every mesh before it has its keys.
  if (failed)
    std::rethrow_exception(failed);
}

// This reads the keys that xr_objects_info wrote, so it must run after that call on the same tree.
bool unionBox(const pnt& root, vec3f& center, vec3f& size) {
  if (!root.exists(meshkey::meshes))
    return false;
  float lower[3] = {INFINITY, INFINITY, INFINITY}, upper[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (const pnt& mesh : root[meshkey::meshes].rNsa()) {
    if (!hasTriangles(mesh))
      continue;
    any = true;
    for (int a = 0; a < 3; ++a) {
      // Each box is turned back into bounds: a centre of 2 with a size of 6 gives [-1, 5].
      const float c = mesh[kBoxKeys[a]].rFloat(), half = mesh[kBoxKeys[a + 3]].rFloat() * 0.5f;
      lower[a] = std::min(lower[a], c - half);
      upper[a] = std::max(upper[a], c + half);
    }
  }
  if (!any)
    return false;
  center = {(upper[0] + lower[0]) * 0.5f, (upper[1] + lower[1]) * 0.5f,
            (upper[2] + lower[2]) * 0.5f};
  size = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
  return true;
}
