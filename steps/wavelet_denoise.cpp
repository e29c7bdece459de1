// The a trous wavelet shrinkage of the slice view.
//
// Level l smooths the plane of the level before with taps 2^l samples apart;
// the detail (before minus smoothed) is shrunk and added into planes[0].
// Planes 1 and 2 take the smoothed planes of alternate levels, and each
// level's detail overwrites the plane it came from, so three planes suffice.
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

// out(x) = (2 in(x) + in(x - s) + in(x + s)) / 4 along one line of n samples.
void smoothLine(const float* in, float* out, std::ptrdiff_t outStride, long n, long s) {
  for (long x = 0; x < n; ++x) {
    long before = x - s, after = x + s;
    if (before < 0 || after >= n) {
      before = mirrored(before, n);
      after = mirrored(after, n);
    }
    out[x * outStride] = (2 * in[x] + in[before] + in[after]) / 4;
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
  std::vector<float> line(std::max(w, h));
  float* const result = planes[0];

  int src = 0;
  for (int l = 0; l < levels; ++l) {
    const int dst = l % 2 == 0 ? 1 : 2;
    const long s = 1L << l;
    float* const in = planes[src];
    float* const smooth = planes[dst];

    for (size_t y = 0; y < h; ++y)
      smoothLine(in + y * w, smooth + y * w, 1, long(w), s);
    for (size_t x = 0; x < w; ++x) {
      for (size_t y = 0; y < h; ++y)
        line[y] = smooth[y * w + x];
      smoothLine(line.data(), smooth + x, std::ptrdiff_t(w), long(h), s);
    }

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
