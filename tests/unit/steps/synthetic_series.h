// Writes synthetic DICOM series with DCMTK for the reader's tests and
// benchmark: a CT-like series of unsigned 16-bit slices holding a sphere
// phantom (or values of the caller's), stored uncompressed or JPEG lossless
// (process 14, selection value 1), with the geometry and numbers chosen by
// the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SyntheticSeries {
  int width = 32;
  int height = 32;
  int slices = 4;
  int bitsStored = 12;
  float pixelSpacing = 0.5f;  // between rows: PixelSpacing's first value
  float columnSpacing = 0.0f; // between columns: its second value; 0 for square pixels
  float origin[3] = {-8.0f, -8.0f, 10.0f};
  float sliceStep = 1.5f; // along z, per instance
  std::string orientation = "1\\0\\0\\0\\1\\0";
  int seriesNumber = 7;
  int acquisitionNumber = 1;
  int firstInstance = 1;
  bool jpegLossless = false;
  // Written only when either differs from slope 1, intercept 0 (as "%g").
  double rescaleSlope = 1;
  double rescaleIntercept = 0;
  std::string photometric = "MONOCHROME2";
  bool signedPixels = false; // PixelRepresentation 1: stored values are two's complement
  // The stored value of pixel (x, y) of slice `slice`; empty: the phantom's.
  std::function<int(int x, int y, int slice)> stored;
};

// The stored value of pixel (x, y) of slice `slice`: a bright sphere in a
// textured background, below 2^bitsStored (for signed pixels, a background
// below zero: the value minus 2^(bitsStored - 1)).
int phantomValue(const SyntheticSeries& series, int x, int y, int slice);

// Writes slice `slice` of the series to `path`; throws a text on failure.
void writeSlice(const SyntheticSeries& series, int slice, const std::string& path);

// Writes every slice as <dir>/<prefix><instance>.dcm and returns the paths.
std::vector<std::string> writeSeries(const SyntheticSeries& series, const std::string& dir,
                                     const std::string& prefix = "IM");
