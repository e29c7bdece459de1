// Vertex weld: snaps vertices to a 0.0001 grid and merges those in one grid cell.
#include "vertex_weld.h"

#include "trace.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace {

int64_t gridKey(float c) {
  // The product is rounded to float before floor: 1.23456 gives 12345 and welds to 1.2345, and
  // -0.00005 gives -1 and welds to -0.0001.
  const float cell = std::floor(c * 10000.0f);
  // 2^62 keeps every key and its arithmetic well inside int64.
  if (!std::isfinite(cell) || std::fabs(cell) >= 4611686018427387904.0f)
    throw "vertex coordinate out of range";
  return int64_t(cell);
}

// The division is done in double and only the result is rounded to float.
float gridCoordinate(int64_t key) { return float(double(key) / 10000.0); }

} // namespace

VertexKey::VertexKey(const point& p) : x(gridKey(p[0])), y(gridKey(p[1])), z(gridKey(p[2])) {}

point VertexKey::welded() const {
  return {gridCoordinate(x), gridCoordinate(y), gridCoordinate(z)};
}

int VertexMap::insert(const point& p, int value) {
  // emplace leaves an existing entry unchanged, so the first value inserted for a cell is the one
  // kept.
  const auto [at, inserted] = mapV.emplace(VertexKey(p), value);
  return inserted ? -1 : at->second;
}

int VertexMap::find(const point& p) const {
  const auto at = mapV.find(VertexKey(p));
  if (at == mapV.end()) {
    std::cerr << " " << p[0] << " " << p[1] << " " << p[2] << "not found\n";
    throw "error";
  }
  return at->second;
}

void remove_duplicated_vert(cNameSpace& mesh) {
  const cArray& vert = mesh["vert"].rCa();
  cArray& verti = mesh["verti"].rCa();
  const float* positions = vert.ptr<float>();
  int* corners = verti.ptr<int>();
  // All checks run before any write, so a throw leaves the mesh as it was.
  if (vert.nx != 3 || verti.nx != 3)
    throw "remove_duplicated_vert: \"vert\" and \"verti\" must be 3 x n";
  const uint64_t vertexCount = vert.count() / 3;
  const uint64_t cornerCount = verti.count();
  for (uint64_t i = 0; i < cornerCount; ++i)
    if (corners[i] < 0 || uint64_t(corners[i]) >= vertexCount)
      throw "remove_duplicated_vert: vertex index out of range";

  // Key every vertex a triangle uses, once.
  std::vector<int> renumber(vertexCount, -1);
  std::vector<std::pair<VertexKey, int>> keyed;
  for (uint64_t i = 0; i < cornerCount; ++i) {
    // renumber serves first as a seen mark (-1 unseen, 0 keyed) and later holds the new numbers.
    int& slot = renumber[size_t(corners[i])];
    if (slot < 0) {
      slot = 0;
      const float* p = positions + 3 * size_t(corners[i]);
      keyed.emplace_back(VertexKey({p[0], p[1], p[2]}), corners[i]);
    }
  }
  // Vertices in one cell end up adjacent after the sort, which is all the numbering below relies
  // on.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // Number the distinct keys in key order; each carries its cell's corner.
  std::vector<point> points;
  for (size_t i = 0; i < keyed.size(); ++i) {
    // A new number starts only when the key differs from the previous one: keys A, A, B get 0, 0,
    // 1.
    if (i == 0 || !(keyed[i].first == keyed[i - 1].first))
      points.push_back(keyed[i].first.welded());
    renumber[size_t(keyed[i].second)] = int(points.size() - 1);
  }
  TRACE_AS(points.size(), "rmap.mapV.size()");
  cArray welded(tFloat, 3, int32_t(points.size()), 1);
  // Every vertex a corner names was keyed above, so no corner is renumbered to -1.
  for (uint64_t i = 0; i < cornerCount; ++i)
    corners[i] = renumber[size_t(corners[i])];
  TRACE(1);
  float* out = welded.ptr<float>();
  for (const point& p : points)
    out = std::copy(p.begin(), p.end(), out);
  TRACE(2);
  // Erased first so that adding the new "vert" does not find the key already present.
  mesh.erase("vert");
  mesh.add("vert", std::move(welded));
}
