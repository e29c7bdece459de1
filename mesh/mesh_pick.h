// Picking a mesh under the mouse: a ray from the window point through the
// scene, tested against the triangles of the meshes on show.
//
// The ray runs from the window point at `startDepth` (0: the near plane) to the
// same point at depth 1, unprojected with the matrices of the last drawn frame
// (gluUnProject). Meshes whose box lies clearly off the ray are skipped whole,
// and within a mesh only triangles that can reach the ray are tested exactly;
// both filters are conservative, so the result is that of testing every
// triangle. The hit nearest to the eye (smallest window depth) wins; ties keep
// the lower mesh index and, within a mesh, the earlier triangle.
#pragma once

#include "ptree.h"

// The GL matrices and viewport captured by the last draw.
struct ViewMatrices {
  double projection[16] = {};
  double modelview[16] = {};
  int viewport[4] = {};
};

// Which sides of a triangle a pick accepts.
enum CullMode { kPickBothSides = 0, kPickBackOnly = 1, kPickFrontOnly = 2 };

// Ray (origin o, direction d, not normalised) against triangle p0, p1, p2:
// 0 when missed (parallel or behind the origin); -1 when it meets the front
// (counter-clockwise corners seen from the origin), +1 the back. `hit` gets the
// point on the triangle's plane whenever the ray reaches the plane, also when
// it then misses the triangle.
int rayTriangleHit(const float p0[3], const float p1[3], const float p2[3], const float o[3],
                   const float d[3], float hit[3]);

// The index of the picked mesh of root["meshes"] among those whose
// "disablePaint" equals junkView, or -1. (x, y): window coordinates, y from
// the top. On a hit, pickPoint gets the world point. Any error (a missing key,
// a damaged array) gives -1; pickPoint may have changed by then.
int pickMesh(const pnt& root, bool junkView, const ViewMatrices& view, double x, double y,
             int cullMode, float startDepth, float pickPoint[3]);
