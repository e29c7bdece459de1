// Self-contained copies of chosen meshes, for writing them out.
#include "mesh_reformat.h"

#include "mesh_compact.h"
#include "mesh_tree.h"
#include "progress.h"
#include "trace.h"
#include "vertex_weld.h"

void reformatMeshes(pnt& src, pnt& dst, bool clear) {
  progressText("Reformat Mesh");
  // A dst that already has "meshes" is refused here, before anything is copied.
  dst.addNew(meshkey::meshes, tNameSpaceArray);
  cNameSpaceArray& out = dst[meshkey::meshes].rNsa();
  src[meshkey::meshes].rNsa(); // a src without meshes is refused, not taken as empty
  MeshCompactor compactor;
  walkMeshes(src, [&](int, const pnt& mesh, const cArray* vertexSet) {
    // rInt runs before clear is tested, so even with clear a mesh without "disablePaint" throws.
    if (mesh[meshkey::disablePaint].rInt() != 1 && !clear)
      return;
    if (!vertexSet)
      throw "reformatMeshes: a mesh without vertices";
    const VertexView vertices = vertexView(*vertexSet);
    const TriangleView triangles = triangleView(mesh[meshkey::verti].rCa(), vertices.count);
    out.push_back(compactor.compact(vertices, triangles.index, triangles.cornerCount()));
  });
  // Cleared only after the walk, once no more vertices are read from src.
  if (clear) {
    progressText("Clear Root Mesh");
    src.rNs().clear();
  }
  progressText("Reduce Mesh");
  for (size_t j = 0; j < out.size(); ++j) {
    progressFraction(float(j) / float(out.size()));
    // Only copies of kWeldFromVertices vertices or more are welded, but the progress fraction
    // counts every copy.
    if (out[j][meshkey::vert].rCa().ny >= kWeldFromVertices) {
      ScopedTimer timer("remove_duplicated_vert");
      remove_duplicated_vert(out[j].rNs());
    }
  }
  if (clear)
    src = dst;
}
