// Boxes of the meshes: each mesh's axis-aligned box as keys of its own, and the
// union box of all meshes.
#pragma once

#include "ptree.h"

struct vec3f {
  float x = 0, y = 0, z = 0;
};

// Writes "centerX", "centerY", "centerZ", "sizeX", "sizeY", "sizeZ" and
// "maxSize" (floats) on every mesh of root["meshes"]: the box of the corners of
// all its triangles, vertices taken by the shared-vertex rule. Keys a mesh
// already has are replaced. A mesh without triangles gets a box of size 0 at
// the origin. Throws "[verti] not found" for a mesh without "verti" and refuses
// a mesh whose indices have no vertices. A root without "meshes" is left alone.
void xr_objects_info(const pnt& root);

// The union of the boxes written by xr_objects_info over the meshes that have
// triangles. False (center and size untouched) when there is none.
bool unionBox(const pnt& root, vec3f& center, vec3f& size);
