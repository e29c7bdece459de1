// Self-contained copies of chosen meshes, for writing them out.
//
// reformatMeshes adds to dst a new "meshes" array (dst must have none: "[meshes]
// already found") with a copy of every mesh of src whose "disablePaint" is 1,
// or of every mesh when `clear` is set, in index order. Each copy holds only
// "vert", the vertices its triangles use (taken by the shared-vertex rule, in
// ascending order of their old index), and "verti", the same triangles
// renumbered; copies of 3001 vertices or more are then welded. With `clear`,
// the namespace src holds is emptied in place afterwards and src then shares
// dst's value. Progress goes out as "Reformat Mesh", "Clear Root Mesh" (with
// `clear`), "Reduce Mesh" and a fraction per welded copy.
//
// Throws the tree's texts for a src without "meshes" or a mesh without
// "disablePaint", and refuses a copied mesh without vertices or with an index
// outside them; what was appended to dst before stays there.
#pragma once

#include "ptree.h"

constexpr int kWeldFromVertices = 3001;

void reformatMeshes(pnt& src, pnt& dst, bool clear = false);
