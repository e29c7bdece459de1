// Boxes of the meshes.
#include "mesh_boxes.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"
#include "trace.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::string_view kBoxKeys[7] = {meshkey::centerX, meshkey::centerY, meshkey::centerZ,
                                          meshkey::sizeX,   meshkey::sizeY,   meshkey::sizeZ,
                                          meshkey::maxSize};

bool hasTriangles(const pnt& mesh) { return mesh[meshkey::verti].rCa().ny > 0; }

} // namespace

void xr_objects_info(const pnt& root) {
  ScopedTimer timer("xr_objects_info");
  walkMeshes(root, [](int, const pnt& mesh, const cArray* vertexSet) {
    const TriangleView triangles = triangleShape(mesh[meshkey::verti].rCa());
    std::array<float, 7> box{}; // centre, extents, largest extent; 0 without triangles
    if (triangles.count > 0) {
      if (!vertexSet)
        throw "xr_objects_info: a mesh without vertices";
      const VertexView vertices = vertexView(*vertexSet);
      triangleView(mesh[meshkey::verti].rCa(), vertices.count);
      float lower[3] = {INFINITY, INFINITY, INFINITY}, upper[3] = {-INFINITY, -INFINITY, -INFINITY};
      for (size_t k = 0; k < triangles.cornerCount(); ++k) {
        const float* p = vertices[triangles.index[k]];
        for (int a = 0; a < 3; ++a) {
          lower[a] = std::min(lower[a], p[a]);
          upper[a] = std::max(upper[a], p[a]);
        }
      }
      for (int a = 0; a < 3; ++a) {
        box[size_t(a)] = (lower[a] + upper[a]) * 0.5f;
        box[size_t(a) + 3] = std::fabs(upper[a] - lower[a]);
      }
      box[6] = std::max({box[3], box[4], box[5]});
    }
    for (size_t i = 0; i < 7; ++i) {
      mesh.erase(kBoxKeys[i], false);
      mesh.add(kBoxKeys[i], box[i]);
    }
  });
}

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
