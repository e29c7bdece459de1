// Mesh file loading speed. Each reader is timed on a large file, and in the
// same run a reference pass over the same bytes: for .x text, reading the file
// and converting every number with strtod (the least any text reader does);
// for .3ds, reading the file into memory. Prints MB/s and the ratio.
#include "bench_timing.h"
#include "mesh_file.h"
#include "mesh_writers.h"
#include "quiet_output.h"
#include "test_data.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class F> double best(F f) { return bestSeconds(3, f); }

// A mesh of n vertices on a wavy sheet and about 2n triangles.
pnt sheet(int side) {
  pnt root = pnt::make(tNameSpace);
  root.addNew("meshes", tNameSpaceArray);
  pnt& mesh = root["meshes"].rNsa().pushNew();
  cArray vert(tFloat, 3, side * side);
  float* v = vert.ptr<float>();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float* p = v + 3 * (y * side + x);
      p[0] = x * 0.37f;
      p[1] = y * 0.41f;
      p[2] = std::sin(x * 0.1f) * std::cos(y * 0.13f) * 12.5f;
    }
  cArray verti(tInt, 3, 2 * (side - 1) * (side - 1));
  int* f = verti.ptr<int>();
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      const int q[6] = {a, b, d, a, d, c};
      std::memcpy(f, q, sizeof q);
      f += 6;
    }
  mesh.add("vert", std::move(vert));
  mesh.add("verti", std::move(verti));
  return root;
}

void report(const char* what, size_t bytes, double readerSeconds, double referenceSeconds) {
  const double mb = double(bytes) / 1e6;
  std::printf("%-28s %8.1f MB  reader %8.1f MB/s  reference %8.1f MB/s  ratio %.2f\n", what, mb,
              mb / readerSeconds, mb / referenceSeconds, readerSeconds / referenceSeconds);
}

void loadQuietly(const std::string& path) {
  QuietOutput quiet(true);
  pnt root;
  readMeshFile(root, path.c_str());
}

void benchX(const std::string& path, const char* label) {
  const std::string bytes = fileBytes(path);
  const double reader = best([&] { loadQuietly(path); });
  volatile double sink = 0;
  const double reference = best([&] {
    const std::string text = fileBytes(path);
    for (const char* p = text.c_str(); *p;) {
      if ((*p >= '0' && *p <= '9') || *p == '-') {
        char* end;
        sink = sink + std::strtod(p, &end);
        p = end > p ? end : p + 1;
      } else {
        ++p;
      }
    }
  });
  report(label, bytes.size(), reader, reference);
}

} // namespace

int main() try {
  const std::string bcnPath = sampleMesh("x/BCN_Epileptic.X");
  const std::string tdsPath = sampleMesh("3ds/test1.3ds");
  char dir[] = "/tmp/isoslab-meshfiles-bench-XXXXXX";
  if (!mkdtemp(dir))
    return 1;
  const std::string xPath = std::string(dir) + "/sheet.x";
  writeX(sheet(1000), xPath);
  benchX(xPath, ".x sheet 1M vertices");
  benchX(bcnPath, ".x BCN_Epileptic");

  const size_t tdsBytes = fileBytes(tdsPath).size();
  const double reader = best([&] {
    for (int i = 0; i < 100; ++i)
      loadQuietly(tdsPath);
  });
  const double reference = best([&] {
    for (int i = 0; i < 100; ++i)
      fileBytes(tdsPath);
  });
  report(".3ds test1 x100", tdsBytes * 100, reader, reference);

  std::remove(xPath.c_str());
  rmdir(dir);
  return 0;
} catch (const std::exception& missing) {
  std::fprintf(stderr, "meshfiles_bench: %s\n", missing.what());
  return 1;
}
