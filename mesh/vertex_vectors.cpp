// Per-vertex vector helpers for triangle meshes.
#include "vertex_vectors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Component-wise sum += v; every helper below accumulates through it.
void addTo(float* sum, const float* v) {
  sum[0] += v[0];
  sum[1] += v[1];
  sum[2] += v[2];
}

} // namespace

void normalizeVector(float* v) {
  // The squared length is floored at 1e-6, so the divisor is at least 0.001: (0.0005, 0, 0) has
  // squared length 2.5e-7 and becomes (0.5, 0, 0).
  const float length = std::sqrt(std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.000001f));
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

void smoothVertexVectors(int count, const int* triangles, int triangleCount, float* values) {
  // The copy is taken before values is cleared, so every triangle reads the inputs and not partial
  // sums; a vertex in two triangles receives both triangle sums.
  const std::vector<float> before(values, values + 3 * count);
  std::fill(values, values + 3 * count, 0.0f);
  for (int t = 0; t < triangleCount; ++t) {
    const int* tri = triangles + 3 * t;
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      addTo(sum, &before[size_t(3 * tri[k])]);
    for (int k = 0; k < 3; ++k)
      addTo(values + 3 * tri[k], sum);
  }
}

void neighbourVectorSums(int count, const int* triangles, int triangleCount, float* values) {
  const std::vector<float> before(values, values + 3 * count);
  std::fill(values, values + 3 * count, 0.0f);
  for (int t = 0; t < triangleCount; ++t) {
    const int* tri = triangles + 3 * t;
    for (int k = 0; k < 3; ++k) {
      // An edge shared by two triangles adds its other end once per triangle, so that neighbour
      // counts twice.
      addTo(values + 3 * tri[k], &before[size_t(3 * tri[(k + 1) % 3])]);
      addTo(values + 3 * tri[k], &before[size_t(3 * tri[(k + 2) % 3])]);
    }
  }
  for (int v = 0; v < count; ++v)
    normalizeVector(values + 3 * v);
}

void unitVertexNormals(const float* vertices, int count, const int* triangles, int triangleCount,
                       float* normals) {
  std::fill(normals, normals + 3 * count, 0.0f);
  for (int t = 0; t < triangleCount; ++t) {
    const int* tri = triangles + 3 * t;
    const float* p = vertices + 3 * tri[0];
    const float* q = vertices + 3 * tri[1];
    const float* r = vertices + 3 * tri[2];
    const float a[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const float b[3] = {q[0] - r[0], q[1] - r[1], q[2] - r[2]};
    // Cross product of two edges; its sign follows the corner order, and a degenerate triangle
    // gives zero, which normalizeVector keeps zero.
    float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // Normalised before adding, so each face counts equally whatever its area.
    normalizeVector(n);
    for (int k = 0; k < 3; ++k)
      addTo(normals + 3 * tri[k], n);
  }
  // A vertex that no triangle uses stays zero.
  for (int v = 0; v < count; ++v)
    normalizeVector(normals + 3 * v);
}
