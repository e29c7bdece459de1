// ImageStorage::March: mesh extraction from the stored series.
//
// The stored header (with "thresh", "zReduction" and "startImage" set), the
// images of the range around the current slice and a deep copy of the end
// record carrying "ftm" = pixelToWorld are replayed into a new marching-cubes
// step, which writes the mesh into that copy, Result. Result is filled in
// place, so every holder of its namespace sees the mesh. When the step throws
// a reduction factor f the replay starts again with zReduction f * z + 1; any
// other failure leaves Result empty and its reason on standard error.
#include "image_storage.h"

#include "cpu_xcreate.h"
#include "progress.h"
#include "read_failure.h"
#include "trace.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace {

// header[key] = value: set when present, else added.
void setInt(const pnt& record, const char* key, int value) {
  record.add(key, value, false);
  record[key].rInt() = value;
}

// Result's "ftm": a 16-float array holding m; an "ftm" of another shape is
// replaced by a fresh one.
void setFtm(const pnt& result, const volume::Mat4& m) {
  if (result.exists("ftm")) {
    const pnt& ftm = result["ftm"];
    if (ftm.tag() != tArray || ftm.rCa().elemTag != tFloat || ftm.rCa().count() != 16)
      result.erase("ftm");
  }
  if (!result.exists("ftm"))
    result.add("ftm", cArray(tFloat, 16, 1, 1));
  std::copy(m.begin(), m.end(), result["ftm"].rCa().ptr<float>());
}

} // namespace

void ImageStorage::marchRange(int& start, int& end) const {
  start = std::max(0, slice - marchHalfRange);
  end = std::min(slice + marchHalfRange, imageCount());
}

bool ImageStorage::March(int zReduction) {
  if (!loaded())
    return false;
  ScopedTimer timer("March");
  setInt(header, "thresh", level);
  setInt(header, "zReduction", zReduction);
  int start = 0, end = 0;
  marchRange(start, end);
  setInt(header, "startImage", start);

  Result.deepCopy(endEvent);
  setFtm(Result, pixelToWorld);

  bool ok = true;
  try {
    const std::unique_ptr<cChain> step(create_cxcreate());
    progressText("March Mesh");
    step->event(header);
    if (end == start + 1) { // one image: sent twice, so the step has a layer
      step->event(images[size_t(start)]);
      step->event(images[size_t(start)]);
    } else {
      for (int i = start; i < end; ++i) {
        step->event(images[size_t(i)]);
        if (i % 8 == 0)
          progressFraction(float(i - start) / float(end - start));
      }
    }
    step->event(Result);
  } catch (int factor) {
    TRACE(factor);
    // Grows by at least one whatever the step throws, so restarts end.
    ok = March(std::max(factor, 0) * zReduction + 1);
  } catch (...) {
    // Whatever failed, here or in a job on another thread (a text, memory
    // for the maps of a large slab, ...): no part of a mesh is left.
    const std::string mess = currentExceptionText();
    TRACE(mess);
    std::cerr << "Mesh extraction failed: " << mess << "\n";
    Result.rNs().clear();
    ok = false;
  }
  Result.dump("::");
  return ok;
}
