// A plain vertex-collapse pass as a reference for the benchmark: heap-allocated
// vertices and triangles linked by pointers, per-vertex triangle deques, an
// ordered map of neighbours per collapse, and no guards against folding or
// pinching the surface. The flat-region rule and the nearest-neighbour
// collapse are the simplifier's own.
#pragma once

#include "mesh_simplify.h"
#include "vertex_vectors.h"

#include <cmath>
#include <deque>
#include <map>
#include <vector>

namespace plain {

struct Triangle;
// Each vertex is marked while it is due to be collapsed, and its faces list holds every triangle
// that uses it.
struct Vertex {
  float p[3];
  bool marked = false;
  std::deque<Triangle*> faces;
};
struct Triangle {
  float normal[3];
  Vertex* corner[3];
  bool dead = false;
};

struct Result {
  std::vector<float> vertices;
  std::vector<int> triangles;
  int collapses = 0;
};

// Marks the flat vertices, moves each marked vertex onto its nearest neighbour, and renumbers the
// vertices that are left; r.collapses counts the vertices that were moved.
inline Result reduceWeight(const std::vector<float>& xyz, const std::vector<int>& tris,
                           float limit) {
  std::vector<Vertex*> vertices;
  for (size_t i = 0; i < xyz.size(); i += 3)
    vertices.push_back(new Vertex{{xyz[i], xyz[i + 1], xyz[i + 2]}, false, {}});
  std::deque<Triangle*> triangles;
  for (size_t i = 0; i < tris.size(); i += 3) {
    // Input triangles with a repeated corner are dropped before any vertex sees them.
    if (tris[i] == tris[i + 1] || tris[i + 1] == tris[i + 2] || tris[i] == tris[i + 2])
      continue;
    Triangle* t = new Triangle;
    for (int k = 0; k < 3; ++k)
      t->corner[k] = vertices[size_t(tris[i + size_t(k)])];
    faceNormal(t->corner[0]->p, t->corner[1]->p, t->corner[2]->p, t->normal);
    triangles.push_back(t);
    for (Vertex* v : t->corner)
      v->faces.push_back(t);
  }
  for (Vertex* v : vertices) {
    const size_t k = v->faces.size();
    // A vertex in exactly one triangle is always marked, while a vertex in two triangles is never
    // marked.
    if (k == 1)
      v->marked = true;
    if (k < 3)
      continue;
    float m[3] = {0, 0, 0};
    for (Triangle* t : v->faces)
      for (int j = 0; j < 3; ++j)
        m[j] += t->normal[j];
    normalizeVector(m);
    // Spread is the mean squared distance of the face normals from their normalised mean. If every
    // face normal is equal, the spread is 0, so the vertex is marked for any positive limit.
    float spread = 0;
    for (Triangle* t : v->faces)
      for (int j = 0; j < 3; ++j)
        spread += (t->normal[j] - m[j]) * (t->normal[j] - m[j]);
    v->marked = spread / float(k) < limit;
  }
  Result r;
  for (Vertex* v : vertices) {
    if (!v->marked)
      continue;
    std::map<Vertex*, int> neighbours;
    for (Triangle* t : v->faces)
      for (Vertex* c : t->corner)
        if (c != v)
          neighbours[c] = 1;
    float best = 1e30f;
    Vertex* nearest = nullptr;
    for (auto& entry : neighbours) {
      Vertex* n = entry.first;
      // Each neighbour is unmarked, so it is kept and is not collapsed itself later in the loop.
      n->marked = false;
      float d = 0;
      for (int j = 0; j < 3; ++j)
        d += (v->p[j] - n->p[j]) * (v->p[j] - n->p[j]);
      // The strict less-than gives a tie to the neighbour with the lowest pointer, because that is
      // the map's order.
      if (d < best) {
        best = d;
        nearest = n;
      }
    }
    if (!nearest) {
      v->marked = false;
      continue;
    }
    for (Triangle* t : v->faces) {
      for (Vertex*& c : t->corner)
        if (c == v)
          c = nearest;
      // The triangles that held both v and nearest now have a repeated corner and are dropped.
      t->dead = t->corner[0] == t->corner[1] || t->corner[1] == t->corner[2] ||
                t->corner[0] == t->corner[2];
    }
    ++r.collapses;
  }
  std::map<Vertex*, int> number;
  for (Vertex* v : vertices) {
    // A vertex is numbered only if it is unmarked and is used by at least one triangle.
    if (!v->marked && !v->faces.empty()) {
      number[v] = int(r.vertices.size() / 3);
      r.vertices.insert(r.vertices.end(), v->p, v->p + 3);
    }
  }
  for (Triangle* t : triangles) {
    if (!t->dead)
      for (Vertex* c : t->corner)
        r.triangles.push_back(number[c]);
    // Every triangle is freed here, whether it is dead or not, and the result holds only copied
    // values.
    delete t;
  }
  for (Vertex* v : vertices)
    delete v;
  return r;
}

} // namespace plain
