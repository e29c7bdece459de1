// What the DICOM benchmarks share: a scratch folder that removes itself, and
// the CT-like synthetic series they write into it (square slices of 0.7 mm,
// 0.625 mm apart, stored value = HU + 1024), of the phantom's values or
// given ones, uncompressed, JPEG lossless or deflated.
#pragma once

#include "synthetic_series.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

// A fresh folder under the temporary directory, removed on every way out.
class ScratchDir {
public:
  explicit ScratchDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path path;
};

enum class Encoding { Uncompressed, JpegLossless, Deflated };

// Writes side^2 x slices into `dir` (created when missing) and returns it;
// the stored values are the phantom's, or those of `stored`.
inline std::string writeBenchmarkSeries(const std::filesystem::path& dir, int side, int slices,
                                        Encoding encoding,
                                        std::function<int(int x, int y, int slice)> stored = {}) {
  SyntheticSeries series;
  series.stored = std::move(stored);
  series.width = series.height = side;
  series.slices = slices;
  series.pixelSpacing = 0.7f;
  series.sliceStep = 0.625f;
  series.rescaleIntercept = -1024;
  series.jpegLossless = encoding == Encoding::JpegLossless;
  series.deflated = encoding == Encoding::Deflated;
  std::filesystem::create_directories(dir);
  writeSeries(series, dir.string());
  return dir.string();
}
