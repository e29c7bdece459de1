// ImageStorage: the loaded volume, the sink step at the end of the pipeline.
//
// It records one series (a header record, one image record per slice, an end
// record) from the DICOM reader or a volume cache file, derives the
// pixel-to-world matrix, the volume box and the current point, keeps the view
// settings and the GL objects of the volume views, and drives mesh extraction.
//
// Records are staged: a header starts a new pending series, images are
// appended to it, and only the end record commits it (header, images, size,
// matrix, box, point) in one step; the wavelet work planes are sized when the
// slice view first denoises. A read that fails anywhere
// before that leaves the previous volume exactly as it was, or none. Every
// record is validated before it is staged: a header needs dataX, dataY and a
// "bp" with a positive finite field of view, a non-zero finite slice step and
// finite positions and pixel spacing where it has them; an image needs "data"
// as a tUshort array of exactly dataX x dataY x 1; the end record is refused
// when the geometry the views take from the header and the image count (the
// matrix and its inverse, the box, the slice step) is not finite, as finite
// numbers can make it. Refusals throw texts that say what is wrong.
//
// The GL objects (the 3D volume texture, the four volume-view programs, the
// two slice-view programs, the slice texture) need a current GL context. They
// are made by the constructor when one is current, else at their first use, so
// that recording, geometry, cache files and mesh extraction also work without a
// window.
//
// Failures are thrown as const char* texts.
#pragma once

#include "gui_math.h"
#include "step_chain.h"
#include "volume_geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextureSet;
class gpuProgram;

class ImageStorage : public cChain {
public:
  ImageStorage();
  ~ImageStorage() override;
  ImageStorage(const ImageStorage&) = delete;
  ImageStorage& operator=(const ImageStorage&) = delete;

  void event(pnt& record) override;

  // True once an end record has committed a series.
  bool loaded() const { return !images.empty(); }
  int imageCount() const { return int(images.size()); }
  // The samples of slice s (width x height, row-major): pixel value + 32768.
  const uint16_t* sliceData(int s) const;

  volume::Vec3 getPoint() const { return point; }
  float getRadius() const { return sliceRadius; }
  bool isSliced() const { return sliced; }
  void slicedOn();
  void slicedOff() { sliced = false; }
  void setRadius(float r);
  // Moves the current point to a world position; the pixel and slice indexes
  // follow, clamped to the volume.
  void setPoint(const volume::Vec3& p);
  void moveSlice(int delta);
  // Picks the current pixel under window position (x, y) in the 2D view
  // (the square at the right of the window); false when outside it.
  bool pickPixel(float x, float y);
  void updatePoint();
  void calcRoiStats();

  // Reading (image_storage_read.cpp). dicomRead reads the series `entry` of
  // a DICOM directory; with outputPath it writes the volume cache file and
  // ends the process (status 0, or 1 with a message when the read or the
  // write fails). readCache loads a volume cache file. Both throw
  // "No images Error" (after "Image Read Error" on standard error) when no
  // series was committed, keeping the previous volume.
  void dicomRead(const char* path, const char* outputPath, int reuse);
  void readCache(const char* path);
  // Why the last readCache committed no series: the text that ended its
  // replay, "read error" when the file ended early or could not be read.
  // Empty after a readCache that committed one.
  const std::string& cacheFailure() const { return cacheFailure_; }
  // Writes the loaded series as a volume cache file (header without
  // "entries", the images, the end record); throws "write error" when the file
  // cannot be written completely, and then removes what was written.
  void writeCache(const char* path);

  // Volume views (image_storage_views.cpp). Both do nothing without a loaded
  // series or without the GPU context; a mode outside 0..4 draws with the
  // last chosen program, or with the slice program when none was chosen yet.
  void uploadSlab();
  void drawVolume(const float matt[16], unsigned mode);
  // The window/level uniforms of every view: "scale" = 65535 / window (65535
  // for window 0) and "level" = level / 65535 + 0.5, for texels holding
  // (pixel value + 32768) / 65535.
  float scaleUniform() const;
  float levelUniform() const;

  // Slice view (image_storage_slice.cpp): the current slice as a square at the
  // right edge of the window, as tall as it, with window and level, denoised
  // by the wavelet (denoiseWLT) or the KNN program (denoiseKNN), and the
  // markers that lie on the slice over it. Does nothing when viewImage is off,
  // the view has no size, nothing is loaded or there is no GPU context. On
  // return the matrix mode is GL_PROJECTION with the caller's projection, the
  // model-view matrix is the identity and the viewport is the view square;
  // texturing, the program and the other state are as the caller had them.
  void drawSlice2D(const std::vector<gui::vec3>& markers);
  // The samples the slice view uploads: the current slice, or with denoiseWLT
  // and wltLevels > 0 its wavelet-denoised copy in denoisedSlice. Null when
  // nothing is loaded or `slice` lies outside the series.
  const uint16_t* sliceViewSamples();

  // Mesh extraction (image_storage_march.cpp): replays the stored series into
  // a marching-cubes step and leaves the mesh in Result. Returns false (Result
  // emptied, the reason on standard error) when the replay failed, whatever it
  // threw (on this thread or in a job of the step) but a reduction factor.
  bool March(int zReduction);

  // The slab of the 3D texture around `slice`: first slice index (may be -1)
  // and number of layers, at most maxDepth.
  struct SlabRange {
    int first;
    int depth;
  };
  SlabRange slabRange(int maxDepth) const;
  // The mapping from a world offset around the point to slab texture
  // coordinates (column-major).
  volume::Mat4 objectToTexture() const;

  pnt Result;     // end-record copy for the marching-cubes step, then the mesh
  pnt seriesInfo; // "seriesArrayHeader" of the last header that had "entries"
  std::vector<pnt> images;
  volume::Vec3 center{0, 0, 0};
  volume::Vec3 extent{0, 0, 0};
  volume::Vec3 point{0, 0, 0};
  int32_t slice = 0;
  int32_t pixelX = 0;
  int32_t pixelY = 0;
  volume::Mat4 pixelToWorld = volume::identity();
  int32_t entry = 1;
  int32_t entries = 0;
  bool reject = false;
  bool mergeacc = false;
  bool log = false;
  bool sliced = false;
  bool showNoise = false;
  bool denoiseWLT = false;
  float wltNoise = 130.0f;
  float wltLow = 0.0f;
  int32_t wltLevels = 3;
  std::vector<uint16_t> denoisedSlice;
  std::vector<float> wltBuffers[3];
  int32_t width = 0;
  int32_t height = 0;
  int32_t slabDepth = 1;
  int32_t slabFirst = 0;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  float roiMean = 0.0f;
  float roiStdDev = 0.0f;
  pnt header;
  pnt endEvent;
  int32_t window = 1000;
  int32_t level = -450;
  int32_t marchHalfRange = 1;
  bool viewImage = true;
  bool denoiseKNN = false;
  float knnNoise = 1.0f / 2059.0f;
  int32_t knnKernel = 3;
  float knnWeightThreshold = 0.245f;
  float knnLerpThreshold = 0.761f;
  float sliceRadius = 10.0f;
  float sliceBlend = 0.0f;
  std::unique_ptr<TextureSet> sliceTexture; // made at commit when a GL context is current

  // The process-wide GL objects of the views, made once.
  static unsigned volumeTexture;
  static gpuProgram* minipProgram;
  static gpuProgram* mipProgram;
  static gpuProgram* isoCountProgram;
  static gpuProgram* sliceProgram;
  static gpuProgram* currentVolumeProgram;
  static gpuProgram* view2DProgram;
  static gpuProgram* knnProgram;
  // Makes them when they do not exist yet; needs a current GL context.
  static void createSharedGpuObjects();
  static bool glContextCurrent();

private:
  // The series being received; committed by the end record.
  struct Pending {
    pnt header;
    std::vector<pnt> images;
    int width = 0;
    int height = 0;
  };

  void onHeader(pnt& record);
  void onData(pnt& record);
  void onEnd(pnt& record);
  void commit(Pending& series, pnt& endRecord, const volume::Mat4& matrix, const volume::Box& box);
  // A new slice texture of w x h, or null when no GL context is current.
  static std::unique_ptr<TextureSet> makeSliceTexture(int w, int h);
  // Ends a read: true when it committed a series; otherwise prints "Image
  // Read Error" and throws "No images Error". Drops what is still pending.
  void finishRead(uint64_t commitsBefore);
  // Sends the read request for `path` to a new DICOM reader step whose next
  // step is `sink`, or this storage when it is null.
  void readDirectory(const char* path, int reuse, cChain* sink);
  // The range of slices mesh extraction replays.
  void marchRange(int& start, int& end) const;
  static gpuProgram* compileProgram(const char* vertex, const char* fragment);
  static void createSliceViewPrograms();
  // The markers of the current slice over the view, in image pixel units.
  void drawSliceMarkers(const std::vector<gui::vec3>& markers) const;

  Pending pending;
  // False during a conversion, which stages its images without their
  // samples: each image is in the file once written, and the process ends
  // after the read, so such a volume is never shown or marched.
  bool keepSamples = true;
  uint64_t commits = 0; // end records committed so far
  std::string cacheFailure_;
};
