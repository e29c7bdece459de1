// Marching cubes over raw 16-bit slices, one cell layer at a time.
#include "layer_marcher.h"

#include "march_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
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

std::array<uint8_t, 256> triangleCounts() {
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

} // namespace

void LayerMarcher::IndexFree::operator()(PixelEdges* p) const { std::free(p); }

void LayerMarcher::reset(int width_, int height_, int64_t vertexLimit) {
  ownBudget = std::make_unique<VertexBudget>(vertexLimit);
  vertices.clear();
  triangles.clear();
  startSlab(width_, height_, *ownBudget, false);
}

void LayerMarcher::reset(int width_, int height_, VertexBudget& shared, bool below) {
  startSlab(width_, height_, shared, below);
}

void LayerMarcher::startSlab(int width_, int height_, VertexBudget& shared, bool below) {
  width_ = std::max(width_, 0);
  height_ = std::max(height_, 0);
  if (int64_t(width_) * height_ > kMaxPixels)
    throw "CpuXCreate: image too large";
  if (width_ != width || height_ != height || !edgeIndex || base > (1 << 30)) {
    // New sizes, or the numbers of earlier slabs near the int range: indices
    // afresh, zeroed. From the heap rather than pages of their own: mapping and
    // unmapping while other threads run makes the system interrupt every core
    // to flush its address cache.
    const size_t pixels = size_t(std::max(width_, 1)) * size_t(std::max(height_, 1));
    edgeIndex.reset(static_cast<PixelEdges*>(std::calloc(pixels, sizeof(PixelEdges))));
    if (!edgeIndex)
      throw std::bad_alloc();
    base = 1; // 0 means no vertex yet
  } else {
    base = int32_t(base + vertexTotal + 1);
  }
  width = width_;
  height = height_;
  stride = (size_t(width) + 16 + 7) / 8 * 8;
  budget = &shared;
  fromBelow = below;
  storing = !budget->exceeded();
  layers = 0;
  vertexTotal = 0;
  layerStart = 0;
  if (!storing) {
    vertices.clear();
    triangles.clear();
  }
  classifiedUpper = nullptr;
}

void LayerMarcher::classify(const uint16_t* samples, int iso, std::vector<uint8_t>& inside) const {
  if (inside.size() != stride * size_t(height))
    inside.assign(stride * size_t(height), 0); // the padding past each row stays 0
  const size_t w = size_t(width);
#ifdef __SSE2__
  // Sixteen samples at a time; SSE2 compares signed words, so both sides are
  // moved by 32768. A level outside the sample range takes the plain loop.
  const bool wordLevel = iso >= 0 && iso < 65535;
  const __m128i bias = _mm_set1_epi16(-32768);
  const __m128i level = _mm_set1_epi16(int16_t(iso - 32768));
  const __m128i one = _mm_set1_epi8(1);
#endif
  for (size_t y = 0; y < size_t(height); ++y) {
    const uint16_t* row = samples + y * w;
    uint8_t* out = inside.data() + y * stride;
    size_t x = 0;
#ifdef __SSE2__
    for (; wordLevel && x + 16 <= w; x += 16) {
      const __m128i a = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(row + x)), bias);
      const __m128i b = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(row + x + 8)), bias);
      const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(a, level), _mm_cmpgt_epi16(b, level));
      _mm_storeu_si128((__m128i*)(out + x), _mm_andnot_si128(above, one));
    }
#endif
    for (; x < w; ++x)
      out[x] = row[x] <= iso;
  }
}

namespace {

// Calls f(k) for every k below `count` where the 16 flags at a and at b
// differ (the maps hold 0 or 1; past a row's end both hold 0).
template <class F> void forEachDifference(const uint8_t* a, const uint8_t* b, int count, F f) {
#ifdef __SSE2__
  const __m128i same =
      _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)a), _mm_loadu_si128((const __m128i*)b));
  unsigned differ = ~unsigned(_mm_movemask_epi8(same)) & 0xffffu;
#else
  unsigned differ = 0;
  for (int k = 0; k < 16; ++k)
    differ |= unsigned(a[k] != b[k]) << k;
#endif
  if (count < 16)
    differ &= (1u << count) - 1;
  for (; differ != 0; differ &= differ - 1)
    f(__builtin_ctz(differ));
}

} // namespace

// x edges row by row, then y edges row by row: f(axis, pixel of the edge's
// lower end).
template <class F>
void LayerMarcher::forEachCrossedPlaneEdge(const std::vector<uint8_t>& inside, F f) const {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = inside.data() + size_t(y) * stride;
    const size_t rowPixel = size_t(y) * size_t(width);
    for (int x0 = 0; x0 + 1 < width; x0 += 16)
      forEachDifference(row + x0, row + x0 + 1, width - 1 - x0,
                        [&](int k) { f(0, rowPixel + size_t(x0 + k)); });
  }
  for (int y = 0; y + 1 < height; ++y) {
    const uint8_t* row = inside.data() + size_t(y) * stride;
    const size_t rowPixel = size_t(y) * size_t(width);
    for (int x0 = 0; x0 < width; x0 += 16)
      forEachDifference(row + x0, row + stride + x0, width - x0,
                        [&](int k) { f(1, rowPixel + size_t(x0 + k)); });
  }
}

void LayerMarcher::addLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso) {
  if (width < 2 || height < 2)
    return;
  if (lower == classifiedUpper && iso == classifiedIso)
    insideLower.swap(insideUpper);
  else
    classify(lower, iso, insideLower);
  classify(upper, iso, insideUpper);
  classifiedUpper = upper;
  classifiedIso = iso;

  const int lowerPlane = upperPlane ^ 1;
  // The lower plane's vertices were filed as the previous layer's upper ones.
  int32_t lowerFiledFrom = int32_t(base + layerStart);
  if (layers == 0 && fromBelow) {
    // The slab below numbered them: name them by their rank.
    int32_t rank = 0;
    PixelEdges* index = edgeIndex.get();
    forEachCrossedPlaneEdge(insideLower, [&](int axis, size_t pixel) {
      (axis == 0 ? index[pixel].x : index[pixel].y)[lowerPlane] = base - 1 - rank++;
    });
    lowerFiledFrom = INT32_MIN;
  } else if (layers == 0) {
    lowerFiledFrom = base;
  }
  layerStart = vertexTotal;
  if (storing) {
    stageCells();
    weldLayer(lower, upper, z0, iso, lowerFiledFrom);
  } else {
    // Past the budget only the count matters: one vertex per crossed edge.
    vertexTotal += countCrossedEdges(layers == 0 && !fromBelow);
  }
  ++layers;
  upperPlane = lowerPlane;

  if (storing && !budget->store(vertexTotal - layerStart)) {
    storing = false;
    vertices.clear();
    triangles.clear();
  }
}

int64_t LayerMarcher::countCrossedEdges(bool withLowerPlane) const {
  // The maps hold 0 or 1 per byte and 0 in the padding, so a word's popcount
  // counts its bytes that are 1.
  const auto crossed = [](const uint8_t* a, const uint8_t* b) {
    uint64_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return __builtin_popcountll(x ^ y);
  };
  const auto planeEdges = [&](const std::vector<uint8_t>& inside) {
    int64_t n = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = inside.data() + size_t(y) * stride;
      for (size_t x0 = 0; x0 < size_t(width); x0 += 8) {
        n += crossed(row + x0, row + x0 + 1); // x edges; the last pixel meets the padding
        if (y + 1 < height)
          n += crossed(row + x0, row + stride + x0); // y edges
      }
      n -= row[width - 1];
    }
    return n;
  };
  int64_t n = planeEdges(insideUpper);
  if (withLowerPlane)
    n += planeEdges(insideLower);
  for (size_t i = 0; i < insideLower.size(); i += 8) // z edges
    n += crossed(insideLower.data() + i, insideUpper.data() + i);
  return n;
}

void LayerMarcher::stageCells() {
  busyCells.clear();
  busyEnd.resize(size_t(height - 1));
  const int cells = width - 1;
  for (int y = 0; y + 1 < height; ++y) {
    const uint8_t* a0 = insideLower.data() + size_t(y) * stride;
    const uint8_t* a1 = a0 + stride;
    const uint8_t* b0 = insideUpper.data() + size_t(y) * stride;
    const uint8_t* b1 = b0 + stride;
    const auto stage = [&](int x, unsigned cube) { busyCells.push_back(uint32_t(x) << 8 | cube); };
    int x0 = 0;
#ifdef __SSE2__
    // Sixteen cells at a time (bit k of a case is corner k); the rows are
    // padded, so the last group may read past the row's end, and its extra
    // cells are never staged. Flags are 0 or 1, so shifting a word by less
    // than 8 keeps each in its byte.
    const __m128i none = _mm_setzero_si128(), all = _mm_set1_epi8(-1);
    for (; x0 < cells; x0 += 16) {
      const auto at = [](const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); };
      __m128i cube = _mm_or_si128(at(a0 + x0), _mm_slli_epi64(at(a0 + x0 + 1), 1));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(a1 + x0 + 1), 2));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(a1 + x0), 3));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(b0 + x0), 4));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(b0 + x0 + 1), 5));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(b1 + x0 + 1), 6));
      cube = _mm_or_si128(cube, _mm_slli_epi64(at(b1 + x0), 7));
      unsigned busy = ~unsigned(_mm_movemask_epi8(
                          _mm_or_si128(_mm_cmpeq_epi8(cube, none), _mm_cmpeq_epi8(cube, all)))) &
                      0xffffu;
      if (busy == 0)
        continue;
      if (cells - x0 < 16)
        busy &= (1u << (cells - x0)) - 1;
      alignas(16) uint8_t cases[16];
      _mm_store_si128((__m128i*)cases, cube);
      for (; busy != 0; busy &= busy - 1) {
        const int k = __builtin_ctz(busy);
        stage(x0 + k, cases[k]);
      }
    }
#else
    for (; x0 < cells; ++x0) {
      const unsigned cube = a0[x0] | a0[x0 + 1] << 1 | a1[x0 + 1] << 2 | a1[x0] << 3 | b0[x0] << 4 |
                            b0[x0 + 1] << 5 | b1[x0 + 1] << 6 | b1[x0] << 7;
      if (cube != 0 && cube != 255)
        stage(x0, cube);
    }
#endif
    busyEnd[size_t(y)] = busyCells.size();
  }
}

void LayerMarcher::weldLayer(const uint16_t* lower, const uint16_t* upper, float z0, int iso,
                             int32_t lowerFiledFrom) {
  // Where the vertex of each edge of a cell is filed, relative to the cell's
  // first pixel, and from which number on a filed vertex is this layer's.
  struct EdgeSlot {
    int32_t* index; // of the cell's first pixel; PixelEdges apart per pixel
    std::ptrdiff_t pixelOffset;
    int32_t filedFrom;
    uint8_t fromSlice, toSlice;
    std::ptrdiff_t fromOffset, toOffset; // samples of the edge's ends
    float base[3];                       // the lower end, less the cell's (x, y)
    uint8_t axis;
  } slots[12];
  const int lowerPlane = upperPlane ^ 1;
  const int32_t layerFrom = int32_t(base + layerStart);
  PixelEdges* index = edgeIndex.get();
  for (int e = 0; e < 12; ++e) {
    const EdgeWalk& walk = edgeWalks[size_t(e)];
    const uint8_t* o = cornerOffset[walk.from];
    const uint8_t* p = cornerOffset[walk.to];
    EdgeSlot& slot = slots[e];
    const int plane = o[2] ? upperPlane : lowerPlane;
    slot.index = walk.axis == 2 ? &index->z : walk.axis == 0 ? &index->x[plane] : &index->y[plane];
    slot.pixelOffset = std::ptrdiff_t(o[1]) * width + o[0];
    slot.filedFrom = walk.axis == 2 || o[2] ? layerFrom : lowerFiledFrom;
    slot.fromSlice = o[2];
    slot.toSlice = p[2];
    slot.fromOffset = slot.pixelOffset;
    slot.toOffset = std::ptrdiff_t(p[1]) * width + p[0];
    slot.base[0] = float(o[0]);
    slot.base[1] = float(o[1]);
    slot.base[2] = z0 + float(o[2]);
    slot.axis = walk.axis;
  }
  constexpr std::ptrdiff_t kStride = sizeof(PixelEdges) / sizeof(int32_t);
  static_assert(sizeof(PixelEdges) % sizeof(int32_t) == 0, "PixelEdges holds ints only");
  const uint16_t* const slices[2] = {lower, upper};

  for (int y = height - 2; y >= 0; --y) {
    const size_t rowBegin = y > 0 ? busyEnd[size_t(y) - 1] : 0;
    for (size_t i = busyEnd[size_t(y)]; i-- > rowBegin;) {
      const int x = int(busyCells[i] >> 8);
      const unsigned cube = busyCells[i] & 255;
      const std::ptrdiff_t cell = std::ptrdiff_t(y) * width + x;
      const int8_t* edges = marchTriangleTable[cube];
      for (int t = trianglesOfCase[cube]; t-- > 0;) {
        int32_t corner[3];
        for (int k = 0; k < 3; ++k) {
          const EdgeSlot& slot = slots[edges[3 * t + k]];
          int32_t& filed = slot.index[(cell + slot.pixelOffset) * kStride];
          if (filed < slot.filedFrom) {
            filed = int32_t(base + vertexTotal++);
            if (storing) {
              float point[3] = {float(x) + slot.base[0], float(y) + slot.base[1], slot.base[2]};
              point[slot.axis] =
                  edgePoint(point[slot.axis], slices[slot.fromSlice][cell + slot.fromOffset],
                            slices[slot.toSlice][cell + slot.toOffset], iso);
              vertices.push(point);
            }
          }
          corner[k] = filed - base;
        }
        if (storing)
          triangles.push(corner);
      }
    }
  }
}

void LayerMarcher::releaseWorkingMemory() {
  edgeIndex.reset();
  for (std::vector<uint8_t>* map : {&insideLower, &insideUpper})
    std::vector<uint8_t>().swap(*map);
  std::vector<uint32_t>().swap(busyCells);
  std::vector<size_t>().swap(busyEnd);
  width = height = 0; // the next slab sizes everything afresh
}

std::vector<int32_t> LayerMarcher::topPlane() const {
  std::vector<int32_t> local;
  if (layers == 0 || !storing)
    return local;
  const int plane = upperPlane ^ 1; // the last layer's upper plane
  const PixelEdges* index = edgeIndex.get();
  forEachCrossedPlaneEdge(insideUpper, [&](int axis, size_t pixel) {
    local.push_back((axis == 0 ? index[pixel].x : index[pixel].y)[plane] - base);
  });
  return local;
}
