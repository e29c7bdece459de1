// Vertex normals of the mesh store.
#include "mesh_normals.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"
#include "vertex_vectors.h"

#include <algorithm>

void faceNormalSums(const float* vert, int vertexCount, const int* verti, int triangleCount,
                    float* out) {
  std::fill(out, out + 3 * size_t(vertexCount), 0.0f);
  for (int t = 0; t < triangleCount; ++t) {
    const int* c = verti + 3 * size_t(t);
    const float* p0 = vert + 3 * size_t(c[0]);
    const float* p1 = vert + 3 * size_t(c[1]);
    const float* p2 = vert + 3 * size_t(c[2]);
    const float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    const float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                        a[0] * b[1] - a[1] * b[0]};
    for (int k = 0; k < 3; ++k) {
      float* o = out + 3 * size_t(c[k]);
      o[0] += n[0];
      o[1] += n[1];
      o[2] += n[2];
    }
  }
}

bool normalsFit(const pnt& mesh) {
  if (!mesh.exists(meshkey::norm) || mesh[meshkey::norm].tag() != tArray)
    return false;
  const cArray& norm = mesh[meshkey::norm].rCa();
  const cArray& vert = mesh[meshkey::vert].rCa();
  return norm.elemTag == tFloat && norm.nx == 3 && norm.nz == 1 && norm.ny == vert.ny &&
         (norm.ny == 0 || norm.data);
}

void computeMeshNormals(const pnt& mesh) {
  const VertexView vertices = vertexView(mesh[meshkey::vert].rCa());
  const TriangleView triangles = triangleView(mesh[meshkey::verti].rCa(), vertices.count);
  if (!normalsFit(mesh)) {
    mesh.erase(meshkey::norm, false);
    mesh.add(meshkey::norm, cArray(tFloat, 3, vertices.count, 1));
  }
  float* norm = mesh[meshkey::norm].rCa().ptr<float>();
  faceNormalSums(vertices.xyz, vertices.count, triangles.index, triangles.count, norm);
  for (int pass = 0; pass < 2; ++pass)
    smoothVertexVectors(vertices.count, triangles.index, triangles.count, norm);
}
