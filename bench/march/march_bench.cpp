// Marching-cubes benchmark: our step (header, image records, end record in, mesh
// tree out) on the sample head CT, on that CT resampled to 512 x 512 x 300 and on
// a 512 x 512 x 300 synthetic head phantom, at a skin and a bone level. In the
// same run VTK's vtkMarchingCubes and single-threaded vtkFlyingEdges3D (Debian's
// python3-vtk9, through vtk_reference.py) contour the same samples at the same
// levels; the ratios are VTK's time over ours. Without VTK it says so and prints
// our figures alone. It also times a complete ImageStorage::March of the phantom
// at a level inside its noise, where the first mesh is too large and March
// starts again with fewer slices, and the vertex weld on the resampled CT's skin
// against an ordered-map weld.
#include "bench_timing.h"
#include "cpu_xcreate.h"
#include "dicom_reader.h"
#include "image_storage.h"
#include "quiet_output.h"
#include "vertex_weld.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A series as the step receives it: one image record per slice.
struct Series {
  std::string name;
  int width = 0, height = 0;
  std::vector<pnt> images;
  uint16_t* slice(size_t i) const { return images[i]["data"].rCa().ptr<uint16_t>(); }
};

pnt imageRecord(int width, int height) {
  pnt image = pnt::make(tNameSpace);
  image.add("eventType", steps::EVENT_DATA);
  image.add("data", cArray(tUshort, width, height, 1));
  return image;
}

// Collects the image records the DICOM reader emits.
class SeriesSink : public cChain {
public:
  void event(pnt& record) override {
    if (record["eventType"].rInt() == steps::EVENT_DATA)
      images.push_back(record);
    else if (record["eventType"].rInt() == steps::EVENT_HEAD) {
      width = record["dataX"].rInt();
      height = record["dataY"].rInt();
    }
  }
  int width = 0, height = 0;
  std::vector<pnt> images;
};

bool readHeadCt(const std::string& directory, Series& out) {
  pnt request = pnt::make(tNameSpace);
  request.add("eventType", steps::EVENT_HEAD);
  request.add("filename", directory);
  SeriesSink sink;
  try {
    QuietOutput quiet;
    DicomReader1 reader;
    reader.setNext(&sink);
    reader.event(request);
  } catch (const char* text) {
    std::cout << "head CT not read: " << text << "\n";
    return false;
  }
  out = {"head CT 256x256x108", sink.width, sink.height, sink.images};
  return !out.images.empty();
}

// Trilinear resampling of `in` to width x height x slices, corner to corner.
Series resample(const Series& in, int width, int height, int slices) {
  Series out{"head CT resampled 512x512x300", width, height, {}};
  const float sx = float(in.width - 1) / float(width - 1);
  const float sy = float(in.height - 1) / float(height - 1);
  const float sz = float(in.images.size() - 1) / float(slices - 1);
  const auto clampIndex = [](float f, int n) { return std::min(int(f), n - 2); };
  for (int z = 0; z < slices; ++z) {
    const int z0 = clampIndex(float(z) * sz, int(in.images.size()));
    const float az = float(z) * sz - float(z0);
    const uint16_t* a = in.slice(size_t(z0));
    const uint16_t* b = in.slice(size_t(z0 + 1));
    pnt image = imageRecord(width, height);
    uint16_t* o = image["data"].rCa().ptr<uint16_t>();
    for (int y = 0; y < height; ++y) {
      const int y0 = clampIndex(float(y) * sy, in.height);
      const float ay = float(y) * sy - float(y0);
      for (int x = 0; x < width; ++x) {
        const int x0 = clampIndex(float(x) * sx, in.width);
        const float ax = float(x) * sx - float(x0);
        const auto plane = [&](const uint16_t* p) {
          const uint16_t* r0 = p + y0 * in.width + x0;
          const uint16_t* r1 = r0 + in.width;
          return (float(r0[0]) * (1 - ax) + float(r0[1]) * ax) * (1 - ay) +
                 (float(r1[0]) * (1 - ax) + float(r1[1]) * ax) * ay;
        };
        o[y * width + x] = uint16_t(plane(a) * (1 - az) + plane(b) * az + 0.5f);
      }
    }
    out.images.push_back(image);
  }
  return out;
}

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

struct Extraction {
  double seconds = 1e30;
  int64_t triangles = 0, vertices = 0;
  pnt mesh;
};

// The whole step, best of three runs.
Extraction runStep(const Series& series, int thresh) {
  Extraction best;
  for (int run = 0; run < 3; ++run) {
    pnt header = pnt::make(tNameSpace);
    header.add("eventType", steps::EVENT_HEAD);
    header.add("dataX", series.width);
    header.add("dataY", series.height);
    header.add("startImage", 0);
    header.add("thresh", thresh);
    header.add("zReduction", 1);
    pnt end = pnt::make(tNameSpace);
    end.add("eventType", steps::EVENT_END);
    std::unique_ptr<cChain> step(create_cxcreate());
    QuietOutput quiet;
    const double seconds = secondsOf([&] {
      step->event(header);
      for (const pnt& image : series.images)
        step->event(const_cast<pnt&>(image));
      step->event(end);
    });
    if (seconds < best.seconds) {
      best.seconds = seconds;
      best.mesh = end["meshes"][0];
      best.vertices = best.mesh["vert"].rCa().ny;
      best.triangles = best.mesh["verti"].rCa().ny;
    }
  }
  return best;
}

struct VtkRun {
  double seconds = 0;
  int64_t triangles = 0;
};
using VtkRuns = std::map<std::pair<std::string, int>, VtkRun>; // (filter, iso) -> run

std::string python() {
  // Debian's VTK belongs to Debian's interpreter, which may not come first on PATH.
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs the VTK reference on `series` at the levels (signed pixel values); empty
// (with a printed reason) when VTK is not there.
VtkRuns runVtk(const Series& series, const std::vector<int>& levels) {
  const std::string raw =
      (std::filesystem::temp_directory_path() / "isoslab_march_bench.raw").string();
  {
    std::ofstream file(raw, std::ios::binary);
    for (size_t i = 0; i < series.images.size(); ++i)
      file.write(reinterpret_cast<const char*>(series.slice(i)),
                 std::streamsize(size_t(series.width) * size_t(series.height) * 2));
  }
  std::string command = python() + " " + ISOSLAB_VTK_SCRIPT + " " + raw + " " +
                        std::to_string(series.width) + " " + std::to_string(series.height) + " " +
                        std::to_string(series.images.size());
  for (const int level : levels)
    command += " " + std::to_string(32768 + level);
  command += " 2>&1";
  VtkRuns runs;
  std::string missing = "no output";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
      std::istringstream fields(line);
      std::string filter;
      int iso;
      VtkRun run;
      if (fields >> filter >> iso >> run.seconds >> run.triangles)
        runs[{filter, iso}] = run;
      else
        missing = line;
    }
    pclose(pipe);
  }
  std::filesystem::remove(raw);
  if (runs.empty())
    std::cout << "VTK reference not available (" << missing.substr(0, missing.find('\n'))
              << "); install python3-vtk9 for the ratios. Our figures only.\n";
  return runs;
}

// The skin and the bone level of every series.
const std::vector<int> kLevels = {-301, 300};

// One line per VTK filter that ran at `level`: its time and the ratio to ours.
void printVtkRatios(const VtkRuns& vtk, int level, double ourSeconds) {
  for (const char* filter : {"vtkMarchingCubes", "vtkFlyingEdges3D"}) {
    const auto run = vtk.find({filter, 32768 + level});
    if (run == vtk.end())
      continue;
    std::cout << std::right << std::setw(48) << filter << " " << std::fixed << std::setprecision(3)
              << run->second.seconds << " s, " << run->second.triangles << " triangles, ratio "
              << std::setprecision(2) << run->second.seconds / ourSeconds << "x\n";
  }
}

void benchSeries(const Series& series, const VtkRuns& vtk) {
  const double cells =
      double(series.width - 1) * double(series.height - 1) * double(series.images.size() - 1);
  for (const int level : kLevels) {
    const Extraction ours = runStep(series, level);
    std::cout << std::left << std::setw(30) << series.name << std::right << " level "
              << std::setw(5) << level << std::fixed << std::setprecision(3) << "  ours "
              << ours.seconds << " s, " << std::setprecision(1) << cells / ours.seconds * 1e-6
              << " M cells/s, " << double(ours.triangles) / ours.seconds * 1e-6
              << " M triangles/s, " << ours.triangles << " triangles\n";
    printVtkRatios(vtk, level, ours.seconds);
  }
}

// The storage holding `series` as the DICOM reader would leave it (1 mm pixels
// and slices), set to extract over every slice as the viewer does outside the
// slab view.
void loadStorage(ImageStorage& storage, const Series& series) {
  pnt header = pnt::make(tNameSpace);
  header.add("eventType", steps::EVENT_HEAD);
  header.add("dataX", series.width);
  header.add("dataY", series.height);
  pnt bp = pnt::make(tNameSpace);
  bp.add("rfov_mm", float(series.width));
  bp.add("imageThick", 1.0f);
  header.add("bp", bp.rNs());
  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  QuietOutput quiet;
  storage.event(header);
  for (const pnt& image : series.images)
    storage.event(const_cast<pnt&>(image));
  storage.event(end);
  storage.marchHalfRange = storage.imageCount();
}

// A complete March at `level`, best of three, restarts included: the step
// builds the whole mesh before it finds it too large, so the first pass is
// the cost that a restart adds. The ratios compare with VTK contouring every
// slice once at the same level.
void benchMarch(const Series& series, int level, const VtkRuns& vtk) {
  ImageStorage storage;
  loadStorage(storage, series);
  storage.level = level;
  double best = 1e30;
  std::string trace;
  for (int run = 0; run < 3; ++run) {
    bool ok = false;
    double seconds = 0;
    {
      QuietOutput quiet;
      seconds = secondsOf([&] { ok = storage.March(1); });
      trace = quiet.text();
    }
    if (!ok) {
      std::cout << "March of " << series.name << " failed\n";
      return;
    }
    best = std::min(best, seconds);
  }
  int restarts = 0;
  for (size_t p = trace.find(" factor\n"); p != std::string::npos;
       p = trace.find(" factor\n", p + 1))
    ++restarts;
  const pnt& mesh = storage.Result["meshes"][0];
  std::cout << std::left << std::setw(30) << series.name << std::right << " level " << std::setw(5)
            << level << std::fixed << std::setprecision(3) << "  March " << best << " s with "
            << restarts << " restart(s), zReduction " << storage.header["zReduction"].rInt() << ", "
            << mesh["verti"].rCa().ny << " triangles, " << mesh["vert"].rCa().ny << " vertices\n";
  printVtkRatios(vtk, level, best);
}

// The plain weld through VertexMap: one ordered-map insert and find per corner.
double mapWeldSeconds(const cArray& vert, const cArray& verti) {
  const auto start = std::chrono::steady_clock::now();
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
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void benchWeld(const Series& series) {
  const Extraction mesh = runStep(series, -301);
  const double reference = mapWeldSeconds(mesh.mesh["vert"].rCa(), mesh.mesh["verti"].rCa());
  double seconds = 0;
  {
    QuietOutput quiet;
    seconds = secondsOf([&] { remove_duplicated_vert(mesh.mesh.rNs()); });
  }
  std::cout << "weld of " << mesh.triangles << " triangles / " << mesh.vertices
            << " vertices: " << std::setprecision(3) << seconds << " s, ordered map " << reference
            << " s, ratio " << std::setprecision(2) << reference / seconds << "x\n";
}

} // namespace

int main() {
  std::cout << "Marching cubes: our step against VTK (single-threaded); ratio = VTK time / ours.\n"
               "VTK contours at level + 0.5; where samples equal the level our step drops the\n"
               "triangles that collapse onto a grid point, so its counts can be a little lower.\n";
  Series ct;
  const std::string ctPath = std::string(ISOSLAB_SHARED_DATA) + "/dicom/ct_head";
  const bool haveCt = readHeadCt(ctPath, ct);
  if (haveCt) {
    benchSeries(ct, runVtk(ct, kLevels));
    const Series big = resample(ct, 512, 512, 300);
    benchSeries(big, runVtk(big, kLevels));
    benchWeld(big);
  } else {
    std::cout << "head CT not found at " << ctPath << "; synthetic volume only\n";
  }
  // 70 lies two noise deviations above the brain: its first mesh has about
  // 4.6 million vertices, so March restarts once, with every second slice.
  const int noisyLevel = 70;
  const Series synthetic = phantom(512, 512, 300);
  std::vector<int> levels = kLevels;
  levels.push_back(noisyLevel);
  const VtkRuns vtk = runVtk(synthetic, levels);
  benchSeries(synthetic, vtk);
  benchMarch(synthetic, noisyLevel, vtk);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << "peak resident memory " << usage.ru_maxrss / 1024 << " MiB\n";
}
