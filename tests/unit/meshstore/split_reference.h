// A plain reference for the split into objects: pieces by a breadth-first walk
// over shared vertices, ordered as the split orders them (more triangles first,
// equal counts the later first triangle first), those of 3 triangles or fewer
// dropped. Each piece holds its triangles' corners in "verti" order.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

inline std::vector<std::vector<int>> referencePieces(const std::vector<int>& triangles,
                                                     int vertexCount) {
  const int n = int(triangles.size() / 3);
  std::vector<std::vector<int>> trianglesAt(static_cast<size_t>(vertexCount));
  for (int t = 0; t < n; ++t)
    for (int k = 0; k < 3; ++k)
      trianglesAt[size_t(triangles[size_t(3 * t + k)])].push_back(t);
  std::vector<int> pieceOf(size_t(n), -1);
  std::vector<std::vector<int>> members;
  for (int t = 0; t < n; ++t) {
    if (pieceOf[size_t(t)] >= 0)
      continue;
    const int id = int(members.size());
    members.emplace_back();
    std::vector<int> todo{t};
    pieceOf[size_t(t)] = id;
    while (!todo.empty()) {
      const int u = todo.back();
      todo.pop_back();
      members.back().push_back(u);
      for (int k = 0; k < 3; ++k)
        for (const int w : trianglesAt[size_t(triangles[size_t(3 * u + k)])])
          if (pieceOf[size_t(w)] < 0) {
            pieceOf[size_t(w)] = id;
            todo.push_back(w);
          }
    }
  }
  // Pieces were numbered by their first triangle; larger first, ties later first.
  std::vector<int> order(members.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return members[size_t(a)].size() != members[size_t(b)].size()
               ? members[size_t(a)].size() > members[size_t(b)].size()
               : a > b;
  });
  std::vector<std::vector<int>> out;
  for (const int p : order) {
    std::vector<int>& own = members[size_t(p)];
    if (own.size() <= 3)
      continue;
    std::sort(own.begin(), own.end());
    std::vector<int> corners;
    for (const int t : own)
      corners.insert(corners.end(), triangles.begin() + 3 * t, triangles.begin() + 3 * t + 3);
    out.push_back(corners);
  }
  return out;
}
