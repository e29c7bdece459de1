// Benchmark of the slice view's wavelet denoising, which runs on every redraw
// while it is on: one 512 x 512 slice (the usual CT size) at 1 to 5 levels,
// set against the same number of plain plane passes (each level smooths rows
// and columns and makes two passes over the details: four passes), timed in
// the same run. Each figure is the best of several runs.
//
// wavelet_bench [side] (default 512)
#include "bench_timing.h"
#include "wavelet_denoise.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kRuns = 15;

double bestMilliseconds(const std::function<void()>& run) { return ::bestMilliseconds(kRuns, run); }

} // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::max(1, std::atoi(argv[1])) : 512;
  const size_t pixels = size_t(side) * size_t(side);
  std::vector<float> input(pixels);
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 20.0f);
  for (size_t i = 0; i < pixels; ++i)
    input[i] = float(i % size_t(side) < size_t(side) / 2 ? -500 : 300) + std::round(noise(rng));
  std::vector<float> planes[3] = {input, std::vector<float>(pixels), std::vector<float>(pixels)};
  float* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};

  std::printf("wavelet denoising of one %d x %d slice (best of %d)\n", side, side, kRuns);
  std::printf("%6s %12s %14s %8s\n", "levels", "wavelet ms", "4L passes ms", "ratio");
  volatile float sink = 0;
  for (int levels = 1; levels <= 5; ++levels) {
    const double wavelet = bestMilliseconds([&] {
      std::copy(input.begin(), input.end(), planes[0].begin());
      waveletDenoise(p, side, side, 130.0f, 0.0, levels);
    });
    const double plain = bestMilliseconds([&] {
      std::copy(input.begin(), input.end(), planes[0].begin());
      for (int pass = 0; pass < 4 * levels; ++pass)
        for (size_t i = 0; i < pixels; ++i)
          p[1][i] = p[0][i] * 0.5f + p[2][i];
      sink = sink + p[1][pixels / 2];
    });
    std::printf("%6d %12.3f %14.3f %8.2f\n", levels, wavelet, plain, wavelet / plain);
  }
  return 0;
}
