// Vertex normals of the mesh store, on every core.
//
// Both passes add a value per triangle into the sums of its corners. They run
// one range of vertices per job: each job walks, in their order in "verti",
// the triangles from the first to the last that has a corner in its range,
// and adds only into its own vertices, so every sum takes the same terms in
// the same order as on one thread and comes out bit for bit the same.
// Marching-cubes surfaces number their vertices as they meet them, so the
// triangles of a range of vertices lie close together in "verti" and the
// ranges' spans hardly overlap; a mesh whose spans overlap much (vertices
// numbered in no such order) is walked by one job instead.
#include "mesh_normals.h"

#include "mesh_arrays.h"
#include "mesh_tree.h"
#include "worker_pool.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Ranges of 2^shift vertices, each with the span of triangles from the first
// to the last that has a corner in it.
class VertexRanges {
public:
  VertexRanges(const int* verti, int triangleCount, int vertexCount) : vertexCount_(vertexCount) {
    const size_t jobs = 4 * size_t(workers::count());
    while ((int64_t(1) << shift_) * int64_t(jobs) < vertexCount)
      ++shift_;
    const size_t ranges = size_t((int64_t(vertexCount) + (int64_t(1) << shift_) - 1) >> shift_);
    // Chunks of triangles find their spans per range; the spans are joined.
    const size_t chunks = std::min<size_t>(jobs, size_t(std::max(triangleCount, 1)));
    std::vector<Span> found(chunks * ranges);
    parallelFor(chunks, [&](size_t c) {
      Span* spans = &found[c * ranges];
      const int end = int(int64_t(triangleCount) * int64_t(c + 1) / int64_t(chunks));
      for (int t = int(int64_t(triangleCount) * int64_t(c) / int64_t(chunks)); t < end; ++t)
        for (int k = 0; k < 3; ++k) {
          Span& span = spans[verti[3 * size_t(t) + size_t(k)] >> shift_];
          span.first = std::min(span.first, t);
          span.last = std::max(span.last, t);
        }
    });
    spans_.assign(ranges, Span{});
    size_t walked = 0;
    for (size_t r = 0; r < ranges; ++r) {
      for (size_t c = 0; c < chunks; ++c) {
        spans_[r].first = std::min(spans_[r].first, found[c * ranges + r].first);
        spans_[r].last = std::max(spans_[r].last, found[c * ranges + r].last);
      }
      walked += size_t(std::max(spans_[r].last - spans_[r].first + 1, 0));
    }
    if (walked > 2 * size_t(triangleCount) + 1) { // spans overlap much: one job walks them all
      shift_ = 31;
      spans_.assign(ranges > 0 ? 1 : 0, Span{0, triangleCount - 1});
    }
  }

  // Calls f(first vertex, end vertex, first triangle, end triangle) for every
  // range, on every core.
  template <class F> void forEach(F f) const {
    parallelFor(spans_.size(), [&](size_t r) {
      const int first = int(int64_t(r) << shift_);
      const int end = int(std::min<int64_t>(int64_t(first) + (int64_t(1) << shift_), vertexCount_));
      f(first, end, spans_[r].first, spans_[r].last + 1);
    });
  }

private:
  struct Span {
    int first = INT_MAX, last = -1;
  };
  int vertexCount_;
  int shift_ = 10;
  std::vector<Span> spans_;
};

// out[v] = the sum, over the triangles at v in "verti" order, of
// value(corners, vector) of each triangle.
template <class Value>
void sumOverTriangles(const VertexRanges& ranges, const int* verti, float* out, Value value) {
  ranges.forEach([&](int first, int end, int firstTriangle, int endTriangle) {
    std::fill(out + 3 * size_t(first), out + 3 * size_t(end), 0.0f);
    const auto mine = [&](int v) { return v >= first && v < end; };
    for (int t = firstTriangle; t < endTriangle; ++t) {
      const int* c = verti + 3 * size_t(t);
      if (!mine(c[0]) && !mine(c[1]) && !mine(c[2]))
        continue;
      float n[3];
      value(c, n);
      for (int k = 0; k < 3; ++k)
        if (mine(c[k])) {
          float* o = out + 3 * size_t(c[k]);
          o[0] += n[0];
          o[1] += n[1];
          o[2] += n[2];
        }
    }
  });
}

void faceSums(const VertexRanges& ranges, const float* vert, const int* verti, float* out) {
  sumOverTriangles(ranges, verti, out, [vert](const int* c, float* n) {
    const float* p0 = vert + 3 * size_t(c[0]);
    const float* p1 = vert + 3 * size_t(c[1]);
    const float* p2 = vert + 3 * size_t(c[2]);
    const float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    const float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
  });
}

// to[v] = the sum over the triangles at v of the three corner values of from.
void smoothInto(const VertexRanges& ranges, const int* verti, const float* __restrict from,
                float* __restrict to) {
  sumOverTriangles(ranges, verti, to, [from](const int* c, float* sum) {
    sum[0] = sum[1] = sum[2] = 0;
    for (int k = 0; k < 3; ++k)
      for (int axis = 0; axis < 3; ++axis)
        sum[axis] += from[3 * size_t(c[k]) + size_t(axis)];
  });
}

} // namespace

void faceNormalSums(const float* vert, int vertexCount, const int* verti, int triangleCount,
                    float* out) {
  faceSums(VertexRanges(verti, triangleCount, vertexCount), vert, verti, out);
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
  const VertexRanges ranges(triangles.index, triangles.count, vertices.count);
  faceSums(ranges, vertices.xyz, triangles.index, norm);
  // Smoothed twice, through a second buffer and back.
  std::vector<float> once(3 * size_t(vertices.count));
  smoothInto(ranges, triangles.index, norm, once.data());
  smoothInto(ranges, triangles.index, once.data(), norm);
}
