// The wavelet shrinkage of the slice view on known planes: exact results of
// small hand-worked cases, the identities (low 1, constant planes), noise
// removal at edges, odd and degenerate sizes, level counts beyond the plane
// and beyond the largest; and the samples the slice view uploads.
#include "wavelet_denoise.h"

#include "series_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Three planes of width x height; plane 0 starts as `input`.
struct Planes {
  std::vector<float> b[3];
  float* p[3];
  Planes(const std::vector<float>& input) {
    for (int i = 0; i < 3; ++i) {
      b[i] = i == 0 ? input : std::vector<float>(input.size(), -12345.0f);
      p[i] = b[i].data();
    }
  }
  const std::vector<float>& result() const { return b[0]; }
};

// Integer samples uniform in +-amplitude, at a `share` of the pixels (0 elsewhere).
std::vector<float> randomPlane(int w, int h, unsigned seed, float amplitude, double share = 1) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-int(amplitude), int(amplitude));
  std::bernoulli_distribution hit(share);
  std::vector<float> v(size_t(w) * size_t(h));
  for (float& x : v)
    x = hit(rng) ? float(dist(rng)) : 0.0f;
  return v;
}

double standardDeviation(const std::vector<float>& v, size_t from, size_t step, size_t count) {
  double sum = 0, squares = 0;
  for (size_t i = 0; i < count; ++i)
    sum += v[from + i * step];
  const double mean = sum / double(count);
  for (size_t i = 0; i < count; ++i)
    squares += (v[from + i * step] - mean) * (v[from + i * step] - mean);
  return std::sqrt(squares / double(count));
}

TEST(WaveletDenoise, NoiseCutoffsPerLevel) {
  EXPECT_NEAR(waveletNoiseCutoff(0), 0.0625156, 5e-8);
  EXPECT_NEAR(waveletNoiseCutoff(1), 0.0212948, 5e-8);
  EXPECT_NEAR(waveletNoiseCutoff(2), 0.0093193, 5e-8);
  EXPECT_FLOAT_EQ(waveletNoiseCutoff(0), float(0.078125 * 0.8002));
}

// One row [0 0 0 0.2], one level, noise 2, low 0.5, worked by hand:
// smoothed [0 0 0.05 0.1], details [0 0 -0.05 0.1]; the three inside the
// cutoff give RMS sqrt(0.0025 / 4) = 0.025 and T = 0.05; -0.05 is not below
// -T, so it is halved; 0.1 moves by T - T/2 to 0.075.
TEST(WaveletDenoise, OneLevelWorkedByHand) {
  Planes planes({0, 0, 0, 0.2f});
  waveletDenoise(planes.p, 4, 1, 2.0f, 0.5, 1);
  const float expected[4] = {0, 0, 0.05f - 0.025f, 0.1f + 0.075f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(planes.result()[i], expected[i], 1e-7) << i;
  // B1 holds the smoothed plane, B0 the shrunk details plus B1.
  EXPECT_EQ(planes.b[1], std::vector<float>({0, 0, 0.05f, 0.1f}));
}

// A column is smoothed like a row: the transposed case gives the same result.
TEST(WaveletDenoise, ColumnsAreSmoothedLikeRows) {
  Planes row({0, 0, 0, 0.2f}), column({0, 0, 0, 0.2f});
  waveletDenoise(row.p, 4, 1, 2.0f, 0.5, 1);
  waveletDenoise(column.p, 1, 4, 2.0f, 0.5, 1);
  EXPECT_EQ(row.result(), column.result());
}

// [0 0 1 0 0]: details 0, -0.25, 0.5, -0.25, 0. Only the zeros lie inside
// the cutoff, so every threshold is 0 and every detail passes unchanged.
// [c -c c -c c] with c the level-0 cutoff smooths to 0 exactly, so its
// details are +-c: on the cutoff is not below it, and they pass unchanged too.
TEST(WaveletDenoise, NoDetailInsideTheCutoffKeepsEveryDetail) {
  const float c = float(0.078125 * 0.8002);
  for (const std::vector<float>& input :
       {std::vector<float>{0, 0, 1, 0, 0}, std::vector<float>{c, -c, c, -c, c}}) {
    Planes planes(input);
    waveletDenoise(planes.p, 5, 1, 130.0f, 0.0, 1);
    EXPECT_EQ(planes.result(), input) << input[0];
  }
}

// A row [1 -1/2 -1/2 1] / 128 is smoothed to a quarter of itself, exactly, at
// every dilation (1, and 2 or 4 modulo its mirrored period of 6). All its
// details lie inside the cutoffs, so with a large noise factor and low 0 each
// is removed and only the last smoothed plane is left: the row / 4^levels,
// with levels above the largest count taken as that count.
TEST(WaveletDenoise, LevelsAboveTheLargestCountAsTheLargest) {
  const std::vector<float> row = {1.0f / 128, -0.5f / 128, -0.5f / 128, 1.0f / 128};
  for (int levels : {1, 3, kMaxWaveletLevels, kMaxWaveletLevels + 1, kMaxWaveletLevels + 16}) {
    Planes planes(row);
    waveletDenoise(planes.p, 4, 1, 1000.0f, 0.0, levels);
    const float scale = std::ldexp(1.0f, -2 * std::min(levels, kMaxWaveletLevels));
    for (size_t i = 0; i < row.size(); ++i)
      EXPECT_EQ(planes.result()[i], row[i] * scale) << levels << " levels at " << i;
  }
}

TEST(WaveletDenoise, ConstantPlaneIsUnchangedForAnyParameters) {
  const struct {
    int w, h, levels;
    float noise;
    double low;
  } cases[] = {{16, 16, 3, 130, 0}, {7, 5, 9, 30000, 0.3}, {1, 1, 4, 20, 1}, {9, 1, 2, 500, 0}};
  for (const auto& c : cases) {
    Planes planes(std::vector<float>(size_t(c.w * c.h), -450.0f));
    waveletDenoise(planes.p, c.w, c.h, c.noise, c.low, c.levels);
    for (float v : planes.result())
      ASSERT_EQ(v, -450.0f) << c.w << "x" << c.h << " levels " << c.levels;
  }
}

// With low 1 no detail changes: details and the last smoothed plane add up to
// the input, for odd sizes and for more levels than the plane has room for.
TEST(WaveletDenoise, LowOneGivesBackTheInput) {
  const struct {
    int w, h, levels;
  } cases[] = {{32, 32, 3}, {7, 5, 9}, {1, 13, 5}, {13, 1, 5}, {1, 1, 3}, {2, 3, 24}, {5, 4, 40}};
  for (const auto& c : cases) {
    const std::vector<float> input = randomPlane(c.w, c.h, 7, 2000);
    Planes planes(input);
    waveletDenoise(planes.p, c.w, c.h, 130.0f, 1.0, c.levels);
    for (size_t i = 0; i < input.size(); ++i)
      ASSERT_NEAR(planes.result()[i], input[i], 2e-3) << c.w << "x" << c.h << " at " << i;
  }
}

TEST(WaveletDenoise, NoLevelsLeaveThePlaneUntouched) {
  const std::vector<float> input = randomPlane(6, 6, 3, 100);
  for (int levels : {0, -3}) {
    Planes planes(input);
    waveletDenoise(planes.p, 6, 6, 130.0f, 0.0, levels);
    EXPECT_EQ(planes.result(), input) << levels;
  }
}

// A step of 1000 between two flat halves with sparse noise (a quarter of the
// pixels off by up to +-20): the noise drops, while the step stays a step.
// The noise estimate comes from the many small details of the flat parts.
TEST(WaveletDenoise, RemovesNoiseAndKeepsTheEdge) {
  const int w = 64, h = 64;
  std::vector<float> input = randomPlane(w, h, 11, 20, 0.25);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x)
      input[size_t(y * w + x)] += 1000;
  Planes planes(input);
  waveletDenoise(planes.p, w, h, 1000.0f, 0.0, 3);
  const std::vector<float>& out = planes.result();

  // Column 10 (left half) and column 54 (right half), all rows.
  for (size_t column : {size_t(10), size_t(54)}) {
    const double before = standardDeviation(input, column, w, h);
    const double after = standardDeviation(out, column, w, h);
    EXPECT_LT(after, 0.6 * before) << "column " << column << ": " << before << " -> " << after;
  }
  // Mean of each row two pixels either side of the edge.
  for (int y = 8; y < h - 8; ++y) {
    const float left = out[size_t(y * w + w / 2 - 2)], right = out[size_t(y * w + w / 2 + 1)];
    EXPECT_GT(right - left, 800) << "row " << y;
  }
}

TEST(WaveletDenoise, OutputIsFiniteForExtremeParameters) {
  const std::vector<float> input = randomPlane(9, 7, 5, 32768);
  for (float noise : {0.0f, 1e30f, -5.0f})
    for (double low : {-2.0, 0.0, 3.0}) {
      Planes planes(input);
      waveletDenoise(planes.p, 9, 7, noise, low, 9);
      for (float v : planes.result())
        ASSERT_TRUE(std::isfinite(v)) << noise << " " << low;
    }
}

// The shrinkage as its description reads, in plain loops and double
// precision (the noise cutoffs, the thresholds and low rounded to float as
// described). thresholds[l][b] receives level l's threshold of band b (1 to 5).
std::vector<double> waveletReference(const std::vector<double>& image, int w, int h, double k,
                                     double low, int levels,
                                     std::vector<std::array<double, 6>>* thresholds) {
  std::vector<double> planes[3] = {image, std::vector<double>(image.size()),
                                   std::vector<double>(image.size())};
  std::vector<double> rows(image.size());
  // Index -m reads m, index n - 1 + m reads n - 1 - m.
  const auto mirror = [](int i, int n) { return i < 0 ? -i : i > n - 1 ? 2 * (n - 1) - i : i; };
  const auto bandOf = [](double smoothed) {
    return smoothed > 0.8 ? 5 : smoothed > 0.6 ? 4 : smoothed > 0.4 ? 3 : smoothed > 0.2 ? 2 : 1;
  };
  const double lambda = float(low);
  int src = 0;
  for (int l = 0; l < levels; ++l) {
    const int step = int(std::pow(2.0, l)), dst = l % 2 == 0 ? 1 : 2;
    const std::vector<double>& in = planes[src];
    std::vector<double>& smooth = planes[dst];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rows[y * w + x] = (2 * in[y * w + x] + in[y * w + mirror(x - step, w)] +
                           in[y * w + mirror(x + step, w)]) /
                          4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        smooth[y * w + x] = (2 * rows[y * w + x] + rows[mirror(y - step, h) * w + x] +
                             rows[mirror(y + step, h) * w + x]) /
                            4;

    const double q =
        float(0.078125 * 0.8002 * std::exp(-2.6 * std::sqrt(l + 1.0)) / 0.07427357821433388);
    double sums[6] = {}, counts[6] = {};
    std::vector<double>& detail = planes[src];
    for (size_t i = 0; i < image.size(); ++i) {
      detail[i] -= smooth[i];
      if (-q < detail[i] && detail[i] < q) {
        sums[bandOf(smooth[i])] += detail[i] * detail[i];
        counts[bandOf(smooth[i])] += 1;
      }
    }
    std::array<double, 6> t{};
    for (int b = 1; b <= 5; ++b)
      t[b] = float(std::sqrt(sums[b] / (counts[b] + 1)) * k);
    thresholds->push_back(t);
    for (size_t i = 0; i < image.size(); ++i) {
      const double d = detail[i], tb = t[bandOf(smooth[i])];
      detail[i] = d < -tb ? d + (tb - tb * lambda) : d > tb ? d - (tb - tb * lambda) : d * lambda;
      if (src != 0)
        planes[0][i] += detail[i];
    }
    src = dst;
  }
  for (size_t i = 0; i < image.size(); ++i)
    planes[0][i] += planes[src][i];
  return planes[0];
}

// A 20 x 12 plane whose smoothed values cross all five brightness bands (a
// ramp from 0 to 1 along the rows) with noise that grows along the ramp and
// down the rows, so that each band has a threshold of its own and many
// details lie beyond it; 1 to 4 levels (dilations 1, 2, 4, 8).
TEST(WaveletDenoise, MatchesAReferenceWrittenFromTheDescription) {
  const int w = 20, h = 12;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::vector<float> input(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      input[size_t(y * w + x)] = float(x) / (w - 1) + (0.004f + 0.003f * float(x + y)) * noise(rng);
  const std::vector<double> image(input.begin(), input.end());
  for (int levels = 1; levels <= 4; ++levels) {
    std::vector<std::array<double, 6>> thresholds;
    const std::vector<double> expected =
        waveletReference(image, w, h, 1.0, 0.25, levels, &thresholds);
    // Every band has a threshold of its own at the first level.
    const std::array<double, 6>& first = thresholds[0];
    for (int b = 1; b <= 5; ++b) {
      EXPECT_GT(first[b], 0) << "band " << b;
      for (int c = 1; c < b; ++c)
        EXPECT_NE(first[b], first[c]) << "bands " << c << " and " << b;
    }
    Planes planes(input);
    waveletDenoise(planes.p, w, h, 1.0f, 0.25, levels);
    int differing = 0;
    double largest = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      const double difference = std::fabs(planes.result()[i] - expected[i]);
      largest = std::max(largest, difference);
      differing += difference > 1e-5;
    }
    EXPECT_EQ(differing, 0) << levels << " levels, largest difference " << largest;
  }
}

// The samples the slice view uploads: the slice itself, or its wavelet copy.
TEST(SliceViewSamples, RawSliceOrItsWaveletCopy) {
  ImageStorage storage;
  EXPECT_EQ(storage.sliceViewSamples(), nullptr);
  SeriesSpec spec;
  spec.width = 9;
  spec.height = 7;
  spec.count = 3;
  // Flat slices with sparse spikes of 1 (their corner details of 1/16 make
  // the noise estimate) and of 12.
  spec.value = [](int x, int y, int s) {
    const int hash = (x * 37 + y * 91) % 11;
    return (hash == 0 ? 12 : hash == 5 ? 1 : 0) + 200 * s;
  };
  {
    CapturedOutput quiet;
    ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  }
  for (int outside : {-1, 3, 1 << 30}) {
    storage.slice = outside;
    EXPECT_EQ(storage.sliceViewSamples(), nullptr) << outside;
  }
  storage.slice = 1;
  EXPECT_EQ(storage.sliceViewSamples(), storage.sliceData(1));
  storage.denoiseWLT = true;
  storage.wltLevels = 0;
  EXPECT_EQ(storage.sliceViewSamples(), storage.sliceData(1));

  storage.wltLevels = 2;
  storage.wltNoise = 2000;
  const uint16_t* samples = storage.sliceViewSamples();
  ASSERT_EQ(samples, storage.denoisedSlice.data());
  std::vector<float> plane(size_t(9 * 7));
  for (size_t i = 0; i < plane.size(); ++i)
    plane[i] = float(storage.sliceData(1)[i]) - 32768.0f;
  Planes expected(plane);
  waveletDenoise(expected.p, 9, 7, 2000.0f, 0.0, 2);
  bool changed = false;
  for (size_t i = 0; i < plane.size(); ++i) {
    EXPECT_EQ(samples[i], uint16_t(int(std::trunc(expected.result()[i] + 32768.0)))) << i;
    changed = changed || samples[i] != storage.sliceData(1)[i];
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(storage.sliceData(1)[0], uint16_t(spec.value(0, 0, 1) + 32768)); // source untouched

  // low 1: the slice's own samples, but for the truncation of a result a
  // rounding error below an integer.
  storage.wltLow = 1;
  samples = storage.sliceViewSamples();
  for (size_t i = 0; i < plane.size(); ++i)
    EXPECT_NEAR(samples[i], storage.sliceData(1)[i], 1) << i;
}

} // namespace
