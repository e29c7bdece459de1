// Test shapes for the simplifier (a subdivided square, an icosphere) and
// edge statistics of triangle lists.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

struct Shape {
  std::vector<float> vertices; // x, y, z per vertex
  std::vector<int> triangles;  // three indices per triangle
};

// The square [0, size]^2 at z = 0 cut into n x n cells of two triangles each,
// all facing +z. Sizes are millimetre-like: the face normals of much smaller
// triangles come out shorter than 1 (their squared length is floored at 1e-6).
inline Shape subdividedSquare(int n, float size = 100) {
  Shape s;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x)
      s.vertices.insert(s.vertices.end(),
                        {size * float(x) / float(n), size * float(y) / float(n), 0.0f});
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      s.triangles.insert(s.triangles.end(), {a, b, d, a, d, c});
    }
  return s;
}

// The icosahedron subdivided `levels` times, every vertex on the sphere of the
// radius, triangles facing outwards: 10 * 4^levels + 2 vertices.
inline Shape icosphere(int levels, float radius = 100) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  Shape s;
  s.vertices = {-1, t,  0,  1, t, 0,  -1, -t, 0,  1, -t, 0, 0,  -1, t,  0,  1, t,
                0,  -1, -t, 0, 1, -t, t,  0,  -1, t, 0,  1, -t, 0,  -1, -t, 0, 1};
  s.triangles = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                 4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                 6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  auto onSphere = [&](int i) {
    float* p = &s.vertices[size_t(3 * i)];
    const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / radius;
    p[0] /= r, p[1] /= r, p[2] /= r;
  };
  for (int i = 0; i < 12; ++i)
    onSphere(i);
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = middles.find(key);
      if (it != middles.end())
        return it->second;
      const int m = int(s.vertices.size() / 3);
      for (int k = 0; k < 3; ++k)
        s.vertices.push_back((s.vertices[size_t(3 * a + k)] + s.vertices[size_t(3 * b + k)]) / 2);
      onSphere(m);
      middles.emplace(key, m);
      return m;
    };
    std::vector<int> finer;
    for (size_t i = 0; i < s.triangles.size(); i += 3) {
      const int a = s.triangles[i], b = s.triangles[i + 1], c = s.triangles[i + 2];
      const int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    s.triangles.swap(finer);
  }
  return s;
}

// How often each undirected edge is used by the triangles.
struct EdgeUses {
  int edges = 0;      // distinct edges
  int oddEdges = 0;   // used an odd number of times: the boundary, mod 2
  int nonTwoUses = 0; // used other than exactly twice (boundary or non-manifold)
};

inline EdgeUses edgeUses(const std::vector<int>& triangles) {
  std::map<std::pair<int, int>, int> uses;
  for (size_t i = 0; i < triangles.size(); i += 3)
    for (int k = 0; k < 3; ++k)
      ++uses[std::minmax(triangles[i + size_t(k)], triangles[i + size_t((k + 1) % 3)])];
  EdgeUses e;
  e.edges = int(uses.size());
  for (const auto& entry : uses) {
    e.oddEdges += entry.second % 2;
    e.nonTwoUses += entry.second != 2;
  }
  return e;
}
