// Marching-cubes benchmark: our step (header, image records, end record in, mesh
// tree out) against VTK's vtkFlyingEdges3D with VTK's default threads and
// vtkMarchingCubes (Debian's python3-vtk9, in its own process through
// vtk_reference.py), both in process, on the same samples at the same levels:
// the sample head CT, that CT resampled to 512 x 512 x 300 and a 512 x 512 x
// 300 synthetic head phantom, at a skin and a bone level.
//
// Timing policy, the same on every side: one warm-up each, then rounds that
// run ours (on every core, then on one), flying edges and marching cubes in
// turn; each figure is the median of its side's runs. Ratio = reference time
// / ours on every core (above 1: we are faster). Triangle counts are printed
// beside the times, and the closing table holds the rows of bench/README.md.
//
// It also times a complete ImageStorage::March of the phantom at a level
// inside its noise, where the first mesh is too large and March starts again
// with fewer slices; VTK then contours the slices that March kept, so both
// sides give a surface of the same resolution. Last, the vertex weld of the
// .x export on the resampled CT's skin against an ordered-map weld.
#include "bench_timing.h"
#include "process_runs.h"
#include "quiet_output.h"
#include "series.h"
#include "vertex_weld.h"
#include "vtk_process.h"
#include "worker_pool.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

// Nested ellipsoids in Hounsfield units with Gaussian noise (sigma 20): air,
// skin and soft tissue, a 6 mm skull, brain, two air sinuses and a bone ridge.
Series phantom(int width, int height, int slices) {
  Series out{"phantom 512x512x300", width, height, {}};
  uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto uniform = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return float(state >> 40) / float(1 << 24);
  };
  const auto noise = [&]() { // sum of four uniforms: variance 1/3, scaled to sigma 20
    return (uniform() + uniform() + uniform() + uniform() - 2.0f) * 20.0f * 1.7320508f;
  };
  const auto inside = [](float x, float y, float z, float cx, float cy, float cz, float a, float b,
                         float c) {
    const float u = (x - cx) / a, v = (y - cy) / b, w = (z - cz) / c;
    return u * u + v * v + w * w;
  };
  for (int z = 0; z < slices; ++z) {
    pnt image = imageRecord(width, height);
    uint16_t* o = image["data"].rCa().ptr<uint16_t>();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float fx = float(x), fy = float(y), fz = float(z);
        const float head = inside(fx, fy, fz, 256, 250, 150, 190, 225, 160);
        float hu = -1000;
        if (head <= 1) {
          const float r = std::sqrt(head);
          hu = r > 0.95f ? 40 : r > 0.89f ? 1100 : 30;
          if (inside(fx, fy, fz, 200, 120, 170, 30, 22, 28) <= 1 ||
              inside(fx, fy, fz, 312, 120, 170, 30, 22, 28) <= 1)
            hu = -1000;
          if (inside(fx, fy, fz, 256, 330, 110, 12, 90, 40) <= 1)
            hu = 700;
        }
        o[y * width + x] = uint16_t(std::clamp(hu + noise(), -1024.0f, 3071.0f) + 32768.0f);
      }
    out.images.push_back(image);
  }
  return out;
}

struct Figure {
  double seconds = 0;
  int64_t triangles = 0;
};

// One VTK command answered "<seconds> <triangles> ...".
Figure askVtk(VtkProcess& vtk, const std::string& command) {
  std::istringstream answer(vtk.ask(command));
  Figure f;
  answer >> f.seconds >> f.triangles;
  return f;
}

const char* const kFilters[] = {"vtkFlyingEdges3D", "vtkMarchingCubes"};

// The medians of one comparison: ours on every core and on one, and VTK's
// flying edges and marching cubes (0 when VTK is missing).
struct Comparison {
  std::string what;
  int level = 0;
  Figure ours, oneCore, reference[2];
};
std::vector<Comparison> comparisons; // for the closing table

// `ours` (one run: seconds and triangles) on every core and on one core
// against the two VTK filters at `level` on the samples VTK holds; prints one
// line per side.
void compare(const std::string& what, VtkProcess& vtk, int level,
             const std::function<Figure()>& ours) {
  Comparison c{what, level, {}, {}, {}};
  std::vector<std::function<double()>> sides = {[&] { return (c.ours = ours()).seconds; },
                                                [&] {
                                                  workers::setLimit(1);
                                                  c.oneCore = ours();
                                                  workers::setLimit(0);
                                                  return c.oneCore.seconds;
                                                }};
  if (vtk.available())
    for (int f = 0; f < 2; ++f)
      sides.push_back([&, f] {
        c.reference[f] = askVtk(vtk, std::string("contour ") + kFilters[f] + " " +
                                         std::to_string(32768 + level));
        return c.reference[f].seconds;
      });
  const std::vector<double> medians = alternatingMedians(kRounds, sides);
  c.ours.seconds = medians[0];
  c.oneCore.seconds = medians[1];
  std::printf("%-44s level %5d  ours %8.4f s %9lld triangles (one core %.4f s)\n", what.c_str(),
              level, c.ours.seconds, (long long)c.ours.triangles, c.oneCore.seconds);
  for (size_t f = 2; f < medians.size(); ++f) {
    c.reference[f - 2].seconds = medians[f];
    std::printf("%58s %8.4f s %9lld triangles  ratio %6.2f\n", kFilters[f - 2], medians[f],
                (long long)c.reference[f - 2].triangles, medians[f] / c.ours.seconds);
  }
  comparisons.push_back(c);
}

// The rows of bench/README.md's table, from this run.
void printTable() {
  std::printf(
      "\nbench/README.md rows (ratio = VTK time / ours):\n"
      "| measure | ours (one core) | vtkFlyingEdges3D | ratio | vtkMarchingCubes | ratio |\n"
      "|---|---|---|---|---|---|\n");
  for (const Comparison& c : comparisons) {
    std::printf("| %s, level %d, %lld triangles | %.4f s (%.4f s) |", c.what.c_str(), c.level,
                (long long)c.ours.triangles, c.ours.seconds, c.oneCore.seconds);
    for (const Figure& r : c.reference)
      if (r.seconds > 0)
        std::printf(" %.4f s | %.2f |", r.seconds, r.seconds / c.ours.seconds);
      else
        std::printf(" - | - |");
    std::printf("\n");
  }
}

void benchSeries(const Series& series, const std::vector<int>& levels, VtkProcess& vtk) {
  vtk.load(series);
  for (const int level : levels)
    compare(series.name, vtk, level, [&] {
      pnt mesh;
      const double seconds = secondsOf([&] { mesh = marchSeries(series, level); });
      return Figure{seconds, firstMeshTriangles(mesh)};
    });
}

// A complete March at `level`, restarts included (the step builds the whole
// mesh before it finds it too large, so the first pass is the cost a restart
// adds), against VTK contouring the slices that March kept.
void benchMarch(const Series& series, int level, VtkProcess& vtk) {
  ImageStorage storage;
  loadStorage(storage, series);
  storage.level = level;
  std::string trace;
  const auto march = [&] {
    bool ok = false;
    QuietOutput quiet;
    const double seconds = secondsOf([&] { ok = storage.March(1); });
    trace = quiet.text();
    if (!ok)
      std::printf("March of %s failed\n", series.name.c_str());
    return Figure{seconds, firstMeshTriangles(storage.Result)};
  };
  march();
  int restarts = 0;
  for (size_t p = trace.find(" factor\n"); p != std::string::npos;
       p = trace.find(" factor\n", p + 1))
    ++restarts;
  const int zReduction = storage.header["zReduction"].rInt();
  std::printf("March of the %s at level %d: %d restart(s), zReduction %d; VTK contours the same "
              "%zu slices\n",
              series.name.c_str(), level, restarts, zReduction,
              (series.images.size() + size_t(zReduction) - 1) / size_t(zReduction));
  vtk.load(everyNthSlice(series, zReduction));
  compare(series.name + " March", vtk, level, march);
}

// The plain weld through VertexMap: one ordered-map insert and find per corner.
void mapWeld(const cArray& vert, const cArray& verti) {
  const float* p = vert.ptr<float>();
  const int* t = verti.ptr<int>();
  const auto at = [&](int i) { return point{p[3 * i], p[3 * i + 1], p[3 * i + 2]}; };
  VertexMap map;
  for (uint64_t i = 0; i < verti.count(); ++i)
    map.insert(at(t[i]), t[i]);
  int number = 0;
  for (auto& entry : map.mapV) {
    entry.second = number++;
    map.points.push_back(entry.first.welded());
  }
  std::vector<int> renumbered(verti.count());
  for (uint64_t i = 0; i < verti.count(); ++i)
    renumbered[i] = map.find(at(t[i]));
}

void benchWeld(const Series& series) {
  const pnt mesh = marchSeries(series, -301)["meshes"][0];
  const cArray& vert = mesh["vert"].rCa();
  const cArray& verti = mesh["verti"].rCa();
  const std::vector<double> medians =
      alternatingMedians(3, {[&] {
                               pnt copy = pnt::make(tNameSpace);
                               copy.deepCopy(mesh);
                               QuietOutput quiet;
                               return secondsOf([&] { remove_duplicated_vert(copy.rNs()); });
                             },
                             [&] { return secondsOf([&] { mapWeld(vert, verti); }); }});
  std::printf("weld of %d triangles / %d vertices: ours %.3f s, ordered map %.3f s, ratio %.2f\n",
              verti.ny, vert.ny, medians[0], medians[1], medians[1] / medians[0]);
}

} // namespace

int main() {
  VtkProcess vtk;
  std::printf("Marching cubes, our step against VTK in process; %u cores, load average %.2f.\n"
              "Each figure: the median of %d alternating runs after one warm-up; ratio = VTK "
              "time / ours.\n",
              coreCount(), loadAverage(), kRounds);
  if (vtk.available())
    std::printf("VTK threads and backend: %s. VTK contours at level + 0.5 (samples at or below "
                "the level are inside, as ours).\n\n",
                vtk.threads().c_str());
  else
    std::printf("VTK reference not available (%s); install python3-vtk9 for the ratios. Our "
                "figures only.\n\n",
                vtk.why().c_str());

  const std::vector<int> skinAndBone = {-301, 300};
  Series ct;
  if (readHeadCt(ct)) {
    benchSeries(ct, skinAndBone, vtk);
    const Series big = resample(ct, 512, 512, 300);
    benchSeries(big, skinAndBone, vtk);
    benchWeld(big);
  }
  // 70 lies two noise deviations above the brain: its first mesh has about
  // 4.6 million vertices, so March restarts once, with every second slice.
  const Series synthetic = phantom(512, 512, 300);
  benchSeries(synthetic, skinAndBone, vtk);
  benchMarch(synthetic, 70, vtk);
  printTable();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory %ld MiB\n", usage.ru_maxrss / 1024);
}
