// A folder of good slices with hostile files among them (hostile_dicom.h), as
// the conversion tests and the conversion benchmark read it.
#pragma once

#include "hostile_dicom.h"
#include "synthetic_series.h"
#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// `good` slices of a 256 x 256 series (JPEG lossless for ManyFragments) in
// `folder`, and in place of each of the next `hostileCopies` a hostile file of
// `kind` made from the slice it replaces; returns the hostile files' paths.
inline std::vector<std::string> writeHostileFolder(const std::string& folder, hostile::Kind kind,
                                                   int good, int hostileCopies) {
  std::filesystem::create_directories(folder);
  SyntheticSeries series;
  series.width = series.height = 256;
  series.slices = good + hostileCopies;
  series.jpegLossless = kind == hostile::Kind::ManyFragments;
  const std::vector<std::string> paths = writeSeries(series, folder);
  std::vector<std::string> hostiles(paths.begin() + good, paths.end());
  for (const std::string& path : hostiles) {
    const std::string bytes = hostile::make(kind, fileBytes(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  return hostiles;
}
