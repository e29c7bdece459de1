// Split of the extracted surface into its connected objects.
#include "mesh_split.h"

#include "mesh_compact.h"
#include "mesh_tree.h"
#include "trace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Union-find over the vertices of one mesh, built triangle by triangle. Nodes
// are numbered in the order they are made; a set's root is always its node of
// the lowest number, so a piece is named by the first node made in it.
// Path halving shortens the searches without changing any root.
class PieceLabels {
public:
  PieceLabels(const TriangleView& triangles, int vertexCount) {
    std::vector<int> nodeOf(size_t(vertexCount), -1); // -1: vertex not seen yet
    for (int t = 0; t < triangles.count; ++t) {
      const int* p = triangles.index + 3 * size_t(t);
      int* node[3] = {&nodeOf[size_t(p[0])], &nodeOf[size_t(p[1])], &nodeOf[size_t(p[2])]};
      int seen[3], seenCount = 0;
      for (int k = 0; k < 3; ++k)
        if (*node[k] >= 0)
          seen[seenCount++] = k;
      switch (seenCount) {
      case 0:
        parent.push_back(int(parent.size()));
        *node[0] = *node[1] = *node[2] = int(parent.size()) - 1;
        break;
      case 1:
      case 2: {
        if (seenCount == 2)
          unite(*node[seen[0]], *node[seen[1]]);
        const int shared = *node[seen[0]];
        for (int k = 0; k < 3; ++k)
          if (*node[k] < 0)
            *node[k] = shared;
        break;
      }
      default:
        unite(*node[0], *node[1]);
        unite(*node[1], *node[2]);
      }
    }
    pieceOf.resize(size_t(triangles.count));
    for (int t = 0; t < triangles.count; ++t)
      pieceOf[size_t(t)] = root(nodeOf[size_t(triangles.index[3 * size_t(t)])]);
  }

  int nodeCount() const { return int(parent.size()); }
  std::vector<int> pieceOf; // per triangle: the root node of its piece

private:
  int root(int n) {
    while (parent[size_t(n)] != n)
      n = parent[size_t(n)] = parent[size_t(parent[size_t(n)])];
    return n;
  }
  void unite(int a, int b) {
    a = root(a);
    b = root(b);
    if (a != b)
      parent[size_t(std::max(a, b))] = std::min(a, b);
  }
  std::vector<int> parent;
};

// The triangles of every piece, gathered in their order in "verti": piece p
// holds corners[3 * first[p] .. 3 * first[p + 1]); pieces in ascending root
// node, which is the order of their first triangles.
struct Pieces {
  std::vector<size_t> first; // one more than there are pieces
  std::vector<int> corners;
  int count() const { return int(first.size()) - 1; }
  size_t triangles(int p) const { return first[size_t(p) + 1] - first[size_t(p)]; }
  const int* cornersOf(int p) const { return corners.data() + 3 * first[size_t(p)]; }
};

// Timed as the phases "index count" (the labels) and "split" (the gathering).
Pieces gatherPieces(const TriangleView& triangles, int vertexCount, const char* nodeLabel) {
  const PieceLabels labels = [&] {
    ScopedTimer phase("index count");
    return PieceLabels(triangles, vertexCount);
  }();
  TRACE_AS(labels.nodeCount(), nodeLabel);
  ScopedTimer phase("split");
  std::vector<size_t> slot(size_t(labels.nodeCount()) + 1, 0);
  for (const int id : labels.pieceOf)
    ++slot[size_t(id)];
  Pieces out;
  out.first.push_back(0);
  for (int id = 0; id < labels.nodeCount(); ++id)
    if (const size_t n = slot[size_t(id)]) {
      slot[size_t(id)] = out.first.back();
      out.first.push_back(out.first.back() + n);
    }
  out.corners.resize(triangles.cornerCount());
  for (int t = 0; t < triangles.count; ++t)
    std::copy_n(triangles.index + 3 * size_t(t), 3,
                out.corners.begin() +
                    std::ptrdiff_t(3 * slot[size_t(labels.pieceOf[size_t(t)])]++));
  return out;
}

// Piece numbers ordered larger first (by `size`), equal sizes the later root first.
template <class Size> std::vector<int> largestFirst(const Pieces& pieces, Size size) {
  std::vector<int> order(size_t(pieces.count()));
  for (int p = 0; p < pieces.count(); ++p)
    order[size_t(p)] = p;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return size(a) != size(b) ? size(a) > size(b) : a > b; });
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
  const Pieces pieces = gatherPieces(in.triangles, in.vertices.count, "rSize");
  ScopedTimer phase("recreate");
  std::vector<int> order = largestFirst(pieces, [&](int p) { return pieces.triangles(p); });
  order.erase(
      std::find_if(order.begin(), order.end(), [&](int p) { return pieces.triangles(p) <= 3; }),
      order.end());
  for (size_t i = 0; i < order.size(); ++i) {
    const int p = order[i];
    cArray verti = triangleArray(pieces.cornersOf(p), int(pieces.triangles(p)));
    if (i == 0) {
      meshes[0].erase(meshkey::verti);
      meshes[0].add(meshkey::verti, std::move(verti));
    } else if (meshes.size() < size_t(kMaxSplitMeshes)) {
      meshes.pushNew().add(meshkey::verti, std::move(verti));
    } else {
      break;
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
  const Pieces pieces = gatherPieces(in.triangles, in.vertices.count, "ciMamnager.size()");
  std::vector<pnt> made;
  {
    ScopedTimer phase("finish");
    MeshCompactor compactor;
    for (int p = 0; p < pieces.count(); ++p)
      made.push_back(compactor.compact(in.vertices, pieces.cornersOf(p), 3 * pieces.triangles(p)));
  }
  const auto vertexCount = [&](int p) { return made[size_t(p)][meshkey::vert].rCa().ny; };
  cNameSpaceArray rest;
  for (size_t i = 1; i < meshes.size(); ++i)
    rest.push_back(meshes[i]);
  for (const int p : largestFirst(pieces, vertexCount))
    if (vertexCount(p) >= 4)
      rest.push_back(made[size_t(p)]);
  meshes.swap(rest);
  traceMeshCount(root);
}
