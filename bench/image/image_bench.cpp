// Volume cache load speed: ImageStorage::readCache of a cache file, in
// process, against a plain read(2) loop of the same file on one thread, timed
// the same way: the median of alternating runs after one untimed run of each,
// so all read from a warm page cache. The load runs on every core (its samples
// are read by the worker threads) and, for comparison, on one. The plain read
// fills one buffer of the file's size, either reused across runs (memory
// already mapped: the copy alone) or mapped for each run with its pages mapped
// in at once (the copy plus the cost of fresh memory, which a load cannot
// avoid either; freeing it is not timed, as the loaded volume is not freed in
// the timing either). Caches are made here from synthetic series of 256^2 x
// 181 and 512^2 x 300 slices. Prints the core count, the medians and ratio =
// plain read time / load time on every core (above 0.7: the load is within
// 1.4x of that read).
//
//   image_bench [runs]    alternating runs per side, default 11
#include "bench_timing.h"
#include "dicom_scratch.h"
#include "image_storage.h"
#include "process_runs.h"
#include "quiet_output.h"
#include "worker_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a synthetic series and converts it, in process, into a cache file.
std::string makeCache(const fs::path& work, int side, int slices) {
  const fs::path dir = writeBenchmarkSeries(work / ("series_" + std::to_string(side)), side, slices,
                                            Encoding::Uncompressed);
  const std::string cache = (work / ("volume_" + std::to_string(side) + ".cache")).string();
  QuietOutput quiet(true);
  ImageStorage storage;
  storage.dicomRead(dir.string().c_str(), nullptr, 0);
  storage.writeCache(cache.c_str());
  fs::remove_all(dir);
  return cache;
}

// Reads the whole file into `buffer` with read(2) calls.
void readAll(const std::string& path, char* buffer, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    throw "cannot open the cache file";
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  close(fd);
  if (done != size)
    throw "short read";
}

// A buffer in fresh pages, all mapped in by the one call that makes it.
struct FreshBuffer {
  explicit FreshBuffer(size_t n) : size(n) {
    data = static_cast<char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0));
    if (data == MAP_FAILED)
      throw "mmap failed";
  }
  ~FreshBuffer() { munmap(data, size); }
  char* data;
  size_t size;
};

void report(const std::string& cache, int runs) {
  const size_t size = fs::file_size(cache);
  std::unique_ptr<char[]> reused(new char[size]);
  std::memset(reused.get(), 1, size);
  const auto loadOn = [&](unsigned threads) {
    QuietOutput quiet(true);
    ImageStorage storage;
    workers::setLimit(threads);
    const double seconds = secondsOf([&] { storage.readCache(cache.c_str()); });
    workers::setLimit(0);
    if (!storage.loaded())
      throw "cache load failed";
    return seconds;
  };
  const auto plainReused = [&] { return secondsOf([&] { readAll(cache, reused.get(), size); }); };
  const auto plainFresh = [&] {
    std::optional<FreshBuffer> buffer;
    return secondsOf([&] {
      buffer.emplace(size);
      readAll(cache, buffer->data, size);
    });
  };
  const std::vector<double> m = alternatingMedians(
      runs, {[&] { return loadOn(0); }, [&] { return loadOn(1); }, plainReused, plainFresh});
  std::printf("%-10.1f %10.2f %10.2f %12.2f %8.2f %12.2f %8.2f\n", size / 1e6, m[0] * 1e3,
              m[1] * 1e3, m[2] * 1e3, m[2] / m[0], m[3] * 1e3, m[3] / m[0]);
}

} // namespace

int main(int argc, char** argv) try {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const ScratchDir work("isoslab_image_bench_");
  const std::string small = makeCache(work.path, 256, 181);
  const std::string large = makeCache(work.path, 512, 300);
  std::printf("volume cache load in process vs a plain read(2) loop of the same file\n");
  std::printf("%u cores, load average %.2f at start; median of %d alternating runs per side\n",
              coreCount(), loadAverage(), runs);
  std::printf("%-10s %10s %10s %12s %8s %12s %8s\n", "file MB", "load ms", "1 thread", "reused ms",
              "ratio", "fresh ms", "ratio");
  report(small, runs);
  report(large, runs);
  return 0;
} catch (const char* text) {
  std::fprintf(stderr, "image_bench: %s\n", text);
  return 1;
}
