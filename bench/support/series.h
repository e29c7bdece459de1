// Series for the surface benchmarks: the sample head CT as the DICOM reader
// step emits it, resampled to other sizes, and handed to the marching-cubes
// step or to an ImageStorage the way the viewer does.
#pragma once

#include "cpu_xcreate.h"
#include "dicom_reader.h"
#include "image_storage.h"
#include "quiet_output.h"
#include "test_data.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// A series as the step receives it: one image record per slice.
struct Series {
  std::string name;
  int width = 0, height = 0;
  std::vector<pnt> images;
  uint16_t* slice(size_t i) const { return images[i]["data"].rCa().ptr<uint16_t>(); }
  double cells() const {
    return double(width - 1) * double(height - 1) * double(images.size() - 1);
  }
};

inline pnt imageRecord(int width, int height) {
  pnt image = pnt::make(tNameSpace);
  image.add("eventType", steps::EVENT_DATA);
  image.add("data", cArray(tUshort, width, height, 1));
  return image;
}

// The sample head CT (256 x 256 x 108); false, with a printed reason, when it
// cannot be read.
inline bool readHeadCt(Series& out) {
  struct Sink : cChain {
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
  } sink;
  pnt request = pnt::make(tNameSpace);
  request.add("eventType", steps::EVENT_HEAD);
  try {
    request.add("filename", sampleDicom("ct_head"));
    QuietOutput quiet(true);
    DicomReader1 reader;
    reader.setNext(&sink);
    reader.event(request);
  } catch (const char* text) {
    std::cout << "head CT not read: " << text << "\n";
    return false;
  } catch (const std::exception& missing) {
    std::cout << "head CT not read: " << missing.what() << "\n";
    return false;
  }
  out = {"head CT 256x256x108", sink.width, sink.height, sink.images};
  return !out.images.empty();
}

// Trilinear resampling of `in` to width x height x slices, corner to corner.
inline Series resample(const Series& in, int width, int height, int slices) {
  Series out{"head CT resampled " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                 std::to_string(slices),
             width,
             height,
             {}};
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

// Every `step`-th slice of `in`, from the first: the slices a March with
// zReduction `step` keeps.
inline Series everyNthSlice(const Series& in, int step) {
  Series out{in.name + " every " + std::to_string(step) + "th slice", in.width, in.height, {}};
  for (size_t i = 0; i < in.images.size(); i += size_t(step))
    out.images.push_back(in.images[i]);
  return out;
}

// Runs the marching-cubes step over the whole series at `thresh` and returns
// its end record (the mesh tree, or empty).
inline pnt marchSeries(const Series& series, int thresh) {
  pnt header = pnt::make(tNameSpace);
  header.add("eventType", steps::EVENT_HEAD);
  header.add("dataX", series.width);
  header.add("dataY", series.height);
  header.add("startImage", 0);
  header.add("thresh", thresh);
  header.add("zReduction", 1);
  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  const std::unique_ptr<cChain> step(create_cxcreate());
  QuietOutput quiet;
  step->event(header);
  for (const pnt& image : series.images)
    step->event(const_cast<pnt&>(image));
  step->event(end);
  return end;
}

// Triangles of a mesh tree's first mesh; 0 for an empty tree.
inline int64_t firstMeshTriangles(const pnt& tree) {
  return tree.exists("meshes") ? tree["meshes"][0]["verti"].rCa().ny : 0;
}

// An ImageStorage holding `series` as the DICOM reader would leave it (1 mm
// pixels and slices), set to extract over every slice as the viewer does
// outside the slab view.
inline void loadStorage(ImageStorage& storage, const Series& series) {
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
