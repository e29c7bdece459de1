// Marching cubes over raw 16-bit slices: inside maps and counts, then slabs
// marched straight into the final arrays.
#include "layer_marcher.h"

#include "march_tables.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

constexpr std::array<uint8_t, 256> triangleCounts() {
  std::array<uint8_t, 256> counts{};
  for (int c = 0; c < 256; ++c) {
    int n = 0;
    while (n < 16 && marchTriangleTable[c][n] >= 0)
      ++n;
    counts[size_t(c)] = uint8_t(n / 3);
  }
  return counts;
}
// The table is constant-initialised, so it is complete before this runs.
const std::array<uint8_t, 256> trianglesOfCase = triangleCounts();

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

// Set bits of a word, without relying on a population-count instruction.
inline int64_t bitCount(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return int64_t((v * 0x0101010101010101ull) >> 56);
}

// Word w of a map row moved down by one column: bit j holds column 64 w + j + 1
// (a row ends with a word of 0).
inline uint64_t nextColumns(const uint64_t* row, size_t w) {
  return (row[w] >> 1) | (row[w + 1] << 63);
}

// Calls f(64 w + j) for every set bit j of `bits`, word w of a row, from
// high to low.
template <class F> inline void forEachBitBackwards(uint64_t bits, size_t w, F f) {
  while (bits != 0) {
    const int j = 63 - __builtin_clzll(bits);
    bits ^= uint64_t(1) << j;
    f(int(64 * w) + j);
  }
}

// The case of a cell from its corners taken row by row: bits 0 and 1 the
// lower row of the lower map at x and x + 1, bits 2 and 3 its upper row, bits
// 4 to 7 the same rows of the upper map. Bit k of a case is corner k, and
// corners 2 and 3, 6 and 7 run from x + 1 back to x.
constexpr std::array<uint8_t, 256> casesOfCorners() {
  std::array<uint8_t, 256> cases{};
  for (unsigned n = 0; n < 256; ++n) {
    const unsigned swapped = ((n >> 2) ^ (n >> 3)) & 0x11u;
    cases[n] = uint8_t(n ^ (swapped << 2) ^ (swapped << 3));
  }
  return cases;
}
constexpr std::array<uint8_t, 256> caseOfCorners = casesOfCorners();

// The triangles of a cell by its corners taken row by row.
std::array<uint8_t, 256> triangleCountsOfCorners() {
  std::array<uint8_t, 256> counts{};
  for (size_t n = 0; n < 256; ++n)
    counts[n] = trianglesOfCase[caseOfCorners[n]];
  return counts;
}
const std::array<uint8_t, 256> trianglesOfCorners = triangleCountsOfCorners();

// Calls f(x, corners) for the cells of row y whose corners are not all on one
// side, by rising x or, kBackwards, falling x; caseOfCorners[corners] is the
// cell's case.
template <bool kBackwards, class F>
inline void forEachBusyCell(const SliceGrid& grid, const uint64_t* lower, const uint64_t* upper,
                            int y, F f) {
  const size_t words = grid.sampleWords(), stride = grid.rowWords();
  const uint64_t* r0 = lower + size_t(y) * stride;
  const uint64_t* r1 = r0 + stride;
  const uint64_t* r2 = upper + size_t(y) * stride;
  const uint64_t* r3 = r2 + stride;
  for (size_t n = 0; n < words; ++n) {
    const size_t w = kBackwards ? words - 1 - n : n;
    const uint64_t w0 = r0[w], w1 = r1[w], w2 = r2[w], w3 = r3[w];
    const uint64_t n0 = nextColumns(r0, w), n1 = nextColumns(r1, w);
    const uint64_t n2 = nextColumns(r2, w), n3 = nextColumns(r3, w);
    uint64_t busy =
        ((w0 ^ w1) | (w0 ^ w2) | (w0 ^ w3) | (w0 ^ n0) | (w0 ^ n1) | (w0 ^ n2) | (w0 ^ n3)) &
        grid.cellBits(w);
    while (busy != 0) {
      const int j = kBackwards ? 63 - __builtin_clzll(busy) : __builtin_ctzll(busy);
      busy ^= uint64_t(1) << j;
      if (__builtin_expect(j < 63, 1))
        f(int(64 * w) + j, unsigned(w0 >> j & 3) | unsigned(w1 >> j & 3) << 2 |
                               unsigned(w2 >> j & 3) << 4 | unsigned(w3 >> j & 3) << 6);
      else // the next column is the next word's first
        f(int(64 * w) + j,
          unsigned(w0 >> 63 | (n0 >> 62 & 2)) | unsigned(w1 >> 63 | (n1 >> 62 & 2)) << 2 |
              unsigned(w2 >> 63 | (n2 >> 62 & 2)) << 4 | unsigned(w3 >> 63 | (n3 >> 62 & 2)) << 6);
    }
  }
}

// The crossed edges of a map row: x edges (to the next column) and y edges
// (to the next row).
inline uint64_t crossedX(const SliceGrid& grid, const uint64_t* row, size_t w) {
  return (row[w] ^ nextColumns(row, w)) & grid.cellBits(w);
}
inline uint64_t crossedY(const SliceGrid& grid, const uint64_t* row, size_t w) {
  return row[w] ^ row[w + grid.rowWords()];
}

// The row maps of a marcher: for the x edges of the lower and upper plane
// and the z edges two rows each (row r in [r % 2]), for the y edges one.
enum MapClass : uint8_t { kLowerX, kUpperX, kZ, kLowerY, kUpperY };
constexpr size_t kMapRows = 8;
constexpr size_t mapRow(MapClass c, int parity) {
  return c == kLowerY ? 6 : c == kUpperY ? 7 : 2 * size_t(c) + size_t(parity);
}

// Which row map holds each edge's vertex, at which column and row offset.
struct EdgeMap {
  MapClass map;
  uint8_t dx, dy;
};
constexpr std::array<EdgeMap, 12> edgeMapsOf() {
  std::array<EdgeMap, 12> maps{};
  for (size_t e = 0; e < 12; ++e) {
    const uint8_t* o = cornerOffset[edgeWalks[e].from];
    const uint8_t axis = edgeWalks[e].axis;
    const MapClass c = axis == 2   ? kZ
                       : axis == 0 ? (o[2] ? kUpperX : kLowerX)
                                   : (o[2] ? kUpperY : kLowerY);
    maps[e] = {c, o[0], o[1]};
  }
  return maps;
}
constexpr std::array<EdgeMap, 12> edgeMaps = edgeMapsOf();

constexpr size_t kSamplesPerLine = 64 / sizeof(uint16_t); // of a cache line

} // namespace

SliceGrid::SliceGrid(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  if (int64_t(width_) * height_ > kMaxPixels)
    throw "CpuXCreate: image too large";
  sampleWords_ = (size_t(width_) + 63) / 64;
  const int lastCells = width_ - 1 - 64 * (int(sampleWords_) - 1);
  lastCells_ = lastCells <= 0 ? 0 : lastCells >= 64 ? ~uint64_t(0) : (uint64_t(1) << lastCells) - 1;
}

void SliceGrid::classify(const uint16_t* samples, int iso, uint64_t* inside) const {
  const size_t width = size_t(width_);
#ifdef __SSE2__
  // Sixteen samples at a time; SSE2 compares signed words, so both sides are
  // moved by 32768. A level outside the sample range takes the plain loop.
  const bool wordLevel = iso >= 0 && iso < 65535;
  const __m128i bias = _mm_set1_epi16(-32768);
  const __m128i level = _mm_set1_epi16(int16_t(iso - 32768));
#endif
  for (size_t y = 0; y < size_t(height_); ++y) {
    const uint16_t* row = samples + y * width;
    uint64_t* out = inside + y * rowWords();
    size_t x = 0;
    for (size_t w = 0; w < sampleWords_; ++w) {
      uint64_t bits = 0;
#ifdef __SSE2__
      if (wordLevel && x + 64 <= width) {
        for (int k = 0; k < 4; ++k, x += 16) {
          const __m128i a = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(row + x)), bias);
          const __m128i b = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(row + x + 8)), bias);
          const unsigned above = unsigned(_mm_movemask_epi8(
              _mm_packs_epi16(_mm_cmpgt_epi16(a, level), _mm_cmpgt_epi16(b, level))));
          bits |= uint64_t(~above & 0xffffu) << (16 * k);
        }
        out[w] = bits;
        continue;
      }
#endif
      for (int j = 0; j < 64 && x < width; ++j, ++x)
        bits |= uint64_t(row[x] <= iso) << j;
      out[w] = bits;
    }
    out[sampleWords_] = 0;
  }
}

int64_t SliceGrid::crossedPlaneEdges(const uint64_t* inside) const {
  if (!hasCells())
    return 0;
  int64_t n = 0;
  for (int y = 0; y < height_; ++y) {
    const uint64_t* row = inside + size_t(y) * rowWords();
    for (size_t w = 0; w < sampleWords_; ++w) {
      n += bitCount(crossedX(*this, row, w));
      if (y + 1 < height_)
        n += bitCount(crossedY(*this, row, w));
    }
  }
  return n;
}

int64_t SliceGrid::crossedLayerEdges(const uint64_t* lower, const uint64_t* upper) const {
  if (!hasCells())
    return 0;
  int64_t n = 0;
  for (size_t w = 0; w < mapWords(); ++w)
    n += bitCount(lower[w] ^ upper[w]);
  return n;
}

int64_t SliceGrid::layerTriangles(const uint64_t* lower, const uint64_t* upper) const {
  int64_t n = 0;
  for (int y = 0; y + 1 < height_; ++y)
    forEachBusyCell<false>(*this, lower, upper, y,
                           [&](int, unsigned corners) { n += trianglesOfCorners[corners]; });
  return n;
}

void LayerMarcher::startSlab(const SliceGrid& grid, bool fromBelow, const SlabOutput& out) {
  grid_ = &grid;
  out_ = out;
  fromBelow_ = fromBelow;
  layers_ = 0;
  vertices_ = triangles_ = 0;
  for (PlaneNumbers* plane : {&lowerPlane_, &upperPlane_}) {
    plane->x.clear();
    plane->y.clear();
  }
  // Numbers an earlier slab filed must not pass for this one's.
  rows_.assign(kMapRows * size_t(grid.width()), INT32_MIN);
}

void LayerMarcher::addLayer(const uint64_t* lowerInside, const uint64_t* upperInside,
                            const uint16_t* lower, const uint16_t* upper, float z0, int iso) {
  const SliceGrid& grid = *grid_;
  if (!grid.hasCells())
    return;
  const int width = grid.width(), height = grid.height();
  const size_t words = grid.sampleWords(), stride = grid.rowWords();
  int32_t* const maps = rows_.data();
  const auto rowMap = [&](MapClass c, int parity) {
    return maps + mapRow(c, parity) * size_t(width);
  };

  // A slab's first layer numbers its lower plane's vertices too, unless they
  // are the slab below's: then its triangles name them -1 - their place. In
  // the next layers they are the last layer's upper ones, in visiting order.
  const bool lowerNumbered = layers_ > 0 || fromBelow_;
  int64_t lowerXCount = 0;
  if (layers_ == 0 && fromBelow_)
    for (int y = 0; y < height; ++y)
      for (size_t w = 0; w < words; ++w)
        lowerXCount += bitCount(crossedX(grid, lowerInside + size_t(y) * stride, w));
  const int32_t* lowerX = lowerPlane_.x.data();
  const int32_t* lowerY = lowerPlane_.y.data();
  int32_t placeX = -1, placeY = int32_t(-1 - lowerXCount);
  const bool listed = layers_ > 0;
  // Spreads the numbers of the lower plane's crossed x edges of row r, and of
  // its y edges unless r is the last row, into their maps.
  const auto loadLowerRow = [&](int r) {
    const uint64_t* row = lowerInside + size_t(r) * stride;
    int32_t* xMap = rowMap(kLowerX, r & 1);
    int32_t* yMap = rowMap(kLowerY, 0);
    const bool withY = r + 1 < height;
    for (size_t w = words; w-- > 0;) {
      forEachBitBackwards(crossedX(grid, row, w), w,
                          [&](int x) { xMap[x] = listed ? *lowerX++ : placeX--; });
      if (withY)
        forEachBitBackwards(crossedY(grid, row, w), w,
                            [&](int x) { yMap[x] = listed ? *lowerY++ : placeY--; });
    }
  };
  // Keeps the numbers of the upper plane's crossed x edges of row xRow and of
  // its y edges of row yRow (none for -1), once their last cells are done.
  upperPlane_.x.clear();
  upperPlane_.y.clear();
  const auto keepUpperRows = [&](int xRow, int yRow) {
    const uint64_t* xBits = upperInside + size_t(xRow) * stride;
    const uint64_t* yBits = yRow >= 0 ? upperInside + size_t(yRow) * stride : nullptr;
    const int32_t* xMap = rowMap(kUpperX, xRow & 1);
    const int32_t* yMap = rowMap(kUpperY, 0);
    for (size_t w = words; w-- > 0;) {
      forEachBitBackwards(crossedX(grid, xBits, w), w,
                          [&](int x) { upperPlane_.x.push_back(xMap[x]); });
      if (yBits)
        forEachBitBackwards(crossedY(grid, yBits, w), w,
                            [&](int x) { upperPlane_.y.push_back(yMap[x]); });
    }
  };
  const uint16_t* const slices[2] = {lower, upper};

  // How the vertex of each edge of a cell is placed.
  struct EdgePlace {
    uint8_t fromSlice, toSlice;
    std::ptrdiff_t fromOffset, toOffset; // samples of the edge's ends
    float base[3];                       // the lower end, less the cell's (x, y)
    uint8_t axis;
  } places[12];
  // Where it is filed: the row map of the edge's lower end, at the cell's
  // column (for cell rows of either parity); and from which number on a filed
  // vertex is this edge's: numbered since this cell row began (kRow), since
  // the one above began, whose upper row this one shares (kRowAbove), or any
  // number, for a loaded lower plane (kAlways).
  int32_t* rowsOf[2][12];
  enum FromMark : uint8_t { kAlways, kRowAbove, kRow };
  FromMark marks[12];
  for (size_t e = 0; e < 12; ++e) {
    const EdgeWalk& walk = edgeWalks[e];
    const uint8_t* o = cornerOffset[walk.from];
    const uint8_t* p = cornerOffset[walk.to];
    EdgePlace& place = places[e];
    place.fromSlice = o[2];
    place.toSlice = p[2];
    place.fromOffset = std::ptrdiff_t(o[1]) * width + o[0];
    place.toOffset = std::ptrdiff_t(p[1]) * width + p[0];
    place.base[0] = float(o[0]);
    place.base[1] = float(o[1]);
    place.base[2] = z0 + float(o[2]);
    place.axis = walk.axis;
    const EdgeMap& m = edgeMaps[e];
    for (int parity = 0; parity < 2; ++parity)
      rowsOf[parity][e] = rowMap(m.map, (parity + m.dy) & 1) + m.dx;
    const bool loaded = lowerNumbered && (m.map == kLowerX || m.map == kLowerY);
    marks[e] = loaded ? kAlways : m.dy ? kRowAbove : kRow;
  }

  int32_t number = int32_t(out_.firstVertex + vertices_);
  float* vertexOut = out_.vertices + 3 * vertices_;
  int32_t* cornerOut = out_.triangles + 3 * triangles_;
  // A row's maps hold the numbers filed since the first of the two cell rows
  // that use it began (a row of y edges only one): what a map holds from
  // farther rows or earlier layers is below that.
  int32_t rowAboveFrom = number;
  if (lowerNumbered)
    loadLowerRow(height - 1);
  for (int y = height - 2; y >= 0; --y) {
    if (lowerNumbered)
      loadLowerRow(y);
    // The next cell row reads samples of row y - 1 around its crossed edges;
    // pass one read them long ago, so they are fetched meanwhile.
    if (y > 0)
      for (const uint16_t* slice : slices)
        for (size_t at = 0; at < size_t(width); at += kSamplesPerLine)
          __builtin_prefetch(slice + size_t(y - 1) * size_t(width) + at);
    const int32_t rowFrom = number;
    const int32_t fromOf[3] = {INT32_MIN, rowAboveFrom, rowFrom};
    int32_t from[12];
    for (size_t e = 0; e < 12; ++e)
      from[e] = fromOf[marks[e]];
    int32_t* const* rows = rowsOf[y & 1];
    forEachBusyCell<true>(grid, lowerInside, upperInside, y, [&](int x, unsigned corners) {
      const unsigned cube = caseOfCorners[corners];
      const int8_t* edges = marchTriangleTable[cube];
      int32_t* out = cornerOut; // a local: kept in a register across the stores
      for (int t = trianglesOfCase[cube]; t-- > 0; out += 3)
        for (int k = 0; k < 3; ++k) {
          const int e = edges[3 * t + k];
          int32_t& filed = rows[e][x];
          if (filed < from[e]) {
            filed = number++;
            const EdgePlace& place = places[e];
            const std::ptrdiff_t cell = std::ptrdiff_t(y) * width + x;
            float point[3] = {float(x) + place.base[0], float(y) + place.base[1], place.base[2]};
            point[place.axis] =
                edgePoint(point[place.axis], slices[place.fromSlice][cell + place.fromOffset],
                          slices[place.toSlice][cell + place.toOffset], iso);
            out_.placement.place(point, vertexOut);
            vertexOut += 3;
          }
          out[k] = filed;
        }
      cornerOut = out;
    });
    keepUpperRows(y + 1, y);
    rowAboveFrom = rowFrom;
  }
  keepUpperRows(0, -1);

  vertices_ = number - out_.firstVertex;
  triangles_ = (cornerOut - out_.triangles) / 3;
  std::swap(lowerPlane_, upperPlane_);
  ++layers_;
}

std::vector<int32_t> LayerMarcher::topPlane() const {
  // After a layer its upper plane's numbers are held as the next lower one's.
  std::vector<int32_t> numbers(lowerPlane_.x);
  numbers.insert(numbers.end(), lowerPlane_.y.begin(), lowerPlane_.y.end());
  return numbers;
}
