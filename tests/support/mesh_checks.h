// Facts about a triangle mesh that the surface tests assert: how its edges are
// shared, its degenerate triangles, its Euler characteristic, its area and the
// volume it encloses.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

struct MeshFacts {
  size_t borderEdges = 0;         // undirected edges of one triangle
  size_t crowdedEdges = 0;        // undirected edges of three or more triangles
  size_t misorientedEdges = 0;    // directed edges used twice (inconsistent winding)
  size_t degenerateTriangles = 0; // a corner repeated, two corners at one point, or no area
  long long euler = 0;            // V - E + F over the vertices that triangles use
  double area = 0;
  double volume = 0; // signed, by the divergence theorem
};

inline MeshFacts inspectMesh(const float* vertices, const int* triangles, size_t triangleCount) {
  MeshFacts facts;
  std::map<std::pair<int, int>, int> directed;
  std::map<int, bool> used;
  for (size_t t = 0; t < triangleCount; ++t) {
    const int* tri = triangles + 3 * t;
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      used[tri[k]] = true;
      ++directed[{tri[k], tri[(k + 1) % 3]}];
      for (int c = 0; c < 3; ++c)
        p[k][c] = vertices[3 * size_t(tri[k]) + size_t(c)];
    }
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    const double doubleArea = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const auto same = [&](int a, int b) {
      return tri[a] == tri[b] || (p[a][0] == p[b][0] && p[a][1] == p[b][1] && p[a][2] == p[b][2]);
    };
    facts.degenerateTriangles += same(0, 1) || same(1, 2) || same(0, 2) || doubleArea == 0;
    facts.area += 0.5 * doubleArea;
    facts.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                     p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                     p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                    6.0;
  }
  size_t undirected = 0;
  for (const auto& [edge, count] : directed) {
    if (count > 1)
      ++facts.misorientedEdges;
    const auto [a, b] = edge;
    const auto back = directed.find({b, a});
    const int back_count = back == directed.end() ? 0 : back->second;
    if (a < b || back_count == 0) {
      ++undirected;
      const int total = count + back_count;
      facts.borderEdges += total == 1;
      facts.crowdedEdges += total > 2;
    }
  }
  facts.euler = (long long)used.size() - (long long)undirected + (long long)triangleCount;
  return facts;
}
