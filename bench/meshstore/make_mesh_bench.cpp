// "Make Mesh" benchmark: what the viewer does on Enter with a volume loaded,
// without its GL parts (March at the level, the result-size check, then the
// post-processing with the split: normals, split into objects, normals of the
// pieces, boxes), on the skin of the head CT resampled so that the surface has
// about a million triangles. The reference is VTK's counterpart in process
// (vtk_reference.py "makemesh": contour, connectivity labels of all regions,
// point normals without splitting or reorientation), once with
// vtkMarchingCubes and once with vtkFlyingEdges3D at VTK's default threads.
//
// Timing policy, the same on every side: one warm-up each, then rounds that
// run ours (on every core, then on one) and the references in turn; each
// figure is the median of its side's runs; ratio = reference time / ours on
// every core. It then breaks our time down by pass (medians of their own),
// measures our peak memory per triangle in a child process (the growth of the
// resident set over the loaded volume) and prints the rows of bench/README.md.
#include "bench_timing.h"
#include "mesh_boxes.h"
#include "mesh_normals.h"
#include "mesh_prepare.h"
#include "mesh_split.h"
#include "process_runs.h"
#include "quiet_output.h"
#include "series.h"
#include "vtk_process.h"
#include "worker_pool.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr int kSkin = -301;

// The head CT resampled to about a million skin triangles.
bool skinVolume(Series& out) {
  Series ct;
  if (!readHeadCt(ct))
    return false;
  out = resample(ct, 384, 384, 162);
  return true;
}

struct Built {
  int64_t triangles = 0; // in all objects
  size_t objects = 0;
};

// One "Make Mesh" on `storage`, as the viewer's build runs it.
Built makeMesh(ImageStorage& storage) {
  QuietOutput quiet;
  storage.March(1);
  storage.Result.calcStoreSize(); // the viewer's size check
  vec3f center, size;
  prepareMeshTree(storage.Result, false, false, true, center, size);
  Built built;
  for (const pnt& mesh : storage.Result["meshes"].rNsa())
    built.triangles += mesh["verti"].rCa().ny;
  built.objects = storage.Result["meshes"].rNsa().size();
  return built;
}

// The passes of makeMesh one by one, seconds each (March, normals, split,
// normals of the pieces, boxes).
std::vector<double> makeMeshPasses(ImageStorage& storage) {
  QuietOutput quiet;
  std::vector<double> seconds;
  seconds.push_back(secondsOf([&] { storage.March(1); }));
  const pnt& root = storage.Result;
  cNameSpaceArray& meshes = root["meshes"].rNsa();
  seconds.push_back(secondsOf([&] { computeMeshNormals(meshes[0]); }));
  seconds.push_back(secondsOf([&] { xr_split_objects(root); }));
  seconds.push_back(secondsOf([&] {
    for (const pnt& mesh : meshes)
      if (mesh.exists("vert") && !normalsFit(mesh))
        computeMeshNormals(mesh);
  }));
  seconds.push_back(secondsOf([&] {
    vec3f center, size;
    xr_objects_info(root);
    unionBox(root, center, size);
  }));
  return seconds;
}

long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0)
      return std::stol(line.substr(std::strlen(key)));
  return 0;
}

// The child's part: one Make Mesh on a freshly loaded volume; prints the
// growth of the peak resident set over the resident set before it, and the
// triangle count.
int measurePeakMemory() {
  Series volume;
  if (!skinVolume(volume))
    return 1;
  ImageStorage storage;
  loadStorage(storage, volume);
  storage.level = kSkin;
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5"; // peak resident set := current
  const long before = statusKiB("VmRSS:");
  const Built built = makeMesh(storage);
  std::printf("%ld %lld\n", statusKiB("VmHWM:") - before, (long long)built.triangles);
  return 0;
}

double peakBytesPerTriangle(int64_t& triangles) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* child = popen(("'" + self + "' --peak-memory").c_str(), "r");
  long long kib = 0, count = 0;
  if (!child || std::fscanf(child, "%lld %lld", &kib, &count) != 2)
    count = 0;
  if (child)
    pclose(child);
  triangles = count;
  return count ? double(kib) * 1024.0 / double(count) : 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0)
    return measurePeakMemory();

  Series volume;
  if (!skinVolume(volume))
    return 1;
  VtkProcess vtk;
  std::printf("\"Make Mesh\" on the skin (level %d) of the %s; %u cores, load average %.2f.\n"
              "Each figure: the median of %d alternating runs after one warm-up; ratio = VTK "
              "time / ours.\n",
              kSkin, volume.name.c_str(), coreCount(), loadAverage(), kRounds);
  if (vtk.available())
    std::printf("VTK threads and backend: %s.\n\n", vtk.threads().c_str());
  else
    std::printf("VTK reference not available (%s): our figures only.\n\n", vtk.why().c_str());

  ImageStorage storage;
  loadStorage(storage, volume);
  storage.level = kSkin;
  vtk.load(volume);
  Built ours;
  std::vector<std::function<double()>> sides = {
      [&] { return secondsOf([&] { ours = makeMesh(storage); }); },
      [&] {
        workers::setLimit(1);
        const double seconds = secondsOf([&] { makeMesh(storage); });
        workers::setLimit(0);
        return seconds;
      }};
  const char* const filters[] = {"vtkMarchingCubes", "vtkFlyingEdges3D"};
  long long vtkTriangles[2] = {0, 0}, vtkRegions[2] = {0, 0};
  if (vtk.available())
    for (int f = 0; f < 2; ++f)
      sides.push_back([&, f] {
        std::istringstream answer(
            vtk.ask(std::string("makemesh ") + filters[f] + " " + std::to_string(32768 + kSkin)));
        double seconds = 0;
        answer >> seconds >> vtkTriangles[f] >> vtkRegions[f];
        return seconds;
      });
  const std::vector<double> medians = alternatingMedians(kRounds, sides);
  std::printf("%-50s %8.1f ms  %8lld triangles, %zu objects (one core %.1f ms)\n",
              "Make Mesh, ours", medians[0] * 1e3, (long long)ours.triangles, ours.objects,
              medians[1] * 1e3);
  for (size_t f = 2; f < medians.size(); ++f)
    std::printf("%-50s %8.1f ms  %8lld triangles, %lld regions  ratio %.2f\n",
                (std::string(filters[f - 2]) + " + connectivity + normals").c_str(),
                medians[f] * 1e3, vtkTriangles[f - 2], vtkRegions[f - 2], medians[f] / medians[0]);

  const char* const passes[] = {"March", "normals", "split", "normals of the pieces", "boxes"};
  std::vector<std::vector<double>> passTimes(std::size(passes));
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<double> seconds = makeMeshPasses(storage);
    for (size_t p = 0; p < seconds.size(); ++p)
      passTimes[p].push_back(seconds[p]);
  }
  std::printf("\nby pass (medians of %d runs):", kRounds);
  for (size_t p = 0; p < std::size(passes); ++p)
    std::printf("%s %s %.1f ms", p ? "," : "", passes[p], median(passTimes[p]) * 1e3);
  int64_t triangles = 0;
  const double perTriangle = peakBytesPerTriangle(triangles);
  std::printf("\npeak memory of one Make Mesh over the loaded volume: %.1f bytes per triangle "
              "(%lld triangles)\n",
              perTriangle, (long long)triangles);

  std::printf("\nbench/README.md rows (ratio = VTK time / ours):\n"
              "| measure | ours (one core) | reference | ratio |\n|---|---|---|---|\n");
  for (size_t f = 2; f < medians.size(); ++f) {
    std::printf("| \"Make Mesh\" on a %lld-triangle skin (", (long long)ours.triangles);
    for (size_t p = 0; p < std::size(passes); ++p)
      if (p != 3) // the pieces of a split surface have no normals of their own to compute
        std::printf("%s%s %.1f", p ? ", " : "", passes[p], median(passTimes[p]) * 1e3);
    std::printf(" ms) | %.1f ms (%.1f ms) | %s + connectivity + normals %.1f ms | %.2f |\n",
                medians[0] * 1e3, medians[1] * 1e3, filters[f - 2], medians[f] * 1e3,
                medians[f] / medians[0]);
  }
  std::printf(
      "| \"Make Mesh\" peak memory over the loaded volume | %.1f bytes per triangle | | |\n",
      perTriangle);
}
