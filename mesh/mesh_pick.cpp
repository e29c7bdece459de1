// Picking a mesh under the mouse.
#include "mesh_pick.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"

#include <GL/glu.h>

#include <algorithm>

namespace {

struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 at(const float* p) { return {p[0], p[1], p[2]}; }

// side is rayTriangleHit's result (0 miss, -1 front, +1 back). Both sides take any hit, back-only
// takes only +1 and front-only takes only -1. An unknown cull mode rejects every hit, so pickMesh
// then returns -1.
bool accepts(int cullMode, int side) {
  switch (cullMode) {
  case kPickBothSides:
    return side != 0;
  case kPickBackOnly:
    return side == 1;
  case kPickFrontOnly:
    return side == -1;
  default:
    return false;
  }
}

} // namespace

int rayTriangleHit(const float p0[3], const float p1[3], const float p2[3], const float o[3],
                   const float d[3], float hit[3]) {
  const V3 a = at(p0), b = at(p1), c = at(p2), origin = at(o), dir = at(d);
  // cross(b - a, c - b) equals cross(b - a, c - a), so n is the triangle's normal, and its sign
  // against dir tells which side the ray meets.
  const V3 n = cross(b - a, c - b);
  const float nd = dot(n, dir);
  // A ray parallel to the plane misses, and so does any ray against a zero-area triangle, whose n
  // is zero.
  if (nd == 0)
    return 0;
  // t solves dot(n, origin + t·dir - a) = 0 and is measured in lengths of dir; from pickMesh, t =
  // 1 is the far point, since dir runs from the near point to the far one.
  const float t = -dot(n, origin - a) / nd;
  if (t < 0)
    return 0;
  const V3 h = {origin.x + t * dir.x, origin.y + t * dir.y, origin.z + t * dir.z};
  hit[0] = h.x;
  hit[1] = h.y;
  hit[2] = h.z;
  // Each test tells on which side of one edge h lies, measured along n; h is inside only when all
  // three agree, and a point on an edge counts as inside for that edge.
  const bool s0 = dot(n, cross(b - a, h - a)) >= 0;
  const bool s1 = dot(n, cross(c - b, h - b)) >= 0;
  const bool s2 = dot(n, cross(a - c, h - c)) >= 0;
  if (s0 != s1 || s1 != s2)
    return 0;
  return nd < 0 ? -1 : 1;
}

int pickMesh(const pnt& root, bool junkView, const ViewMatrices& view, double x, double y,
             int cullMode, float startDepth, float pickPoint[3]) {
  if (!root.exists(meshkey::meshes))
    return -1;
  // GL window y runs up from the bottom of the viewport, while the caller's y runs down from the
  // top.
  const double winY = view.viewport[3] - y;
  double nearPoint[3], farPoint[3];
  if (!gluUnProject(x, winY, startDepth, view.modelview, view.projection, view.viewport,
                    &nearPoint[0], &nearPoint[1], &nearPoint[2]) ||
      !gluUnProject(x, winY, 1.0, view.modelview, view.projection, view.viewport, &farPoint[0],
                    &farPoint[1], &farPoint[2]))
    return -1; // a singular view: no ray
  const float origin[3] = {float(nearPoint[0]), float(nearPoint[1]), float(nearPoint[2])};
  const float dir[3] = {float(farPoint[0] - nearPoint[0]), float(farPoint[1] - nearPoint[1]),
                        float(farPoint[2] - nearPoint[2])};
  const V3 o = at(origin), d = at(dir);
  const float dd = dot(d, d);
  // Squared distance of p from the ray's line, times |d|^2.
  const auto lineDistance2 = [&](V3 p) {
    const V3 c = cross(p - o, d);
    return dot(c, c);
  };

  double best = 2.0; // beyond any window depth
  int result = -1;
  try {
    walkMeshes(root, [&](int index, const pnt& mesh, const cArray* vertexSet) {
      if (mesh[meshkey::disablePaint].rInt() != int(junkView))
        return;
      const V3 centre = {mesh[meshkey::centerX].rFloat(), mesh[meshkey::centerY].rFloat(),
                         mesh[meshkey::centerZ].rFloat()};
      // Both sides of the test are scaled by |d|^2, so no square root or division is needed; the
      // negated comparison also skips a mesh when a NaN comes in.
      const float reach = mesh[meshkey::maxSize].rFloat() * 1.4142135f;
      if (!(reach * reach * dd > lineDistance2(centre)))
        return;
      // Thrown as a const char*, caught below, so the pick answers -1 like the tree's own errors.
      if (!vertexSet)
        throw "pick: a mesh without vertices";
      const VertexView vertices = vertexView(*vertexSet);
      const TriangleView triangles = triangleView(mesh[meshkey::verti].rCa(), vertices.count);
      for (int t = 0; t < triangles.count; ++t) {
        const int* c = triangles.index + 3 * size_t(t);
        const V3 p0 = at(vertices[c[0]]), e1 = at(vertices[c[1]]) - p0,
                 e2 = at(vertices[c[2]]) - p0;
        // Every point of the triangle lies within its longest edge from p0.
        const float radius2 = std::max(dot(e1, e1), dot(e2, e2));
        // Same scaling as the mesh test; the factor 1.0001 widens the bound a little against
        // rounding, keeping the filter from dropping a triangle the ray touches.
        if (lineDistance2(p0) > radius2 * dd * 1.0001f)
          continue;
        float hit[3];
        if (!accepts(cullMode, rayTriangleHit(vertices[c[0]], vertices[c[1]], vertices[c[2]],
                                              origin, dir, hit)))
          continue;
        // Hits are ranked by projected window depth, not by t; a hit gluProject cannot project is
        // skipped.
        double winX, winYHit, depth;
        if (!gluProject(hit[0], hit[1], hit[2], view.modelview, view.projection, view.viewport,
                        &winX, &winYHit, &depth))
          continue;
        // Strict <, so a tie keeps the earlier mesh and triangle; best starts at 2, so any hit
        // with depth inside 0 .. 1 beats it.
        if (depth < best) {
          best = depth;
          std::copy(hit, hit + 3, pickPoint);
          result = index;
        }
      }
    });
  } catch (const char*) {
    // pickPoint may already hold the point of an earlier, nearer hit.
    return -1;
  }
  return result;
}
