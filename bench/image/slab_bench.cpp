// Benchmark of the slab upload of the volume views: uploadSlab on 512 x 512
// slices for slab radii of 10 and 50 mm (1 mm slices), against one
// glTexImage3D of the same bytes from a single contiguous block, the upload
// limit of the GL, timed in the same run. Needs an X display.
#include "bench_timing.h"
#include "gpu_util.h"
#include "handle.h"
#include "image_storage.h"
#include "quiet_output.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int kSlices = 120;
constexpr int kRuns = 10;

// GL calls return before the work is done: each run waits for it.
double bestMilliseconds(const std::function<void()>& run) {
  return ::bestMilliseconds(kRuns, [&] {
    run();
    glFinish();
  });
}

pnt record(int type) {
  pnt r = pnt::make(tNameSpace);
  r.add("eventType", type);
  return r;
}

void loadSynthetic(ImageStorage& storage) {
  pnt header = record(steps::EVENT_HEAD);
  header.add("dataX", kSide);
  header.add("dataY", kSide);
  pnt bp = pnt::make(tNameSpace);
  bp.add("rfov_mm", float(kSide));
  bp.add("imageThick", 1.0f);
  header.add("bp", bp.rNs());
  storage.event(header);
  for (int s = 0; s < kSlices; ++s) {
    pnt image = record(steps::EVENT_DATA);
    cArray data(tUshort, kSide, kSide, 1);
    unsigned short* p = data.ptr<unsigned short>();
    for (int i = 0; i < kSide * kSide; ++i)
      p[i] = uint16_t(32768 + (i * 7 + s * 13) % 2000);
    image.add("data", std::move(data));
    storage.event(image);
  }
  pnt end = record(steps::EVENT_END);
  storage.event(end);
}

} // namespace

int main() try {
  set_handles(Handle::createTable());
  ImageStorage storage;
  {
    QuietOutput quiet;
    createGpuContext();
    loadSynthetic(storage);
  }

  std::printf("%-34s %9s %9s %12s\n", "512 x 512 slices", "ms", "MB/s", "x one block");
  for (float radius : {10.0f, 50.0f}) {
    storage.sliceRadius = radius;
    const double slabMs = bestMilliseconds([&] { storage.uploadSlab(); });
    const int depth = storage.slabDepth;
    std::vector<uint16_t> block(size_t(kSide) * kSide * size_t(depth), 0x8000);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const double blockMs = bestMilliseconds([&] {
      gl::TexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE16, kSide, kSide, depth, 0, GL_LUMINANCE,
                     GL_UNSIGNED_SHORT, block.data());
    });
    glDeleteTextures(1, &texture);
    const double megabytes = double(block.size()) * 2 / 1e6;
    char label[64];
    std::snprintf(label, sizeof label, "radius %g mm (%d layers)", radius, depth);
    std::printf("%-34s\n", label);
    std::printf("  %-32s %9.1f %9.0f %12.2f\n", "one block (reference)", blockMs,
                megabytes / (blockMs / 1000), 1.0);
    std::printf("  %-32s %9.1f %9.0f %12.2f\n", "uploadSlab", slabMs, megabytes / (slabMs / 1000),
                slabMs / blockMs);
  }
  return 0;
} catch (const char* text) {
  std::fprintf(stderr, "slab_bench: %s\n", text);
  return 1;
}
