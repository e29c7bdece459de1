// Benchmark of the volume cache file: a DICOM series is read and written as a
// cache file (the conversion), and the cache file is loaded back; both are set
// against a plain copy of the cache file's bytes (read and write in 1 MB
// blocks), the physical limit of the machine, timed in the same run. Each
// figure is the best of several runs, so all of them see a warm page cache.
//
// image_bench [dicom dir] (default: the shared head CT, 108 x 256 x 256)
#include "bench_timing.h"
#include "image_storage.h"
#include "quiet_output.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

double bestMilliseconds(const std::function<void()>& run) { return ::bestMilliseconds(kRuns, run); }

void copyFile(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (!in || !out)
    throw "copy: cannot open";
  static std::vector<char> block(1 << 20);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0)
    if (std::fwrite(block.data(), 1, n, out) != n)
      throw "copy: write error";
  std::fclose(in);
  if (std::fclose(out) != 0)
    throw "copy: write error";
}

// Runs f with the program's own console output (per-read lines) silenced.
template <class F> void quietly(F&& f) {
  QuietOutput quiet;
  f();
}

} // namespace

int main(int argc, char** argv) try {
  const std::string series = argc > 1 ? argv[1] : ISOSLAB_SHARED_DATA "/dicom/ct_head";
  const fs::path dir =
      fs::temp_directory_path() / ("isoslab_image_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string cache = (dir / "volume.cache").string();
  const std::string copy = (dir / "copy.cache").string();

  double readMs = 0, writeMs = 0;
  int images = 0;
  quietly([&] {
    readMs = bestMilliseconds([&] {
      ImageStorage storage;
      storage.dicomRead(series.c_str(), nullptr, 0);
      images = storage.imageCount();
    });
    ImageStorage storage;
    storage.dicomRead(series.c_str(), nullptr, 0);
    writeMs = bestMilliseconds([&] { storage.writeCache(cache.c_str()); });
  });
  const double megabytes = double(fs::file_size(cache)) / 1e6;

  double loadMs = 0;
  quietly([&] {
    loadMs = bestMilliseconds([&] {
      ImageStorage storage;
      storage.readCache(cache.c_str());
    });
  });
  const double copyMs = bestMilliseconds([&] { copyFile(cache, copy); });
  fs::remove_all(dir);

  std::printf("series %s: %d images, cache file %.1f MB\n", series.c_str(), images, megabytes);
  std::printf("%-28s %9s %9s %12s\n", "", "ms", "MB/s", "x file copy");
  auto row = [&](const char* what, double ms) {
    std::printf("%-28s %9.1f %9.0f %12.2f\n", what, ms, megabytes / (ms / 1000), ms / copyMs);
  };
  row("file copy (reference)", copyMs);
  row("DICOM read", readMs);
  row("cache write", writeMs);
  row("conversion (read + write)", readMs + writeMs);
  row("cache load", loadMs);
  std::printf("cache load is %.1f times faster than the DICOM read\n", readMs / loadMs);
  return 0;
} catch (const char* text) {
  std::fprintf(stderr, "image_bench: %s\n", text);
  return 1;
}
