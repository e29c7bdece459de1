// Vertex-collapse simplifier for one mesh of a mesh tree.
//
// sMesh takes a mesh's "vert" (float 3 x n x 1) and "verti" (int 3 x m x 1)
// into an adjacency structure and empties the mesh's namespace: the simplifier
// holds the mesh until writeMesh puts the smaller one back. A pass marks
// vertices by one rule and collapses every marked vertex onto its nearest
// neighbour:
//  - reduceWeight(limit), flat regions: a vertex of three or more triangles is
//    marked when the mean of |n - m|^2 over its triangles' unit normals n, m
//    their normalised sum, is below limit; a vertex of one triangle always is.
//  - reduceAngle(limit), wide corners: a vertex is marked when the cosine of
//    one of its triangles' angles at it is below limit.
// Before a vertex collapses all its neighbours are unmarked, so no two
// adjacent vertices collapse in one pass; the nearest is the first of equally
// near ones in vertex order. A triangle that gets the same vertex twice is
// removed. Collapses move no vertex: the result's vertices are a subset of the
// input's. A marked vertex stays (and the pass goes on) when its collapse
// would turn one of its surviving triangles over or flatten it, would give an
// edge more than two triangles (the link condition), or when no neighbour is
// at a finite distance.
//
// Face normals are floored like normalizeVector: a triangle whose doubled
// area is below 0.001 (in the mesh's units squared) gets a normal shorter than
// 1 and so counts as less flat; meshes in millimetres are far above that.
//
// Use: construct, one or more passes, writeMesh. Each pass ends with the
// adjacency and the face normals built afresh from the surviving triangles,
// so a further pass on the same object sees exactly what a new sMesh made
// from the written mesh would (apart from vertices left without triangles,
// which stay until writeMesh; a new sMesh would drop them).
//
// Refused before the mesh is touched (thrown texts): a missing "vert" or
// "verti" ("[%s] not found"), arrays of the wrong type or shape, and indices
// outside "vert". Triangles with a repeated index are dropped at load and
// counted in the DegenerateTris trace; vertices no triangle uses are dropped.
// The passes trace their progress (TRACE) on standard output.
#pragma once

#include "ptree.h"

#include <vector>

// out = the unit normal of the triangle (a, b, c): (a - b) x (b - c)
// normalised with its squared length floored at 1e-6 (a zero vector stays 0).
void faceNormal(const float* a, const float* b, const float* c, float* out);
// The cosine of the triangle's angle at p: the dot product of p - a and p - b,
// each divided by the square root of its squared length floored at 1e-6.
float cornerCos(const float* p, const float* a, const float* b);

class sMesh {
public:
  // Loads and empties mesh, or throws and leaves it as it was.
  explicit sMesh(const pnt& mesh);
  ~sMesh();
  sMesh(const sMesh&) = delete;
  sMesh& operator=(const sMesh&) = delete;

  // One pass of each rule; each returns the number of collapses.
  int reduceWeight(float limit);
  int reduceAngle(float limit);

  // mesh's namespace is emptied and given "vert" (float 3 x vertexCount x 1)
  // and "verti" (int 3 x triangleCount x 1), in place, so every holder of the
  // namespace sees the result.
  void writeMesh(const pnt& mesh) const;

private:
  struct sVertex {
    float position[3];
    bool marked;
    int firstFace, faceCount; // this vertex's triangles: faceList[firstFace ..]
  };
  struct sTriangle {
    float normal[3]; // unit face normal
    int corner[3];   // indices into vertices, in the order of "verti"
    bool dead;       // got one vertex twice in a collapse; removed after the pass
  };

  const int* facesOf(const sVertex& v) const { return faceList.data() + v.firstFace; }
  void buildAdjacency();
  int collapseMarked();
  bool turnsOver(size_t self, int target) const;
  bool keepsManifold(size_t self, int target);
  void compact();

  std::vector<sVertex> vertices;
  std::vector<sTriangle> triangles; // in input order
  std::vector<int> faceList;        // triangle indices grouped by vertex, each in triangle order
  // Scratch of a pass: the neighbours of the collapsing vertex and of its
  // target; the triangles moved onto each vertex, as linked lists.
  std::vector<int> neighbours, targetNeighbours;
  std::vector<int> arrivedFirst, arrivedNext;
};
