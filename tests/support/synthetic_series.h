// Writes synthetic DICOM series with DCMTK for the reader's tests and
// benchmark: a CT-like series of unsigned 16-bit slices holding a sphere
// phantom (or values of the caller's), stored uncompressed, deflated, JPEG
// lossless (process 14, selection value 1) or JPEG extended (process 4,
// lossy), with the geometry and numbers chosen by the caller.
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
  bool jpegExtended = false; // lossy, quality 90 (not with jpegLossless)
  bool deflated = false;     // Deflated Explicit VR Little Endian (not with JPEG)
  // Written only when either differs from slope 1, intercept 0 (as "%g").
  double rescaleSlope = 1;
  double rescaleIntercept = 0;
  std::string photometric = "MONOCHROME2";
  bool signedPixels = false; // PixelRepresentation 1: stored values are two's complement
  // The stored value of pixel (x, y) of slice `slice`; empty: the phantom's.
  std::function<int(int x, int y, int slice)> stored;
  // A private element (0009,10xx), xx the slice's index (below 256), whose
  // value is 3 bytes long: DCMTK warns that its length is odd when it reads
  // the file, with the element's tag.
  bool oddLengthPrivateElement = false;
};

// The image sizes that test the largest side the reader reads (8192): at it,
// either way round, and one pixel past it on either side.
struct SideCase {
  int columns, rows;
  bool read;
  std::string size() const { return std::to_string(columns) + " x " + std::to_string(rows); }
};
constexpr SideCase kSidesAtAndPastTheBound[] = {
    {8192, 256, true}, {256, 8192, true}, {8193, 256, false}, {256, 8193, false}};

// The stored value of pixel (x, y) of slice `slice`: a bright sphere in a
// textured background, below 2^bitsStored (for signed pixels, a background
// below zero: the value minus 2^(bitsStored - 1)).
int phantomValue(const SyntheticSeries& series, int x, int y, int slice);

// Writes slice `slice` of the series to `path`; throws a text on failure.
void writeSlice(const SyntheticSeries& series, int slice, const std::string& path);

// Writes every slice as <dir>/<prefix><instance>.dcm and returns the paths.
std::vector<std::string> writeSeries(const SyntheticSeries& series, const std::string& dir,
                                     const std::string& prefix = "IM");

class DcmDataset;

// Loads the file, lets `change` change its data set and writes it back in its
// own transfer syntax; throws a text on failure.
void rewriteSlice(const std::string& path, const std::function<void(DcmDataset&)>& change);

// The compressed bytes of frame 0 of a JPEG slice (its first fragment), and
// the slice rewritten with other bytes there; both throw a text on failure.
std::string jpegStream(const std::string& path);
void replaceJpegStream(const std::string& path, const std::string& stream);
// The slice's pixel data rewritten as `fragments` (one of odd length padded
// with a zero byte) after a Basic Offset Table of `offsets` (none: an empty
// table); throws a text on failure.
void replaceJpegFragments(const std::string& path, const std::vector<std::string>& fragments,
                          const std::vector<uint32_t>& offsets = {});
// `stream` cut into fragments of `bytes` bytes each, the last one shorter.
std::vector<std::string> fragmentsOf(const std::string& stream, size_t bytes);
