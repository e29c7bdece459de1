// The data set of a file in the Deflated Explicit VR Little Endian transfer
// syntax, inflated into an anonymous memory file that DCMTK then reads like
// any file on disk (dicom_load.h). DCMTK would inflate it itself, but it
// cannot check an element's length against what is left of a compressed
// stream (one damaged length makes it allocate up to 4 GiB), nor stop a small
// file that inflates without end.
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
// after the pixel data is kept. Encapsulated pixel data (no image the reader
// decodes, in this syntax) is inflated whole, within one frame and the margin.
//
// The pixel read, whose bound is known once the walk has met the pixel data,
// inflates the whole stream at once with libdeflate (twice as fast as zlib)
// into memory of its own when it fits the end of the pixel data and the
// margin (bytes after the pixel data within it are dropped): DCMTK reads the
// elements before the pixel data from the memory file, frame 0 goes to the
// pixel read as it is (InflatedFrame), without the memory file's pages and
// copies (writing it there and reading it back cost as much as the inflate).
// Otherwise (more frames, more bytes after the pixel data, a damaged stream)
// and for the header alone the inflate streams with zlib, which stops where
// it must and says where a stream is damaged. What the inflates on a thread
// use (zlib's state and chunks, libdeflate's decompressor, blocks of
// memory) is kept for the next one there.
#pragma once

#include "dicom_header_walk.h"
#include "regular_file.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr uint64_t kMaxInflatedHeader = uint64_t{16} << 20;
constexpr uint64_t kInflatedMargin = uint64_t{64} << 10;

// A block of memory for inflated bytes that, when it goes, is kept for the
// next inflate on the thread where it goes (two blocks of up to
// kKeptInflateBlock bytes per thread; larger ones are freed). The worker
// threads read image after image, and memory freed and taken again at that
// pace makes the allocator hand its pages back to the system and map them
// again: each such change of the address space interrupts every core the
// process runs on, which took as long as the inflate itself.
constexpr size_t kKeptInflateBlock = size_t{1} << 20;

class InflateBlock {
public:
  InflateBlock() = default;
  explicit InflateBlock(size_t bytes); // a kept block of at least `bytes`, or a new one
  ~InflateBlock();
  InflateBlock(InflateBlock&& other) noexcept;
  InflateBlock& operator=(InflateBlock&& other) noexcept;

  unsigned char* data() const { return bytes_.get(); }
  explicit operator bool() const { return bool(bytes_); }

private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t size_ = 0;
};

// Frame 0 of a data set's native pixel data, inflated with the rest of the
// stream into memory of its own, where the memory file holds a hole.
struct InflatedFrame {
  InflateBlock dataSet; // as inflated; empty when none
  size_t offset = 0;    // where the frame starts in it
  size_t size = 0;      // the bytes of the frame there: Rows x Columns x 2, or fewer
  const unsigned char* data() const { return dataSet.data() + offset; }
};

struct InflatedDataSet {
  std::shared_ptr<const RegularFile> file; // the memory file; null when refused
  std::string failure;                     // why it was refused
  DataSetWalk walk;                        // of the inflated bytes
  InflatedFrame frame;                     // when the pixels were inflated at once
};

// Inflates the data set that starts at `offset` of `source`; frame 0 of its
// pixel data too when `withPixels`.
InflatedDataSet inflateDataSet(const RegularFile& source, uint64_t offset, bool withPixels);

// What one inflate cost, for the tests: the bytes the inflaters produced,
// the memory it holds (or held when it was refused): its memory file's and
// that of an inflated frame, and whether libdeflate inflated it at once.
struct InflateCost {
  uint64_t produced = 0;
  uint64_t held = 0;
  bool atOnce = false;
};
using InflateObserver = void (*)(const InflateCost&);
// Calls `observer` (null: none) at the end of every inflate, on its thread.
void observeInflates(InflateObserver observer);
