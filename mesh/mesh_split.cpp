// Split of the extracted surface into its connected objects, on every core.
//
// Two triangles are in one piece when they share a vertex, so the pieces are
// the connected sets of vertices: a lock-free union of every triangle's
// corners, each set kept under its lowest vertex, gives the same sets however
// the threads interleave. Pieces are numbered by their first triangle in
// "verti", which is the order in which a walk through "verti" would meet them.
// Chunks of "verti" are counted per piece and then copied, each chunk after
// the chunks before it, so every piece keeps its triangles in their order.
#include "mesh_split.h"

#include "mesh_compact.h"
#include "mesh_tree.h"
#include "trace.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The connected pieces of a triangle list.
class PieceMap {
public:
  PieceMap(const TriangleView& triangles, int vertexCount);

  // Triangles that a walk through "verti" meets with no corner seen before:
  // the pieces as first met, before later triangles join them.
  int64_t firstMeetings = 0;
  size_t count() const { return sizes_.size(); }
  size_t triangles(size_t piece) const { return sizes_[piece]; }
  // Copies the corners of every piece p that has out[p] into out[p] (room for
  // 3 x triangles(p) ints), in "verti" order.
  void gather(const std::vector<int*>& out) const;

private:
  struct InChunk { // a piece's part of one chunk of "verti"
    size_t triangles = 0;
    int first = 0;     // its first triangle in the chunk
    size_t before = 0; // its triangles in the chunks before
  };
  using ChunkPieces = std::unordered_map<int, InChunk>; // by the piece's lowest vertex

  int chunkBegin(size_t c) const {
    return int(int64_t(triangles_.count) * int64_t(c) / int64_t(chunks_.size()));
  }
  int lowest(int vertex) const { return lowest_[size_t(vertex)].load(std::memory_order_relaxed); }
  // Calls f(run's first triangle, end, part) for each run of triangles of one
  // piece in chunk c.
  template <class F> void forEachRun(size_t c, F f) const;

  TriangleView triangles_;
  std::unique_ptr<std::atomic<int>[]> lowest_; // per vertex: the lowest vertex of its piece
  std::vector<ChunkPieces> chunks_;
  std::unordered_map<int, size_t> number_; // piece number by lowest vertex
  std::vector<size_t> sizes_;              // triangles per piece
};

// The root of v's set: parents always point to lower vertices.
//
// Every write lowers an entry: a union puts a root under a lower one, a
// halving replaces a parent by its parent, and the last pass puts each
// vertex's root, the lowest of its set, into its entry. A halving therefore
// writes only over the parent it read: were it to store blindly, a halving
// that read a parent before another thread stored the root there would put a
// higher ancestor back over the root, and the entry would no longer name its
// piece.
int rootOf(std::atomic<int>* parent, int v) {
  for (;;) {
    int p = parent[v].load(std::memory_order_acquire);
    if (p == v)
      return v;
    const int grand = parent[p].load(std::memory_order_acquire);
    // Halve the path; a lost race loses only a shortcut.
    if (grand != p)
      parent[v].compare_exchange_strong(p, grand, std::memory_order_acq_rel,
                                        std::memory_order_acquire);
    v = grand;
  }
}

void unite(std::atomic<int>* parent, int a, int b) {
  for (;;) {
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    if (a == b)
      return;
    if (a < b)
      std::swap(a, b);
    int expected = a; // the higher root goes under the lower one, if still a root
    if (parent[a].compare_exchange_strong(expected, b, std::memory_order_acq_rel))
      return;
  }
}

PieceMap::PieceMap(const TriangleView& triangles, int vertexCount)
    : triangles_(triangles), lowest_(new std::atomic<int>[size_t(std::max(vertexCount, 1))]) {
  const size_t vertexChunks = 4 * size_t(workers::count());
  parallelFor(vertexChunks, [&](size_t c) {
    for (int64_t v = int64_t(vertexCount) * int64_t(c) / int64_t(vertexChunks);
         v < int64_t(vertexCount) * int64_t(c + 1) / int64_t(vertexChunks); ++v)
      lowest_[size_t(v)].store(int(v), std::memory_order_relaxed);
  });
  // The sets, and per chunk the vertices it uses and the triangles whose
  // corners are all new to it; those whose corners no chunk before used
  // either are the walk's first meetings.
  chunks_.resize(
      std::min<size_t>(4 * size_t(workers::count()), size_t(std::max(triangles.count, 1))));
  const size_t words = (size_t(std::max(vertexCount, 0)) + 63) / 64;
  // Made here rather than by the workers, whose heaps would keep the space.
  std::vector<std::vector<uint64_t>> used(chunks_.size(), std::vector<uint64_t>(words, 0));
  std::vector<std::vector<int>> newToChunk(chunks_.size());
  parallelFor(chunks_.size(), [&](size_t c) {
    std::vector<uint64_t>& seen = used[c];
    const auto isSeen = [&](int v) { return seen[size_t(v) >> 6] >> (v & 63) & 1; };
    for (int t = chunkBegin(c); t < chunkBegin(c + 1); ++t) {
      const int* p = triangles.index + 3 * size_t(t);
      unite(lowest_.get(), p[0], p[1]);
      unite(lowest_.get(), p[0], p[2]);
      if (!isSeen(p[0]) && !isSeen(p[1]) && !isSeen(p[2]))
        newToChunk[c].push_back(t);
      for (int k = 0; k < 3; ++k)
        seen[size_t(p[k]) >> 6] |= uint64_t(1) << (p[k] & 63);
    }
  });
  std::vector<uint64_t> usedBefore(words, 0);
  for (size_t c = 0; c < chunks_.size(); ++c) {
    for (const int t : newToChunk[c]) {
      const int* p = triangles.index + 3 * size_t(t);
      firstMeetings +=
          std::none_of(p, p + 3, [&](int v) { return usedBefore[size_t(v) >> 6] >> (v & 63) & 1; });
    }
    for (size_t w = 0; w < words; ++w)
      usedBefore[w] |= used[c][w];
    std::vector<uint64_t>().swap(used[c]);
  }
  // Every set under its lowest vertex, then each chunk's pieces.
  parallelFor(vertexChunks, [&](size_t c) {
    for (int64_t v = int64_t(vertexCount) * int64_t(c) / int64_t(vertexChunks);
         v < int64_t(vertexCount) * int64_t(c + 1) / int64_t(vertexChunks); ++v)
      lowest_[size_t(v)].store(rootOf(lowest_.get(), int(v)), std::memory_order_relaxed);
  });
  parallelFor(chunks_.size(), [&](size_t c) {
    ChunkPieces& pieces = chunks_[c];
    InChunk* run = nullptr;
    int runPiece = -1;
    for (int t = chunkBegin(c); t < chunkBegin(c + 1); ++t) {
      const int* p = triangles.index + 3 * size_t(t);
      const int piece = lowest(p[0]);
      if (piece != runPiece) {
        runPiece = piece;
        run = &pieces.try_emplace(piece, InChunk{0, t, 0}).first->second;
      }
      ++run->triangles;
    }
  });
  // Pieces numbered by their first triangle; each chunk's part placed after
  // the parts of the chunks before.
  std::vector<std::pair<int, int>> firstTriangles; // (first triangle, lowest vertex)
  std::unordered_map<int, size_t> total;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    for (auto& [piece, part] : chunks_[c]) {
      const auto [at, fresh] = total.try_emplace(piece, 0);
      if (fresh)
        firstTriangles.emplace_back(part.first, piece);
      part.before = at->second;
      at->second += part.triangles;
    }
  }
  std::sort(firstTriangles.begin(), firstTriangles.end());
  for (const auto& [first, piece] : firstTriangles) {
    number_.emplace(piece, sizes_.size());
    sizes_.push_back(total[piece]);
  }
}

template <class F> void PieceMap::forEachRun(size_t c, F f) const {
  const ChunkPieces& pieces = chunks_[c];
  int t = chunkBegin(c);
  const int end = chunkBegin(c + 1);
  while (t < end) {
    const int piece = lowest(triangles_.index[3 * size_t(t)]);
    int next = t + 1;
    while (next < end && lowest(triangles_.index[3 * size_t(next)]) == piece)
      ++next;
    f(t, next, piece, pieces.at(piece));
    t = next;
  }
}

void PieceMap::gather(const std::vector<int*>& out) const {
  parallelFor(chunks_.size(), [&](size_t c) {
    std::unordered_map<int, size_t> written; // per piece, triangles this chunk wrote
    forEachRun(c, [&](int first, int end, int piece, const InChunk& part) {
      int* to = out[number_.at(piece)];
      if (!to)
        return;
      size_t& done = written[piece];
      std::copy(triangles_.index + 3 * size_t(first), triangles_.index + 3 * size_t(end),
                to + 3 * (part.before + done));
      done += size_t(end - first);
    });
  });
}

// Piece numbers ordered larger first (by `size`), equal sizes the later first.
template <class Size> std::vector<size_t> largestFirst(size_t pieces, Size size) {
  std::vector<size_t> order(pieces);
  for (size_t p = 0; p < pieces; ++p)
    order[p] = p;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return size(a) != size(b) ? size(a) > size(b) : a > b; });
  return order;
}

struct SplitInput {
  VertexView vertices;
  TriangleView triangles;
};

SplitInput checkedInput(const pnt& root) {
  cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  const pnt& first = meshes[0];
  SplitInput in;
  in.vertices = vertexView(first[meshkey::vert].rCa());
  in.triangles = triangleView(first[meshkey::verti].rCa(), in.vertices.count);
  for (size_t i = 1; i < meshes.size(); ++i)
    if (meshes[i].exists(meshkey::vert))
      throw "xr_split_objects: a later mesh has vertices of its own";
  return in;
}

// The pieces of meshes[0], timed as the phase "index count", with the trace of
// the pieces as first met.
std::unique_ptr<PieceMap> mapPieces(const SplitInput& in, const char* meetingsLabel) {
  std::unique_ptr<PieceMap> pieces;
  {
    ScopedTimer phase("index count");
    pieces = std::make_unique<PieceMap>(in.triangles, in.vertices.count);
  }
  TRACE_AS(pieces->firstMeetings, meetingsLabel);
  return pieces;
}

void traceMeshCount(const pnt& root) {
  TRACE_AS(root[meshkey::meshes].rNsa().size(), "root[\"meshes\"].rNsa().size()");
}

} // namespace

void xr_split_objects(const pnt& root) {
  ScopedTimer timer("xr_split_objects");
  if (!root.exists(meshkey::meshes))
    return;
  const SplitInput in = checkedInput(root);
  cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  const std::unique_ptr<PieceMap> map = mapPieces(in, "rSize");
  const PieceMap& pieces = *map;
  // The pieces that stay: more than 3 triangles, up to the mesh limit.
  std::vector<size_t> order =
      largestFirst(pieces.count(), [&](size_t p) { return pieces.triangles(p); });
  order.erase(
      std::find_if(order.begin(), order.end(), [&](size_t p) { return pieces.triangles(p) <= 3; }),
      order.end());
  const size_t room = meshes.size() < size_t(kMaxSplitMeshes) ? kMaxSplitMeshes - meshes.size() : 0;
  order.resize(std::min(order.size(), 1 + room)); // the first replaces meshes[0]'s triangles
  std::vector<cArray> verti;
  {
    ScopedTimer phase("split");
    std::vector<int*> out(pieces.count(), nullptr);
    for (const size_t p : order) {
      verti.emplace_back(tInt, 3, int32_t(pieces.triangles(p)), 1);
      out[p] = verti.back().ptr<int>();
    }
    pieces.gather(out);
  }
  ScopedTimer phase("recreate");
  for (size_t i = 0; i < verti.size(); ++i) {
    if (i == 0) {
      meshes[0].erase(meshkey::verti);
      meshes[0].add(meshkey::verti, std::move(verti[0]));
    } else {
      meshes.pushNew().add(meshkey::verti, std::move(verti[i]));
    }
  }
  traceMeshCount(root);
}

void xr_split_objects_separate(const pnt& root) {
  ScopedTimer timer("xr_split_objects");
  if (!root.exists(meshkey::meshes))
    return;
  const SplitInput in = checkedInput(root);
  cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  const std::unique_ptr<PieceMap> map = mapPieces(in, "ciMamnager.size()");
  const PieceMap& pieces = *map;
  std::vector<std::vector<int>> corners(pieces.count());
  {
    ScopedTimer phase("split");
    std::vector<int*> out(pieces.count());
    for (size_t p = 0; p < pieces.count(); ++p) {
      corners[p].resize(3 * pieces.triangles(p));
      out[p] = corners[p].data();
    }
    pieces.gather(out);
  }
  std::vector<pnt> made;
  {
    ScopedTimer phase("finish");
    MeshCompactor compactor;
    for (const std::vector<int>& piece : corners)
      made.push_back(compactor.compact(in.vertices, piece.data(), piece.size()));
  }
  const auto vertexCount = [&](size_t p) { return made[p][meshkey::vert].rCa().ny; };
  cNameSpaceArray rest;
  for (size_t i = 1; i < meshes.size(); ++i)
    rest.push_back(meshes[i]);
  for (const size_t p : largestFirst(pieces.count(), vertexCount))
    if (vertexCount(p) >= 4)
      rest.push_back(made[p]);
  meshes.swap(rest);
  traceMeshCount(root);
}
