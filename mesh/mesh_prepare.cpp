// Post-processing of a mesh tree before it is drawn.
#include "mesh_prepare.h"

#include "mesh_normals.h"
#include "mesh_split.h"
#include "mesh_tree.h"
#include "trace.h"
#include "vertex_weld.h"

#include <cstdlib>

void prepareMeshTree(const pnt& root, bool scale, bool weld, bool split, vec3f& center,
                     vec3f& size) {
  if (!root.exists(meshkey::meshes) || root[meshkey::meshes].rNsa().empty())
    return;
  std::srand(1);
  cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  meshes[0][meshkey::vert]; // throws "[vert] not found" before anything changes
  if (scale) {
    ScopedTimer timer("xr_scale");
    xr_objects_info(root);
    // center and size are taken here from meshes[0]; unionBox at the end overwrites them whenever
    // some mesh has triangles.
    const pnt& first = meshes[0];
    center = {first[meshkey::centerX].rFloat(), first[meshkey::centerY].rFloat(),
              first[meshkey::centerZ].rFloat()};
    size = {first[meshkey::sizeX].rFloat(), first[meshkey::sizeY].rFloat(),
            first[meshkey::sizeZ].rFloat()};
  }
  if (weld) {
    ScopedTimer timer("remove_duplicated_vert");
    remove_duplicated_vert(meshes[0].rNs());
  }
  {
    ScopedTimer timer("meshNormals");
    computeMeshNormals(meshes[0]);
  }
  if (split)
    xr_split_objects(root);
  {
    ScopedTimer timer("meshNormals1");
    for (const pnt& mesh : meshes)
      if (mesh.exists(meshkey::vert) && !normalsFit(mesh))
        computeMeshNormals(mesh);
  }
  // Boxes are computed again after weld and split have changed vertices and meshes, so unionBox
  // reads current boxes.
  xr_objects_info(root);
  unionBox(root, center, size);
  for (const pnt& mesh : meshes)
    if (!mesh.exists(meshkey::disablePaint) || mesh[meshkey::disablePaint].tag() != tInt) {
      mesh.erase(meshkey::disablePaint, false);
      mesh.add(meshkey::disablePaint, 0);
    }
}
