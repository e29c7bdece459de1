// Post-processing of a freshly extracted or loaded mesh tree, so that it can be
// drawn: normals, the optional weld of meshes[0], the optional split into
// objects, every mesh's box, the union box and "disablePaint".
//
// In order: srand(1), so that the colours drawing gives new meshes repeat from
// build to build; with `scale`, the boxes, and center and size set to the box
// of meshes[0] (nothing is scaled); with `weld`, remove_duplicated_vert on
// meshes[0]; the normals of meshes[0], always computed anew; with `split`,
// xr_split_objects; normals for every other mesh with its own "vert" and no
// fitting "norm" (file normals that fit are kept); the boxes; the union box
// into center and size (left as they are when no mesh has triangles); and
// "disablePaint" = 0 on every mesh without an int one.
//
// A root without "meshes", or with an empty one, is left alone (no srand
// either). Errors (meshes[0] without "vert", a damaged array) throw the tree's
// texts; what was done before stays done.
#pragma once

#include "mesh_boxes.h"

void prepareMeshTree(const pnt& root, bool scale, bool weld, bool split, vec3f& center,
                     vec3f& size);
