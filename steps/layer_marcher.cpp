// Marching cubes over raw 16-bit slices, one cell layer at a time.
#include "layer_marcher.h"

#include "march_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Each edge walked from the corner with the lower coordinate along its axis.
struct EdgeWalk {
  uint8_t from, to, axis;
};

constexpr std::array<EdgeWalk, 12> lowToHighEdges() {
  std::array<EdgeWalk, 12> walks{};
  for (int e = 0; e < 12; ++e) {
    uint8_t a = marchEdgeCorners[e][0], b = marchEdgeCorners[e][1];
    uint8_t axis = 0;
    while (cornerOffset[a][axis] == cornerOffset[b][axis])
      ++axis;
    if (cornerOffset[a][axis] < cornerOffset[b][axis])
      walks[e] = {a, b, axis};
    else
      walks[e] = {b, a, axis};
  }
  return walks;
}
constexpr std::array<EdgeWalk, 12> edgeWalks = lowToHighEdges();

// The coordinate along a crossed edge from `low` (sample `from`) to low + 1
// (sample `to`): low + (iso - from) / (to - from). One end is inside (at or
// below iso) and the other outside, so the samples differ. Where the inside
// end equals iso that point would be the grid point itself, shared by every
// crossed edge that meets there: the surface would be pinched into edges of
// three or more triangles and triangles of no area. Such an edge is crossed
// where iso + 1/2 crosses it instead; samples are whole numbers, so that level
// splits them exactly as iso does. A point that rounding would still put on
// the grid point is moved to the nearest float inside the edge.
inline float edgePoint(float low, int from, int to, int iso) {
  const float t = from == iso || to == iso ? float(2 * (iso - from) + 1) / float(2 * (to - from))
                                           : float(iso - from) / float(to - from);
  const float p = low + t;
  if (p <= low)
    return std::nextafter(low, low + 1);
  if (p >= low + 1)
    return std::nextafter(low + 1, low);
  return p;
}

// Eight bytes of an inside map (each 0 or 1) as one word. Shifting such a word by
// less than 8 bits keeps every bit inside its own byte, on any byte order.
inline uint64_t eightFlags(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

} // namespace

void LayerMarcher::reset(int width_, int height_, int64_t vertexLimit) {
  width = std::max(width_, 0);
  height = std::max(height_, 0);
  stride = (size_t(width) + 16 + 7) / 8 * 8;
  limit = vertexLimit;
  vertexTotal = 0;
  // The caches of a former stream could match this stream's points: drop them.
  for (std::vector<EdgeCacheCell>& cache : edgeCache)
    std::vector<EdgeCacheCell>().swap(cache);
  std::vector<float>().swap(vertices);
  std::vector<int>().swap(triangles);
  classifiedUpper = nullptr;
}

void LayerMarcher::classify(const uint16_t* samples, int iso, std::vector<uint8_t>& inside) const {
  inside.assign(stride * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint16_t* row = samples + size_t(y) * size_t(width);
    uint8_t* out = inside.data() + size_t(y) * stride;
    for (int x = 0; x < width; ++x)
      out[x] = row[x] <= iso;
  }
}

void LayerMarcher::addLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso) {
  if (width < 2 || height < 2)
    return;
  // Sized at the first layer, when slices of this size have actually come.
  if (edgeCache[0].empty()) {
    const EdgeCacheCell empty = {{{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}}};
    for (std::vector<EdgeCacheCell>& cache : edgeCache)
      cache.assign(size_t(width) * size_t(height), empty);
  }
  if (lower == classifiedUpper && iso == classifiedIso)
    insideLower.swap(insideUpper);
  else
    classify(lower, iso, insideLower);
  classify(upper, iso, insideUpper);
  classifiedUpper = upper;
  classifiedIso = iso;

  staged.clear();
  for (int y = 0; y + 1 < height; ++y)
    stageRow(y, z0, iso, lower, upper);

  for (size_t i = staged.size(); i-- > 0;) {
    const StagedTriangle& t = staged[i];
    const int a = weld(t.corner[0]);
    const int b = weld(t.corner[1]);
    const int c = weld(t.corner[2]);
    if (a != b && b != c && a != c && vertexTotal <= limit)
      triangles.insert(triangles.end(), {a, b, c});
  }
}

void LayerMarcher::stageRow(int y, float z0, int iso, const uint16_t* lower,
                            const uint16_t* upper) {
  const uint8_t* a0 = insideLower.data() + size_t(y) * stride;
  const uint8_t* a1 = a0 + stride;
  const uint8_t* b0 = insideUpper.data() + size_t(y) * stride;
  const uint8_t* b1 = b0 + stride;
  const int cells = width - 1;
  // Eight cells at a time; the rows are padded, so the last group may read past
  // the row's end, and its extra cells are never staged.
  for (int x0 = 0; x0 < cells; x0 += 8) {
    const uint64_t cubes = eightFlags(a0 + x0) | eightFlags(a0 + x0 + 1) << 1 |
                           eightFlags(a1 + x0 + 1) << 2 | eightFlags(a1 + x0) << 3 |
                           eightFlags(b0 + x0) << 4 | eightFlags(b0 + x0 + 1) << 5 |
                           eightFlags(b1 + x0 + 1) << 6 | eightFlags(b1 + x0) << 7;
    if (cubes == 0 || cubes == ~uint64_t(0))
      continue;
    uint8_t cube[8];
    std::memcpy(cube, &cubes, sizeof cube);
    const int n = std::min(8, cells - x0);
    for (int k = 0; k < n; ++k)
      if (cube[k] != 0 && cube[k] != 255)
        stageCell(x0 + k, y, z0, iso, cube[k], lower, upper);
  }
}

void LayerMarcher::stageCell(int x, int y, float z0, int iso, unsigned cubeIndex,
                             const uint16_t* lower, const uint16_t* upper) {
  const size_t i0 = size_t(y) * size_t(width) + size_t(x);
  const size_t i3 = i0 + size_t(width);
  const int value[8] = {lower[i0], lower[i0 + 1], lower[i3 + 1], lower[i3],
                        upper[i0], upper[i0 + 1], upper[i3 + 1], upper[i3]};
  const float base[3] = {float(x), float(y), z0};

  float point[12][3];
  for (unsigned mask = marchEdgeTable[cubeIndex]; mask != 0; mask &= mask - 1) {
    const int e = __builtin_ctz(mask);
    const EdgeWalk& walk = edgeWalks[size_t(e)];
    for (int axis = 0; axis < 3; ++axis)
      point[e][axis] = base[axis] + float(cornerOffset[walk.from][axis]);
    point[e][walk.axis] = edgePoint(base[walk.axis], value[walk.from], value[walk.to], iso);
  }

  const int8_t* edges = marchTriangleTable[cubeIndex];
  for (int i = 0; edges[i] >= 0; i += 3) {
    StagedTriangle& t = staged.emplace_back();
    for (int k = 0; k < 3; ++k)
      std::memcpy(t.corner[k], point[edges[i + k]], sizeof t.corner[k]);
  }
}

int LayerMarcher::weld(const float* p) {
  const float x = p[0], y = p[1], z = p[2];
  const int ix = int(x), iy = int(y), iz = int(z);
  EdgeCacheCell& cell = edgeCache[iz & 1][size_t(ix) + size_t(iy) * size_t(width)];
  EdgeCacheCell::Slot* slot;
  bool same;
  if (z != float(iz)) {
    slot = &cell.slot[0];
    same = slot->z == z;
  } else if (x != float(ix)) {
    slot = &cell.slot[1];
    same = slot->z == z && slot->x == x;
  } else if (y != float(iy)) {
    slot = &cell.slot[2];
    same = slot->z == z && slot->y == y;
  } else {
    slot = &cell.slot[3];
    same = slot->z == z;
  }
  if (same && slot->index >= 0)
    return slot->index;

  const int index = int(std::min<int64_t>(vertexTotal, INT_MAX));
  *slot = {x, y, z, index};
  ++vertexTotal;
  if (vertexTotal <= limit) {
    vertices.insert(vertices.end(), {x, y, z});
  } else if (!vertices.empty()) {
    // Too large to keep: from here on only the count matters.
    std::vector<float>().swap(vertices);
    std::vector<int>().swap(triangles);
  }
  return index;
}
