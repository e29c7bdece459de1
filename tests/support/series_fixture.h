// Synthetic series records for the image storage tests: a header, image
// records whose samples follow a given function, and the end record, shaped
// as the DICOM reader sends them.
#pragma once

#include "image_storage.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

struct SeriesSpec {
  int width = 8;
  int height = 8;
  int count = 4;
  float rfov = 8.0f;  // pixel size rfov / width
  float thick = 2.0f; // slice step
  // Position keys of "bp"; a NaN leaves the key out.
  float posX = -4.0f, posY = -4.0f, posZ = 10.0f;
  int entries = 1; // 0: no "entries" key
  // Pixel value (signed) of column x, row y, slice s.
  std::function<int(int x, int y, int s)> value = [](int x, int y, int s) {
    return x + 10 * y + 100 * s;
  };
};

inline pnt makeHeader(const SeriesSpec& spec) {
  pnt h = pnt::make(tNameSpace);
  h.add("eventType", steps::EVENT_HEAD);
  h.add("dataType", steps::HEADER_DATA_TYPE);
  h.add("dataX", spec.width);
  h.add("dataY", spec.height);
  h.add("filename", "/synthetic");
  pnt bp = pnt::make(tNameSpace);
  bp.add("rfov_mm", spec.rfov);
  bp.add("imageThick", spec.thick);
  bp.add("pixelSpacing_mm", spec.rfov / float(spec.width));
  const std::pair<const char*, float> positions[] = {
      {"ImagePositionX", spec.posX}, {"ImagePositionY", spec.posY}, {"ImagePositionZ", spec.posZ}};
  for (const auto& [key, v] : positions)
    if (v == v)
      bp.add(key, v);
  h.add("bp", bp.rNs());
  pnt root = pnt::make(tNameSpace);
  root.add("scanned", "/synthetic");
  h.add("root", root.rNs());
  cNameSpaceArray list;
  pnt series = list.pushNew();
  series.add("SeriesNumber", 1);
  series.add("images", spec.count);
  h.add("seriesArrayHeader", list);
  if (spec.entries)
    h.add("entries", spec.entries);
  return h;
}

inline pnt makeImage(const SeriesSpec& spec, int s) {
  pnt image = pnt::make(tNameSpace);
  image.add("eventType", steps::EVENT_DATA);
  image.add("fullpath", "/synthetic/" + std::to_string(s));
  cArray data(tUshort, spec.width, spec.height, 1);
  unsigned short* p = data.ptr<unsigned short>();
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x)
      p[y * spec.width + x] = uint16_t(spec.value(x, y, s) + 32768);
  image.add("data", std::move(data));
  image.add("vmin", 0.0);
  image.add("vmax", 1.0);
  return image;
}

inline pnt makeEnd() {
  pnt e = pnt::make(tNameSpace);
  e.add("eventType", steps::EVENT_END);
  return e;
}

// Every record of the series, header first, end record last.
inline std::vector<pnt> seriesRecords(const SeriesSpec& spec) {
  std::vector<pnt> records{makeHeader(spec)};
  for (int s = 0; s < spec.count; ++s)
    records.push_back(makeImage(spec, s));
  records.push_back(makeEnd());
  return records;
}

// Sends the records to the storage; returns the text thrown, or "" when none.
inline std::string feed(ImageStorage& storage, std::vector<pnt> records) {
  try {
    for (pnt& r : records)
      storage.event(r);
  } catch (const char* text) {
    return text;
  }
  return "";
}

// Captures std::cout and std::cerr for the lifetime of the object.
struct CapturedOutput {
  std::ostringstream out, err;
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  ~CapturedOutput() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
  }
};
