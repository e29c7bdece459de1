// The data set of a file in the Deflated Explicit VR Little Endian transfer
// syntax, inflated with zlib into an anonymous memory file that DCMTK then
// reads like any file on disk (dicom_load.h). DCMTK would inflate it itself,
// but it cannot check an element's length against what is left of a
// compressed stream (one damaged length makes it allocate up to 4 GiB), nor
// stop a small file that inflates without end.
//
// The inflate goes only as far as the reader needs, and the header walk
// (dicom_header_walk.h) of the bytes inflated so far says how far that is.
// Until the walk meets the data set's Pixel Data, the elements before it may
// take kMaxInflatedHeader bytes. Then an image larger than the reader reads
// (kMaxImageSide on a side) is refused before anything more is inflated, and
// the rest may hold the one frame the reader reads (Rows x Columns x Samples
// per Pixel x Bits Allocated) and kInflatedMargin more; nothing after the
// pixel data is inflated. For the header alone (the scan of a folder) the
// inflate stops where the pixel data starts, and the memory file holds the
// pixel data's length as a hole, so that DCMTK reads the data set whole
// without the pixels costing anything.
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

// Inflates the data set that starts at `offset` of `source`; its pixel data
// too when `withPixels`.
InflatedDataSet inflateDataSet(const RegularFile& source, uint64_t offset, bool withPixels);
