// Checked views of a mesh's "vert" and "verti" arrays.
#include "mesh_arrays.h"

#include "worker_pool.h"

#include <algorithm>
#include <atomic>

namespace {

// Accepts only arrays with the given element tag, three columns, a non-negative row count and one
// slice; the data pointer may be null only when there are no rows.
bool isTriples(const cArray& a, uint32_t elemTag) {
  return a.elemTag == elemTag && a.nx == 3 && a.ny >= 0 && a.nz == 1 &&
         (a.ny == 0 || a.data != nullptr);
}

// Copies 3 × count values into a new 3 × count × 1 array; a count of 0 or less copies nothing.
template <class T> cArray tripleArray(const T* values, int count) {
  cArray out(tagOf_v<T>, 3, count, 1);
  if (count > 0)
    std::copy(values, values + 3 * size_t(count), out.ptr<T>());
  return out;
}

} // namespace

VertexView vertexView(const cArray& vert) {
  if (!isTriples(vert, tFloat))
    throw "mesh: \"vert\" is not 3 x n floats";
  return {reinterpret_cast<const float*>(vert.data), vert.ny};
}

TriangleView triangleShape(const cArray& verti) {
  if (!isTriples(verti, tInt))
    throw "mesh: \"verti\" is not 3 x m ints";
  return {reinterpret_cast<const int*>(verti.data), verti.ny};
}

TriangleView triangleView(const cArray& verti, int vertexCount) {
  const TriangleView view = triangleShape(verti);
  // A negative vertex count is clamped to 0, so any triangle is then refused.
  const unsigned limit = unsigned(std::max(vertexCount, 0));
  constexpr size_t kChunk = size_t(1) << 18;
  const size_t corners = view.cornerCount();
  std::atomic<bool> outside{false};
  // Corners are scanned in chunks of 2^18 on the pool. For example, 600000 corners give 3 chunks:
  // two of 262144 and a last one of 75712. Each chunk sets the shared flag at most once, not once
  // per index.
  parallelFor((corners + kChunk - 1) / kChunk, [&](size_t c) {
    bool found = false;
    for (size_t i = c * kChunk; i < std::min(corners, (c + 1) * kChunk); ++i)
      found |= unsigned(view.index[i]) >= limit; // a negative index wraps above the limit
    if (found)
      outside.store(true, std::memory_order_relaxed);
  });
  if (outside.load(std::memory_order_relaxed))
    throw "mesh: a vertex index outside the mesh's vertices";
  return view;
}

cArray vertexArray(const float* values, int count) { return tripleArray(values, count); }
cArray triangleArray(const int* values, int count) { return tripleArray(values, count); }
