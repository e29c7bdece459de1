// Vertex-collapse simplifier for one mesh of a mesh tree.
#include "mesh_simplify.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"
#include "trace.h"
#include "vertex_vectors.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace {

void subtract(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float squaredDistance(const float* a, const float* b) {
  float d[3];
  subtract(a, b, d);
  return dot(d, d);
}

// (a - b) x (b - c), unnormalised.
void cross(const float* a, const float* b, const float* c, float* out) {
  float u[3], v[3];
  subtract(a, b, u);
  subtract(b, c, v);
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

} // namespace

void faceNormal(const float* a, const float* b, const float* c, float* out) {
  cross(a, b, c, out);
  normalizeVector(out);
}

float cornerCos(const float* p, const float* a, const float* b) {
  float u[3], v[3];
  subtract(p, a, u);
  subtract(p, b, v);
  normalizeVector(u);
  normalizeVector(v);
  return dot(u, v);
}

sMesh::sMesh(const pnt& mesh) {
  TRACE("enter mesh");
  const VertexView vert = vertexView(mesh[meshkey::vert].rCa());
  const TriangleView verti = triangleView(mesh[meshkey::verti].rCa(), vert.count);

  vertices.resize(size_t(vert.count));
  std::vector<int> uses(size_t(vert.count), 0);
  triangles.reserve(size_t(verti.count));
  int degenerate = 0;
  for (int t = 0; t < verti.count; ++t) {
    const int* c = verti.index + 3 * size_t(t);
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
      ++degenerate;
      continue;
    }
    triangles.push_back({{0, 0, 0}, {c[0], c[1], c[2]}, false});
    for (int k = 0; k < 3; ++k)
      ++uses[size_t(c[k])];
  }
  // Vertices no triangle uses are dropped; the others keep their order.
  std::vector<int> renumbered(uses.size(), -1);
  int kept = 0;
  for (int i = 0; i < vert.count; ++i) {
    if (uses[size_t(i)] == 0)
      continue;
    sVertex& v = vertices[size_t(kept)];
    std::copy(vert[i], vert[i] + 3, v.position);
    v.marked = false;
    renumbered[size_t(i)] = kept++;
  }
  vertices.resize(size_t(kept));
  for (sTriangle& t : triangles)
    for (int& c : t.corner)
      c = renumbered[size_t(c)];
  buildAdjacency();

  mesh.rNs().clear();
  if (degenerate > 0)
    TRACE_AS(degenerate, "DegenerateTris");
}

sMesh::~sMesh() { TRACE("~sMesh "); }

void sMesh::buildAdjacency() {
  for (sVertex& v : vertices)
    v.faceCount = 0;
  for (sTriangle& t : triangles) {
    for (int c : t.corner)
      ++vertices[size_t(c)].faceCount;
    faceNormal(vertices[size_t(t.corner[0])].position, vertices[size_t(t.corner[1])].position,
               vertices[size_t(t.corner[2])].position, t.normal);
  }
  int first = 0;
  for (sVertex& v : vertices) {
    v.firstFace = first;
    first += v.faceCount;
    v.faceCount = 0;
  }
  faceList.resize(size_t(first));
  for (size_t t = 0; t < triangles.size(); ++t)
    for (int c : triangles[t].corner) {
      sVertex& v = vertices[size_t(c)];
      faceList[size_t(v.firstFace + v.faceCount++)] = int(t);
    }
}

int sMesh::reduceWeight(float limit) {
  TRACE("GO weight");
  float maxSumm = 0.0f, minSumm = 100000.0f;
  for (sVertex& v : vertices) {
    v.marked = false;
    const int k = v.faceCount;
    if (k == 0) {
      TRACE("unrefernced vertex!!");
      continue;
    }
    if (k == 1) {
      v.marked = true;
      TRACE(" degraded tri vertex!!");
      continue;
    }
    if (k == 2)
      continue;
    float m[3] = {0, 0, 0};
    for (int i = 0; i < k; ++i) {
      const float* n = triangles[size_t(facesOf(v)[i])].normal;
      m[0] += n[0];
      m[1] += n[1];
      m[2] += n[2];
    }
    normalizeVector(m);
    float spread = 0.0f;
    for (int i = 0; i < k; ++i)
      spread += squaredDistance(triangles[size_t(facesOf(v)[i])].normal, m);
    spread /= float(k);
    maxSumm = std::max(maxSumm, spread);
    minSumm = std::min(minSumm, spread);
    v.marked = spread < limit;
  }
  TRACE(maxSumm);
  TRACE(minSumm);
  return collapseMarked();
}

int sMesh::reduceAngle(float limit) {
  TRACE("GO ANGLE");
  for (sVertex& v : vertices) {
    v.marked = false;
    const int self = int(&v - vertices.data());
    for (int i = 0; i < v.faceCount && !v.marked; ++i) {
      const int* c = triangles[size_t(facesOf(v)[i])].corner;
      const int a = c[0] == self ? c[1] : c[0];
      const int b = c[2] == self ? c[1] : c[2];
      v.marked =
          cornerCos(v.position, vertices[size_t(a)].position, vertices[size_t(b)].position) < limit;
    }
  }
  const int deleted = collapseMarked();
  TRACE(deleted);
  return deleted;
}

// Collapses the marked vertices in order. A collapsing vertex unmarks all its
// neighbours first, so its triangles are untouched by earlier collapses of the
// same pass and none of them is dead yet.
int sMesh::collapseMarked() {
  const size_t vertexCount = vertices.size();
  int deleted = 0;
  arrivedFirst.assign(vertexCount, -1);
  arrivedNext.assign(triangles.size(), -1);
  for (size_t self = 0; self < vertexCount; ++self) {
    sVertex& v = vertices[self];
    if (!v.marked)
      continue;
    neighbours.clear();
    for (int i = 0; i < v.faceCount; ++i) {
      const sTriangle& t = triangles[size_t(facesOf(v)[i])];
      assert(!t.dead);
      for (int c : t.corner)
        if (size_t(c) != self)
          neighbours.push_back(c);
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    // Starting from infinity (not a large finite value) lets meshes in any
    // units collapse; only non-finite distances find no nearest neighbour.
    float best = std::numeric_limits<float>::infinity();
    int nearest = -1;
    for (int n : neighbours) {
      vertices[size_t(n)].marked = false;
      const float d = squaredDistance(v.position, vertices[size_t(n)].position);
      if (d < best) {
        best = d;
        nearest = n;
      }
    }
    if (best == 0.0f)
      TRACE("zero dist!!");
    // Kept: a vertex whose triangles still need it, or whose collapse would
    // fold the surface or pinch it into a non-manifold edge.
    if (nearest < 0 || turnsOver(self, nearest) || !keepsManifold(self, nearest)) {
      v.marked = false;
      continue;
    }
    for (int i = 0; i < v.faceCount; ++i) {
      const int f = facesOf(v)[i];
      sTriangle& t = triangles[size_t(f)];
      for (int& c : t.corner)
        if (size_t(c) == self)
          c = nearest;
      t.dead =
          t.corner[0] == t.corner[1] || t.corner[1] == t.corner[2] || t.corner[0] == t.corner[2];
      if (!t.dead) {
        arrivedNext[size_t(f)] = arrivedFirst[size_t(nearest)];
        arrivedFirst[size_t(nearest)] = f;
      }
    }
    ++deleted;
  }
  TRACE(vertexCount);
  TRACE(deleted);
  compact();
  return deleted;
}

// Whether moving vertex `self` onto `target` would turn one of its surviving
// triangles over (or flatten it to a line): the triangle's new (unnormalised)
// normal points against, or across, its old one. A triangle without area
// before cannot turn over.
bool sMesh::turnsOver(size_t self, int target) const {
  const sVertex& v = vertices[self];
  for (int i = 0; i < v.faceCount; ++i) {
    const sTriangle& t = triangles[size_t(facesOf(v)[i])];
    const float* p[3];
    bool dies = false;
    for (int k = 0; k < 3; ++k) {
      dies |= t.corner[k] == target;
      p[k] = vertices[size_t(t.corner[k])].position;
    }
    if (dies)
      continue;
    float before[3], after[3];
    cross(p[0], p[1], p[2], before);
    for (int k = 0; k < 3; ++k)
      if (size_t(t.corner[k]) == self)
        p[k] = vertices[size_t(target)].position;
    cross(p[0], p[1], p[2], after);
    if (dot(before, before) > 0 && !(dot(before, after) > 0))
      return true;
  }
  return false;
}

// Whether collapsing `self` onto `target` keeps the surface manifold: the two
// share no neighbour apart from the third corners of their common triangles
// (the link condition). Otherwise an edge would end up in more than two
// triangles. `neighbours` holds self's neighbours, sorted; target's are taken
// from its triangles now, including those moved onto it earlier in the pass.
bool sMesh::keepsManifold(size_t self, int target) {
  const sVertex& v = vertices[self];
  int commonTriangles = 0;
  for (int i = 0; i < v.faceCount; ++i) {
    const int* c = triangles[size_t(facesOf(v)[i])].corner;
    commonTriangles += c[0] == target || c[1] == target || c[2] == target;
  }
  targetNeighbours.clear();
  auto addCorners = [&](const sTriangle& t) {
    for (int c : t.corner)
      if (c != target)
        targetNeighbours.push_back(c);
  };
  const sVertex& n = vertices[size_t(target)];
  for (int i = 0; i < n.faceCount; ++i)
    if (!triangles[size_t(facesOf(n)[i])].dead)
      addCorners(triangles[size_t(facesOf(n)[i])]);
  for (int f = arrivedFirst[size_t(target)]; f >= 0; f = arrivedNext[size_t(f)])
    addCorners(triangles[size_t(f)]);
  std::sort(targetNeighbours.begin(), targetNeighbours.end());
  targetNeighbours.erase(std::unique(targetNeighbours.begin(), targetNeighbours.end()),
                         targetNeighbours.end());
  int common = 0;
  for (auto a = neighbours.begin(), b = targetNeighbours.begin();
       a != neighbours.end() && b != targetNeighbours.end();) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++common, ++a, ++b;
    }
  }
  return common <= commonTriangles;
}

// Drops the dead triangles and the collapsed vertices, keeping the order of
// the rest, and builds the adjacency and normals afresh for the next pass.
void sMesh::compact() {
  triangles.erase(
      std::remove_if(triangles.begin(), triangles.end(), [](const sTriangle& t) { return t.dead; }),
      triangles.end());
  std::vector<int> renumbered(vertices.size(), -1);
  size_t kept = 0;
  for (size_t i = 0; i < vertices.size(); ++i)
    if (!vertices[i].marked) {
      vertices[kept] = vertices[i];
      renumbered[i] = int(kept++);
    }
  vertices.resize(kept);
  for (sTriangle& t : triangles)
    for (int& c : t.corner) {
      c = renumbered[size_t(c)];
      assert(c >= 0 && "a live triangle uses a collapsed vertex");
    }
  buildAdjacency();
}

void sMesh::writeMesh(const pnt& mesh) const {
  TRACE(vertices.size());
  TRACE(triangles.size());
  cArray vert(tFloat, 3, int32_t(vertices.size()), 1);
  cArray verti(tInt, 3, int32_t(triangles.size()), 1);
  if (!vertices.empty()) {
    float* xyz = vert.ptr<float>();
    for (const sVertex& v : vertices)
      xyz = std::copy(v.position, v.position + 3, xyz);
  }
  if (!triangles.empty()) {
    int* index = verti.ptr<int>();
    for (const sTriangle& t : triangles)
      index = std::copy(t.corner, t.corner + 3, index);
  }
  TRACE("OK?");
  cNameSpace& ns = mesh.rNs();
  ns.clear();
  ns.add(meshkey::vert, std::move(vert));
  ns.add(meshkey::verti, std::move(verti));
  TRACE("OK!");
}
