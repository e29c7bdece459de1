// Mesh store benchmark on the real head CT's skull surface (about 670,000
// triangles): the split into objects and the reformat of every object against
// plain references in the same run, plus the normals and the .x writer.
//
// It also times a pick in the middle of a top view of the post-processed
// surface against testing every triangle of every mesh.
//
// References: the split as first described, with node records linked by
// pointers and never shortened, triangles gathered in blocks of 512 per piece
// and an ordered multimap of the pieces; the reformat sorting each mesh's
// (vertex index, corner) pairs over the whole vertex set. The ratios are the
// reference's time over ours; both must give the same pieces.
#include "bench_timing.h"
#include "ct_mesh.h"
#include "mesh_compact.h"
#include "mesh_normals.h"
#include "mesh_pick.h"
#include "mesh_prepare.h"
#include "mesh_reformat.h"
#include "mesh_split.h"
#include "mesh_tree.h"
#include "mesh_writers.h"
#include "quiet_output.h"

#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <vector>

namespace {

// Runs `run` with standard output discarded (the operations trace their steps).
double quietSeconds(const std::function<void()>& run) {
  // Flushes before silencing, so text already buffered by printf, such as the previous row,
  // reaches the terminal instead of being discarded with the operation's trace.
  std::fflush(stdout);
  QuietOutput quiet;
  return secondsOf(run);
}

// One union-find record: id is its creation order and a null parent marks a root.
struct Node {
  int id;
  Node* parent;
};

Node* rootOf(Node* n) {
  while (n->parent)
    n = n->parent;
  return n;
}

// The root with the smaller id becomes the parent, so each set is named by its oldest node; for
// roots 3 and 7, 7's parent becomes 3. Two nodes already sharing a root are left as they are.
void unite(Node* a, Node* b) {
  a = rootOf(a);
  b = rootOf(b);
  if (a->id < b->id)
    b->parent = a;
  else if (b->id < a->id)
    a->parent = b;
}

// The split as first described; returns the pieces' triangle lists in order.
std::vector<std::vector<int>> referenceSplit(const int* t, int triangles, int vertices) {
  // Vertex index to node; null means no triangle has touched that vertex yet.
  std::vector<Node*> nodeOf(size_t(vertices), nullptr);
  // A std::list, because its elements keep their addresses as nodes are appended, which the
  // pointers in nodeOf and parent rely on.
  std::list<Node> nodes;
  int counter = 0;
  for (int i = 0; i < triangles; ++i) {
    const int* p = t + 3 * i;
    bool seen[3];
    int seenCount = 0;
    for (int k = 0; k < 3; ++k)
      seenCount += seen[k] = nodeOf[size_t(p[k])] != nullptr;
    // A triangle of three new vertices starts a new set.
    if (seenCount == 0) {
      nodes.push_back({counter++, nullptr});
      for (int k = 0; k < 3; ++k)
        nodeOf[size_t(p[k])] = &nodes.back();
    } else if (seenCount == 3) {
      unite(nodeOf[size_t(p[0])], nodeOf[size_t(p[1])]);
      unite(nodeOf[size_t(p[1])], nodeOf[size_t(p[2])]);
    } else {
      const int first = seen[0] ? 0 : seen[1] ? 1 : 2;
      if (seenCount == 2) {
        // The second known corner follows the first: for seen {true,false,true}, first is 0 and
        // seen[1] is false, so second is 2.
        const int second = seen[first + 1] ? first + 1 : 2;
        unite(nodeOf[size_t(p[first])], nodeOf[size_t(p[second])]);
      }
      // Unknown corners take the first known corner's node, not its root; rootOf resolves it
      // later.
      Node* shared = nodeOf[size_t(p[first])];
      for (int k = 0; k < 3; ++k)
        if (!seen[k])
          nodeOf[size_t(p[k])] = shared;
    }
  }
  // A piece's triangles: full holds blocks of 512 triangles (1536 indices), filling the current
  // block, count the triangles so far.
  struct Blocks {
    std::list<std::vector<int>> full;
    std::vector<int> filling;
    size_t count = 0;
  };
  std::map<int, Blocks> pieces;
  for (int i = 0; i < triangles; ++i) {
    // After the first pass all three corners share one root, so the first corner alone names the
    // piece.
    Blocks& b = pieces[rootOf(nodeOf[size_t(t[3 * i])])->id];
    b.filling.insert(b.filling.end(), t + 3 * i, t + 3 * i + 3);
    // On every 512th triangle the block moves to full; clear gives the moved-from vector a defined
    // empty state.
    if (++b.count % 512 == 0)
      b.full.push_back(std::move(b.filling)), b.filling.clear();
  }
  // Only pieces of more than 3 triangles are kept, keyed by their triangle count.
  std::multimap<size_t, Blocks*> bySize;
  for (auto& [id, b] : pieces)
    if (b.count > 3)
      bySize.emplace(b.count, &b);
  std::vector<std::vector<int>> out;
  // Reverse order yields the largest pieces first; at most 2000 are returned.
  for (auto it = bySize.rbegin(); it != bySize.rend() && out.size() < 2000; ++it) {
    std::vector<int>& piece = out.emplace_back();
    for (const auto& block : it->second->full)
      piece.insert(piece.end(), block.begin(), block.end());
    // The partial block goes last, so each piece keeps its triangles in their input order.
    piece.insert(piece.end(), it->second->filling.begin(), it->second->filling.end());
  }
  return out;
}

// The reformat's copy as first described, for one mesh.
size_t referenceCompact(const float* vertices, const std::vector<int>& corners) {
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k < corners.size(); ++k)
    pairs.emplace_back(corners[k], int(k));
  // Sorting groups the corners by vertex, so new vertices are numbered in ascending order of their
  // old index.
  std::sort(pairs.begin(), pairs.end());
  std::vector<float> newVertices;
  std::vector<int> newIndex(corners.size());
  int last = -1;
  for (const auto& [vertex, corner] : pairs) {
    if (vertex != last) {
      newVertices.insert(newVertices.end(), vertices + 3 * vertex, vertices + 3 * vertex + 3);
      last = vertex;
    }
    // Each corner gets its vertex's new number. For corners {5,2,5}: sorted pairs
    // (2,1),(5,0),(5,2) emit vertex 2 then 5, and newIndex is {1,0,1}.
    newIndex[size_t(corner)] = int(newVertices.size() / 3 - 1);
  }
  // The sizes are returned so the caller can add them to its sink and the copy's work is used.
  return newVertices.size() + newIndex.size();
}

// A pick that tests every triangle, nearest window depth first.
int referencePick(const pnt& root, const ViewMatrices& view, double x, double y) {
  double o[3], f[3];
  // Window y runs from the bottom, the click from the top: with a 512-pixel viewport, y 256 stays
  // 256.
  const double winY = view.viewport[3] - y;
  // The ray runs from the unprojected point at depth 0 towards the one at depth 1.
  gluUnProject(x, winY, 0, view.modelview, view.projection, view.viewport, &o[0], &o[1], &o[2]);
  gluUnProject(x, winY, 1, view.modelview, view.projection, view.viewport, &f[0], &f[1], &f[2]);
  const float origin[3] = {float(o[0]), float(o[1]), float(o[2])};
  const float dir[3] = {float(f[0] - o[0]), float(f[1] - o[1]), float(f[2] - o[2])};
  // 2 lies above every depth in the window's 0 to 1 range, so the first hit in that range is
  // taken.
  double best = 2;
  int result = -1;
  walkMeshes(root, [&](int index, const pnt& mesh, const cArray* vertexSet) {
    const float* v = vertexSet->ptr<float>();
    const cArray& verti = mesh["verti"].rCa();
    const int* t = verti.ptr<int>();
    for (int i = 0; i < verti.ny; ++i) {
      float hit[3];
      if (!rayTriangleHit(v + 3 * t[3 * i], v + 3 * t[3 * i + 1], v + 3 * t[3 * i + 2], origin, dir,
                          hit))
        continue;
      double wx, wy, depth;
      // Each hit is projected back to its window depth so hits in different meshes compare on one
      // scale.
      gluProject(hit[0], hit[1], hit[2], view.modelview, view.projection, view.viewport, &wx, &wy,
                 &depth);
      // Strictly smaller: on equal depth the mesh walked first keeps the pick.
      if (depth < best)
        best = depth, result = index;
    }
  });
  // -1 when no triangle is hit.
  return result;
}

// The ratio is reference over ours; above 1, ours is faster.
void row(const char* what, double ours, double reference) {
  std::printf("%-34s %9.1f ms %9.1f ms %7.2fx\n", what, ours * 1e3, reference * 1e3,
              reference / ours);
}

} // namespace

int main() {
  pnt root;
  try {
    root = headCtSurface(300);
  } catch (const char* text) {
    std::printf("head CT not read: %s\n", text);
    return 1;
  } catch (const std::exception& missing) {
    std::printf("head CT not read: %s\n", missing.what());
    return 1;
  }
  const cArray& vert = root["meshes"][0]["vert"].rCa();
  // A copy of the indices, taken before the split rewrites the mesh tree, so the reference split
  // reads the unsplit triangles.
  const std::vector<int> original(root["meshes"][0]["verti"].rCa().ptr<int>(),
                                  root["meshes"][0]["verti"].rCa().ptr<int>() +
                                      root["meshes"][0]["verti"].rCa().count());
  const int triangles = int(original.size() / 3);
  std::printf("skull surface of the head CT: %d vertices, %d triangles\n\n", vert.ny, triangles);
  std::printf("%-34s %12s %12s %8s\n", "", "ours", "reference", "ratio");

  std::vector<std::vector<int>> expected;
  const double referenceSplitTime =
      secondsOf([&] { expected = referenceSplit(original.data(), triangles, vert.ny); });
  const double normalsTime = quietSeconds([&] { computeMeshNormals(root["meshes"][0]); });
  const double splitTime = quietSeconds([&] { xr_split_objects(root); });
  row("split into objects", splitTime, referenceSplitTime);
  // The split must give as many objects as the reference, each with the same indices in the same
  // order; the four-iterator std::equal also checks the lengths.
  bool same = root["meshes"].rNsa().size() == expected.size();
  for (size_t i = 0; same && i < expected.size(); ++i) {
    const cArray& got = root["meshes"][int(i)]["verti"].rCa();
    same = std::equal(expected[i].begin(), expected[i].end(), got.ptr<int>(),
                      got.ptr<int>() + got.count());
  }
  std::printf("  %zu objects, identical to the reference: %s\n", expected.size(),
              same ? "yes" : "NO");

  const float* positions = vert.ptr<float>();
  size_t sink = 0;
  const double referenceCopyTime = secondsOf([&] {
    for (const auto& piece : expected)
      sink += referenceCompact(positions, piece);
  });
  const VertexView vertices = vertexView(vert);
  const double copyTime = secondsOf([&] {
    // One compactor serves every piece.
    MeshCompactor compactor;
    for (const auto& piece : expected)
      sink += compactor.compact(vertices, piece.data(), piece.size())["vert"].rCa().ny;
  });
  row("self-contained copy of every object", copyTime, referenceCopyTime);

  for (const pnt& mesh : root["meshes"].rNsa())
    mesh.add("disablePaint", 1, false);
  pnt copies = pnt::make(tNameSpace);
  const double reformatTime = quietSeconds([&] { reformatMeshes(root, copies); });
  std::printf("  reformat of every object, copies and weld: %.1f ms (%zu values)\n",
              reformatTime * 1e3, sink);

  // Picking in a top view (looking down z) of the post-processed surface.
  pnt built = headCtSurface(300);
  vec3f center, size;
  quietSeconds([&] { prepareMeshTree(built, false, false, true, center, size); });
  ViewMatrices view;
  // Orthographic scale fitting the larger extent into -1..1: a width of 200 and a depth of 250
  // give 2/250 = 0.008.
  const double scale = 2.0 / std::max(size.x, size.y);
  view.modelview[0] = view.modelview[5] = view.modelview[10] = view.modelview[15] = 1;
  // The translation column moves the surface's center to the origin, so the viewport's middle
  // looks at it.
  view.modelview[12] = -center.x, view.modelview[13] = -center.y, view.modelview[14] = -center.z;
  view.projection[0] = view.projection[5] = scale;
  // Negative z scale flips the depth axis, as an orthographic projection does.
  view.projection[10] = -scale;
  view.projection[15] = 1;
  view.viewport[2] = view.viewport[3] = 512;
  int expectedPick = -1, picked = -1;
  float point[3];
  // 256, 256 is the middle of the 512 x 512 viewport.
  const double referencePickTime =
      secondsOf([&] { expectedPick = referencePick(built, view, 256, 256); });
  const double pickTime =
      secondsOf([&] { picked = pickMesh(built, false, view, 256, 256, 0, 0, point); });
  row("pick in the middle of the view", pickTime, referencePickTime);
  std::printf("  picked mesh %d, the reference %d\n", picked, expectedPick);
  // The exit status is 1 unless both the split and the pick agree with their references.
  same = same && picked == expectedPick;

  const std::string path =
      (std::filesystem::temp_directory_path() / "isoslab_meshstore_bench.x").string();
  const double writeTime = quietSeconds([&] { writeX(copies, path); });
  std::printf("\nnormals (face sums, two smoothing passes): %9.1f ms\n", normalsTime * 1e3);
  std::printf(".x text of every object: %9.1f ms, %.1f MB\n", writeTime * 1e3,
              double(std::filesystem::file_size(path)) / 1e6);
  // Removed only after its size is read for the report.
  std::filesystem::remove(path);
  return same ? 0 : 1;
}
