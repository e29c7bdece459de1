// Property-tree micro-benchmark. Each figure is the best of a few runs and is
// printed next to a standard-library reference doing the nearest plain job,
// so the ratio shows the tree's own overhead:
//   build / look up / deep-copy 100,000 int keys   vs std::map<std::string, int>
//   write + read the 100,000-key tree in memory     vs a hand-packed std::map round trip
//   create a 512 x 512 x 300 tUshort array         vs std::vector<uint16_t>
//     (the array's zeroed pages come lazily from the system: its cost moves to
//     the first write of each page)
//   write + read that array in memory               vs copying its bytes
#include "bench_timing.h"
#include "bio_mem.h"
#include "ptree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 100000;
constexpr int kRuns = 5;

double bestMs(const std::function<void()>& run) { return bestMilliseconds(kRuns, run); }

void report(const char* what, double treeMs, const char* reference, double referenceMs) {
  std::printf("%-34s %9.2f ms   %-28s %9.2f ms   ratio %6.2f\n", what, treeMs, reference,
              referenceMs, referenceMs > 0 ? treeMs / referenceMs : 0.0);
}

// Keeps results alive so the optimiser cannot drop the measured work.
volatile int64_t sink;

} // namespace

int main() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i)
    keys.push_back("key" + std::to_string(i * 7919 % kKeys));

  pnt tree;
  double build = bestMs([&] {
    tree = pnt::make(tNameSpace);
    for (int i = 0; i < kKeys; ++i)
      tree.add(keys[i], i);
  });
  std::map<std::string, int> plain;
  double buildRef = bestMs([&] {
    plain.clear();
    for (int i = 0; i < kKeys; ++i)
      plain.emplace(keys[i], i);
  });
  report("build 100k keys", build, "std::map emplace", buildRef);

  double lookup = bestMs([&] {
    int64_t sum = 0;
    for (const std::string& k : keys)
      sum += tree[k].rInt();
    sink = sum;
  });
  double lookupRef = bestMs([&] {
    int64_t sum = 0;
    for (const std::string& k : keys)
      sum += plain.find(k)->second;
    sink = sum;
  });
  report("look up 100k keys", lookup, "std::map find", lookupRef);

  double copy = bestMs([&] {
    pnt copied = pnt::make(tNameSpace);
    copied.deepCopy(tree);
    sink = int64_t(copied.rNs().size());
  });
  double copyRef = bestMs([&] {
    std::map<std::string, int> copied = plain;
    sink = int64_t(copied.size());
  });
  report("deep-copy 100k keys", copy, "std::map copy", copyRef);

  double treeIo = bestMs([&] {
    BIOmem stream;
    tree.write(stream);
    pnt back;
    back.read(stream);
    sink = int64_t(back.rNs().size());
  });
  // Reference: the same entries as length, name and value into one buffer and
  // parsed back into a std::map.
  double treeIoRef = bestMs([&] {
    std::string bytes;
    for (const auto& [key, value] : plain) {
      uint32_t len = uint32_t(key.size());
      bytes.append(reinterpret_cast<const char*>(&len), 4).append(key);
      bytes.append(reinterpret_cast<const char*>(&value), 4);
    }
    std::map<std::string, int> back;
    for (size_t at = 0; at < bytes.size();) {
      uint32_t len;
      int value;
      std::memcpy(&len, bytes.data() + at, 4);
      std::memcpy(&value, bytes.data() + at + 4 + len, 4);
      back.emplace_hint(back.end(), bytes.substr(at + 4, len), value);
      at += 8 + len;
    }
    sink = int64_t(back.size());
  });
  report("write + read 100k-key tree", treeIo, "hand-packed map round trip", treeIoRef);

  const int32_t nx = 512, ny = 512, nz = 300;
  const size_t voxels = size_t(nx) * ny * nz;
  double create = bestMs([&] {
    cArray volume(tUshort, nx, ny, nz);
    sink = int64_t(volume.data[voxels]);
  });
  double createRef = bestMs([&] {
    std::vector<uint16_t> volume(voxels);
    sink = int64_t(volume[voxels - 1]);
  });
  report("create 512x512x300 tUshort", create, "std::vector<uint16_t>", createRef);

  cArray volume(tUshort, nx, ny, nz);
  std::memset(volume.data, 1, volume.byteSize());
  double arrayIo = bestMs([&] {
    BIOmem stream;
    volume.write(stream);
    cArray back;
    back.read(stream);
    sink = int64_t(back.data[1]);
  });
  double arrayIoRef = bestMs([&] {
    std::vector<char> first(volume.byteSize());
    std::memcpy(first.data(), volume.data, first.size());
    std::vector<char> second(first.size());
    std::memcpy(second.data(), first.data(), second.size());
    sink = int64_t(second[1]);
  });
  report("write + read that array", arrayIo, "copy its bytes twice", arrayIoRef);
  return 0;
}
