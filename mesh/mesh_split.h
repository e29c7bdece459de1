// Split of the extracted surface into its connected objects.
//
// Two triangles belong to one object when they share a vertex (by index).
// xr_split_objects keeps the objects of more than 3 triangles: the largest
// stays meshes[0] (its "verti" replaced, "vert", "norm" and every other key
// kept), the others follow as meshes holding only "verti", which index the
// vertices of meshes[0] by the shared-vertex rule; at most 2000 meshes in all,
// the smallest objects dropped beyond. Objects come in descending triangle
// count and, for equal counts, the one whose first triangle comes later in
// "verti" first. Each object keeps its triangles in their order in "verti".
//
// xr_split_objects_separate makes every object of 4 or more vertices a
// self-contained mesh (own "vert" of the used vertices), in descending vertex
// count, appends them all and removes the original meshes[0].
//
// Both need meshes[0]'s own "vert" and "verti" and refuse (throwing, before
// changing anything) indices outside "vert" and a later mesh with its own
// "vert", which would make the appended pieces index the wrong vertices. A
// root without "meshes" is left alone.
#pragma once

#include "ptree.h"

constexpr int kMaxSplitMeshes = 2000;

void xr_split_objects(const pnt& root);
void xr_split_objects_separate(const pnt& root);
