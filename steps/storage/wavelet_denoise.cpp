// The a trous wavelet shrinkage of the slice view.
//
// Level l smooths the plane of the level before with taps 2^l samples apart;
// the detail (before minus smoothed) is shrunk and added into planes[0].
// Planes 1 and 2 take the smoothed planes of alternate levels, and each
// level's detail overwrites the plane it came from, so three planes and one
// block of columns (for the in-place column pass) suffice.
#include "wavelet_denoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int kBands = 5;

// Index i of a line of n samples, mirrored at both ends without repeating the
// edge sample (-m reads m, n - 1 + m reads n - 1 - m), periodically for any i.
long mirrored(long i, long n) {
  if (n == 1)
    return 0;
  const long period = 2 * (n - 1);
  long m = i % period;
  if (m < 0)
    m += period;
  return m > n - 1 ? period - m : m;
}

// out(x) = (2 in(x) + in(x - s) + in(x + s)) / 4 along a row of n samples.
void smoothRow(const float* in, float* out, long n, long s) {
  for (long x = 0; x < n; ++x) {
    long before = x - s, after = x + s;
    if (before < 0 || after >= n) {
      before = mirrored(before, n);
      after = mirrored(after, n);
    }
    out[x] = (2 * in[x] + in[before] + in[after]) / 4;
  }
}

// Columns handled together, so that the column pass reads whole cache lines.
constexpr size_t kColumnBlock = 16;

// The same smoothing down every column of a w x h plane, in place: blocks of
// columns are copied into `block` (h x kColumnBlock floats) and written back
// smoothed, one row of the block at a time.
void smoothColumns(float* plane, size_t w, size_t h, long s, std::vector<float>& block) {
  for (size_t x0 = 0; x0 < w; x0 += kColumnBlock) {
    const size_t n = std::min(kColumnBlock, w - x0);
    for (size_t y = 0; y < h; ++y)
      std::copy(plane + y * w + x0, plane + y * w + x0 + n, block.data() + y * kColumnBlock);
    for (long y = 0; y < long(h); ++y) {
      long before = y - s, after = y + s;
      if (before < 0 || after >= long(h)) {
        before = mirrored(before, long(h));
        after = mirrored(after, long(h));
      }
      const float* here = block.data() + size_t(y) * kColumnBlock;
      const float* up = block.data() + size_t(before) * kColumnBlock;
      const float* down = block.data() + size_t(after) * kColumnBlock;
      float* out = plane + size_t(y) * w + x0;
      for (size_t k = 0; k < n; ++k)
        out[k] = (2 * here[k] + up[k] + down[k]) / 4;
    }
  }
}

// The noise band of a smoothed value: 0 (darkest) to 4 by steps of 0.2.
int bandOf(float smoothed) {
  const double v = smoothed;
  return v > 0.8 ? 4 : v > 0.6 ? 3 : v > 0.4 ? 2 : v > 0.2 ? 1 : 0;
}

} // namespace

float waveletNoiseCutoff(int level) {
  const double expMinus26 = 0.07427357821433388; // exp(-2.6)
  return float(0.078125 * 0.8002 * std::exp(-2.6 * std::sqrt(double(level) + 1.0)) / expMinus26);
}

void waveletDenoise(float* planes[3], int width, int height, float noise, double low, int levels) {
  if (width < 1 || height < 1 || levels < 1)
    return;
  levels = std::min(levels, kMaxWaveletLevels);
  const size_t w = size_t(width), h = size_t(height), pixels = w * h;
  const float lowF = float(low);
  std::vector<float> block(h * kColumnBlock);
  float* const result = planes[0];

  int src = 0;
  for (int l = 0; l < levels; ++l) {
    const int dst = l % 2 == 0 ? 1 : 2;
    const long s = 1L << l;
    float* const in = planes[src];
    float* const smooth = planes[dst];

    for (size_t y = 0; y < h; ++y)
      smoothRow(in + y * w, smooth + y * w, long(w), s);
    smoothColumns(smooth, w, h, s, block);

    // The details, and the noise estimate of each band from the small ones.
    const float cutoff = waveletNoiseCutoff(l);
    double sums[kBands] = {};
    long counts[kBands] = {};
    for (size_t i = 0; i < pixels; ++i) {
      const float d = in[i] - smooth[i];
      in[i] = d;
      if (-cutoff < d && d < cutoff) {
        const int b = bandOf(smooth[i]);
        sums[b] += double(d) * double(d);
        ++counts[b];
      }
    }
    float thresholds[kBands];
    for (int b = 0; b < kBands; ++b)
      thresholds[b] = float(std::sqrt(sums[b] / double(counts[b] + 1)) * double(noise));

    for (size_t i = 0; i < pixels; ++i) {
      const float t = thresholds[bandOf(smooth[i])];
      const float d = in[i];
      const float shrunk = d < -t ? d + (t - t * lowF) : d > t ? d - (t - t * lowF) : d * lowF;
      in[i] = shrunk;
      if (src != 0)
        result[i] += shrunk;
    }
    src = dst;
  }
  const float* const last = planes[src];
  for (size_t i = 0; i < pixels; ++i)
    result[i] += last[i];
}
