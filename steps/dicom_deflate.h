// The data set of a file in the Deflated Explicit VR Little Endian transfer
// syntax, inflated with zlib into an anonymous memory file that DCMTK then
// reads like any file on disk (dicom_load.h). DCMTK would inflate it itself,
// but it cannot check an element's length against what is left of a
// compressed stream (one damaged length makes it allocate up to 4 GiB), nor
// stop a small file that inflates without end.
//
// The inflate goes only as far as the reader needs, and the header walk
// (dicom_header_walk.h) of the bytes inflated so far says how far that is.
// The elements before the data set's Pixel Data may take kMaxInflatedHeader
// bytes. Once the walk meets the pixel data, an image the pixel read would
// refuse (image_header.h: not monochrome, more samples, other bits, larger
// than kMaxImageSide on a side) is refused before any of its pixels is
// inflated, and so is pixel data longer than its Number of Frames (1 when
// absent) and kInflatedMargin more. Then the inflate stops at the end of frame
// 0, the one frame the reader reads (Rows x Columns 16-bit words), or for the
// header alone (the scan of a folder) where the pixel data starts; the memory
// file holds the rest of the pixel data's length as a hole, so that DCMTK
// reads the data set whole without more frames costing anything. Nothing
// after the pixel data is inflated. Encapsulated pixel data (no image the
// reader decodes, in this syntax) is inflated whole, within one frame and the
// margin.
#pragma once

#include "dicom_header_walk.h"
#include "regular_file.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr uint64_t kMaxInflatedHeader = uint64_t{16} << 20;
constexpr uint64_t kInflatedMargin = uint64_t{64} << 10;

struct InflatedDataSet {
  std::shared_ptr<const RegularFile> file; // the memory file; null when refused
  std::string failure;                     // why it was refused
  DataSetWalk walk;                        // of the inflated bytes
};

// Inflates the data set that starts at `offset` of `source`; frame 0 of its
// pixel data too when `withPixels`.
InflatedDataSet inflateDataSet(const RegularFile& source, uint64_t offset, bool withPixels);

// What one inflate cost, for the tests: the bytes the inflaters produced and
// the memory its memory file holds (or held when it was refused).
struct InflateCost {
  uint64_t produced = 0;
  uint64_t held = 0;
};
using InflateObserver = void (*)(const InflateCost&);
// Calls `observer` (null: none) at the end of every inflate, on its thread.
void observeInflates(InflateObserver observer);
