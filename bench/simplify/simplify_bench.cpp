// Simplifier benchmark on the real head CT's skull surface: one flat-region
// pass at a few limits, timed against a plain pointer-and-map reference pass
// in the same run (best of three each). Prints vertex and triangle counts
// before and after, collapses, milliseconds, the speed ratio, and the edges in
// other than two triangles before and after (pinched or open edges).
#include "bench_timing.h"
#include "ct_mesh.h"
#include "mesh_builders.h"
#include "mesh_simplify.h"
#include "plain_collapse.h"
#include "shapes.h"

#include <algorithm>
#include <cstdio>

namespace {

template <class F> double bestMs(F&& run) { return bestMilliseconds(3, run); }

} // namespace

int main() {
  pnt root;
  try {
    root = headCtSurface(300);
  } catch (const char* text) {
    std::fprintf(stderr, "%s\n", text);
    return 1;
  } catch (const std::exception& missing) {
    std::fprintf(stderr, "%s\n", missing.what());
    return 1;
  }
  const std::vector<float> vertices = floatsOf(root["meshes"][0]["vert"]);
  const std::vector<int> triangles = intsOf(root["meshes"][0]["verti"]);
  std::printf("skull: %zu vertices, %zu triangles, %d edges not in two triangles\n",
              vertices.size() / 3, triangles.size() / 3, edgeUses(triangles).nonTwoUses);
  std::printf("%7s %9s %10s %10s %9s %9s %7s %10s\n", "limit", "run", "vertices", "triangles",
              "collapses", "ms", "ratio", "non-two");
  for (float limit : {0.005f, 0.02f, 0.1f}) {
    pnt mesh;
    int collapses = 0;
    const double ours = bestMs([&] {
      mesh = makeMesh(vertices, triangles);
      quietly([&] {
        sMesh s(mesh);
        collapses = s.reduceWeight(limit);
        s.writeMesh(mesh);
      });
    });
    plain::Result reference;
    const double plainMs =
        bestMs([&] { reference = plain::reduceWeight(vertices, triangles, limit); });
    const std::vector<int> ourTriangles = intsOf(mesh["verti"]);
    std::printf("%7.3f %9s %10d %10zu %9d %9.0f %7.2f %10d\n", double(limit), "sMesh",
                int(mesh["vert"].rCa().ny), ourTriangles.size() / 3, collapses, ours,
                plainMs / ours, edgeUses(ourTriangles).nonTwoUses);
    std::printf("%7.3f %9s %10zu %10zu %9d %9.0f %7s %10d\n", double(limit), "plain",
                reference.vertices.size() / 3, reference.triangles.size() / 3, reference.collapses,
                plainMs, "1.00", edgeUses(reference.triangles).nonTwoUses);
  }
  return 0;
}
