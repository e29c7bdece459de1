// ImageStorage: recording of a series (staged, committed by the end record)
// and the volume geometry: matrix, box, current point, region statistics.
#include "image_storage.h"

#include "image_limits.h"
#include "slice_spacing.h"
#include "texture.h"
#include "trace.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Bound of the unclamped pixel indexes of pickPixel, far from int overflow.
constexpr int kIndexBound = 1 << 30;

// Why a record is refused; a cache file that fails names one of them.
const char* const kSizeError = "image size in the header is out of range";
const char* const kFieldOfViewError = "field of view in the header is not a positive number";
const char* const kStepError = "slice step in the header is zero or not a finite number";
const char* const kPositionError = "slice position in the header is not a finite number";
const char* const kSpacingError = "pixel spacing in the header is not a finite number";
const char* const kGeometryError = "volume size or position from the header is not a finite number";
const char* const kOrphanImageError = "image record before its header";
const char* const kDataError = "image data is not dataX x dataY 16-bit samples";

// A float key of "bp" that is present must be finite.
bool finiteIfPresent(const pnt& bp, const char* key) {
  return !bp.exists(key) || std::isfinite(bp[key].rFloat());
}

// The pixel-to-world matrix of a validated header: pixel size rfov/width,
// slice step imageThick, origin from the positions read Z, X, Y in this order
// up to the first one missing.
volume::Mat4 matrixOf(const pnt& header, int width) {
  const pnt& bp = header["bp"];
  const float rfov = bp["rfov_mm"].rFloat();
  float origin[3] = {-rfov / 2, -rfov / 2, 0.0f};
  const char* const keys[3] = {"ImagePositionZ", "ImagePositionX", "ImagePositionY"};
  const int axes[3] = {2, 0, 1};
  for (int i = 0; i < 3 && bp.exists(keys[i]); ++i)
    origin[axes[i]] = bp[keys[i]].rFloat();

  volume::Mat4 m = volume::identity();
  m[0] = m[5] = rfov / float(width);
  m[10] = bp["imageThick"].rFloat();
  m[12] = origin[0];
  m[13] = origin[1];
  m[14] = origin[2];
  return m;
}

// Whether the views can place a w x h x n volume of pixel-to-world matrix m
// and voxel box `box`: m, its inverse (which must exist), the box, the slice
// step and the corners of the volume grown by one slice on every side (as far
// as a slab reaches) all finite. Finite numbers in a header can still
// overflow there: a position of 3e38 puts the centre at infinity.
bool finiteGeometry(const volume::Mat4& m, const volume::Box& box, int w, int h, int n) {
  const volume::Mat4 inv = volume::inverse(m);
  return volume::allFinite(m) && volume::allFinite(inv) && inv != volume::Mat4{} &&
         volume::allFinite(box.center) && volume::allFinite(box.extent) &&
         std::isfinite(volume::indexStep(m, 2)) &&
         volume::allFinite(volume::transformPoint(m, -1.0f, -1.0f, -1.0f)) &&
         volume::allFinite(volume::transformPoint(m, w + 1.0f, h + 1.0f, n + 1.0f));
}

} // namespace

ImageStorage::ImageStorage() {
  Result.reset(tNameSpace);
  seriesInfo.reset(tNameSpace);
  header.reset(tNameSpace);
  endEvent.reset(tNameSpace);
  if (glContextCurrent())
    createSharedGpuObjects();
}

ImageStorage::~ImageStorage() = default;

const uint16_t* ImageStorage::sliceData(int s) const {
  return images[size_t(s)]["data"].rCa().ptr<unsigned short>();
}

void ImageStorage::event(pnt& record) {
  switch (record["eventType"].rInt()) {
  case steps::EVENT_HEAD:
    onHeader(record);
    break;
  case steps::EVENT_DATA:
    try {
      onData(record);
    } catch (...) {
      // A producer that carries on after a refused image must not get the
      // rest committed as if it were the whole series.
      pending = Pending{};
      throw;
    }
    break;
  case steps::EVENT_END:
    onEnd(record);
    break;
  default:
    break;
  }
}

void ImageStorage::onHeader(pnt& record) {
  pending = Pending{};
  const int w = record["dataX"].rInt();
  const int h = record["dataY"].rInt();
  const pnt& bp = record["bp"];
  const float rfov = bp["rfov_mm"].rFloat();
  const float thick = bp["imageThick"].rFloat();
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
    throw kSizeError;
  if (!std::isfinite(rfov) || rfov <= 0)
    throw kFieldOfViewError;
  if (!std::isfinite(thick) || thick == 0)
    throw kStepError;
  for (const char* key : {"ImagePositionX", "ImagePositionY", "ImagePositionZ"})
    if (!finiteIfPresent(bp, key))
      throw kPositionError;
  if (!finiteIfPresent(bp, "pixelSpacing_mm"))
    throw kSpacingError;
  pending.header = record;
  pending.width = w;
  pending.height = h;
}

void ImageStorage::onData(pnt& record) {
  if (pending.header.empty())
    throw kOrphanImageError;
  const cArray& data = record["data"].rCa();
  if (data.elemTag != tUshort || data.nx != pending.width || data.ny != pending.height ||
      data.nz != 1 || !data.data)
    throw kDataError;
  if (keepSamples) {
    pending.images.push_back(record);
  } else {
    pnt staged = pnt::from(record.rNs()); // the record itself goes on whole
    staged.erase("data");
    pending.images.push_back(staged);
  }
  if (pending.images.size() % 5 == 0)
    std::cout << "I" << std::flush;
}

void ImageStorage::onEnd(pnt& record) {
  if (pending.images.empty()) {
    std::cerr << "Image Read Error";
    throw "No images Error";
  }
  const int n = int(pending.images.size());
  const volume::Mat4 matrix = matrixOf(pending.header, pending.width);
  const volume::Box box = volume::voxelBox(matrix, pending.width, pending.height, n);
  if (!finiteGeometry(matrix, box, pending.width, pending.height, n))
    throw kGeometryError;
  std::cout << "\nread " << pending.images.size() << " images OK\n" << std::flush;
  const std::string spacing = unevenSpacingWarning(pending.images);
  commit(pending, record, matrix, box);
  if (!spacing.empty())
    std::cerr << spacing << "\n" << std::flush;
}

void ImageStorage::commit(Pending& series, pnt& endRecord, const volume::Mat4& matrix,
                          const volume::Box& box) {
  // Everything that can throw comes first, so that a failure changes nothing.
  const pnt& head = series.header;
  const bool hasEntries = head.exists("entries");
  int newEntries = entries;
  pnt newInfo = seriesInfo;
  if (hasEntries) {
    newEntries = head["entries"].rInt();
    newInfo = pnt::make(tNameSpace);
    newInfo.add("seriesArrayHeader", head["seriesArrayHeader"].rNsa());
  }
  std::unique_ptr<TextureSet> texture = makeSliceTexture(series.width, series.height);

  // The commit itself cannot fail.
  header = head;
  images.swap(series.images);
  width = series.width;
  height = series.height;
  series = Pending{};
  sliceTexture.swap(texture);
  // The wavelet work planes are sized by the slice view when it first
  // denoises: a conversion, or a view that never denoises, needs no memory
  // for them.
  for (std::vector<float>& plane : wltBuffers)
    std::vector<float>().swap(plane);
  std::vector<uint16_t>().swap(denoisedSlice);
  endEvent = endRecord;
  if (hasEntries) {
    entries = newEntries;
    seriesInfo = newInfo;
    TRACE_AS(entries, "temp[\"entries\"].rInt()");
  }
  marchHalfRange = imageCount() / 2;
  pixelToWorld = matrix;
  center = box.center;
  extent = box.extent;
  ++commits;
  if (keepSamples)
    setPoint(center); // with the region statistics, which read the samples
  else
    point = center;
}

void ImageStorage::finishRead(uint64_t commitsBefore) {
  pending = Pending{};
  if (commits == commitsBefore) {
    std::cerr << "Image Read Error";
    throw "No images Error";
  }
}

void ImageStorage::slicedOn() {
  uploadSlab();
  sliced = true;
}

void ImageStorage::setRadius(float r) {
  sliceRadius = r;
  if (sliced)
    uploadSlab();
}

void ImageStorage::setPoint(const volume::Vec3& p) {
  point = p;
  if (!loaded())
    return;
  const volume::Mat4 inv = volume::inverse(pixelToWorld);
  const volume::Vec3 index = volume::transformPoint(inv, p);
  pixelX = volume::truncClamped(index[0], 0, width - 1);
  pixelY = volume::truncClamped(index[1], 0, height - 1);
  slice = volume::truncClamped(index[2], 0, imageCount() - 1);
  if (sliced)
    uploadSlab();
  calcRoiStats();
}

void ImageStorage::updatePoint() {
  point = volume::transformPoint(pixelToWorld, pixelX + 0.5f, pixelY + 0.5f, slice + 0.5f);
  if (sliced)
    uploadSlab();
}

void ImageStorage::moveSlice(int delta) {
  if (!loaded())
    return;
  const long long moved = (long long)slice + delta;
  slice = int(moved < 0 ? 0 : moved > imageCount() - 1 ? imageCount() - 1 : moved);
  updatePoint();
}

bool ImageStorage::pickPixel(float x, float y) {
  if (viewHeight == 0 || !loaded())
    return false;
  const float d = x - float(viewWidth - viewHeight);
  if (d < 0)
    return false;
  const float f = float(height) / float(viewHeight);
  pixelX = volume::truncClamped(d * f, -kIndexBound, kIndexBound);
  pixelY = volume::truncClamped(f * y, -kIndexBound, kIndexBound);
  updatePoint();
  calcRoiStats();
  return true;
}

void ImageStorage::calcRoiStats() {
  if (!loaded())
    return;
  const volume::Mat4 inv = volume::inverse(pixelToWorld);
  const float r = std::fabs(inv[0] * sliceRadius);
  const uint16_t* samples = sliceData(slice);
  const int y0 = std::max(0, volume::truncClamped(pixelY - r, -kIndexBound, kIndexBound));
  const int y1 = std::min(height, volume::truncClamped(pixelY + r, -kIndexBound, kIndexBound));

  // Visits every pixel of the disc, in the same order for both passes.
  auto forDisc = [&](auto&& visit) {
    for (int y = y0; y < y1; ++y) {
      const float dy = float(y - pixelY);
      const float h2 = r * r - dy * dy;
      if (h2 < 0)
        continue;
      const float h = std::sqrt(h2);
      const int x0 = std::max(0, volume::truncClamped(pixelX - h, -kIndexBound, kIndexBound));
      const int x1 = std::min(width, volume::truncClamped(h + pixelX, -kIndexBound, kIndexBound));
      for (int x = x0; x < x1; ++x)
        visit(double(samples[size_t(y) * size_t(width) + size_t(x)]) - 32768.0);
    }
  };

  double sum = 0;
  long long count = 0;
  forDisc([&](double v) {
    sum += v;
    ++count;
  });
  if (count == 0)
    return;
  const float mean = float(sum / double(count));
  double squares = 0;
  forDisc([&](double v) { squares += (v - mean) * (v - mean); });
  roiMean = mean;
  roiStdDev = float(std::sqrt(squares / double(count)));
}

ImageStorage::SlabRange ImageStorage::slabRange(int maxDepth) const {
  const float step = volume::indexStep(pixelToWorld, 2);
  const int n = imageCount();
  const int v = volume::truncClamped(sliceRadius / step + 0.5f, 0, n + 2);
  const int first = std::clamp(slice - v, -1, n + 1);
  const int last = std::clamp(slice + v, -1, n + 1);
  SlabRange range{first, last - first == 0 ? 1 : last - first};
  if (range.depth > maxDepth) { // keep the current slice in the middle of what fits
    range.first = std::max(-1, slice - maxDepth / 2);
    range.depth = maxDepth;
  }
  return range;
}

volume::Mat4 ImageStorage::objectToTexture() const {
  const volume::Vec3 p0 = volume::transformPoint(pixelToWorld, 0.0f, 0.0f, float(slabFirst));
  const volume::Vec3 p1 = volume::transformPoint(pixelToWorld, float(width), float(height),
                                                 float(slabFirst + slabDepth));
  volume::Mat4 m = volume::identity();
  for (int i = 0; i < 3; ++i) {
    const float scale = 1.0f / (p1[i] - p0[i]);
    m[5 * i] = scale;
    m[12 + i] = scale * (point[i] - p0[i]);
  }
  return m;
}
