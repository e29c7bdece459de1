// Frame 0 of a data set's pixel data, for the pixel read and the image-size
// check: its words decoded through DCMTK, and the size in the header of its
// JPEG stream.
//
// A JPEG frame may lie in any number of fragments of any even length (2 bytes
// each is valid). DCMTK's JPEG decoder looks each fragment up from the head
// of the pixel sequence, which costs the square of their number, and looks
// for the stream's header in the first fragment alone. So a frame in more
// than one fragment is joined, once and in order, into the one fragment of a
// pixel sequence made for its decode: time linear in the fragments, and
// memory of the frame's bytes, which the file bounds. The size check reads
// the JPEG header across fragments the same way. A frame in one fragment,
// and data that is not JPEG, go to DCMTK as they stand.
//
// Frame 0's fragments: every fragment in an image of one frame (Number of
// Frames absent, or 1); in one of more frames, those that start before the
// second frame's offset in the Basic Offset Table, or, with no such table, up
// to the next fragment that starts a JPEG stream.
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <cstdint>

// The image size that a JPEG (ISO 10918) stream's start of frame gives.
struct JpegFrameSize {
  int rows = 0, columns = 0, components = 0;
};

// Reads the start of frame of the JPEG stream that begins `pixels`, the data
// set's pixel data, walking its marker segments across fragments; false when
// the data is not JPEG, or no JPEG stream with a start of frame before its
// first scan (then the decoder refuses it).
bool readJpegFrameSize(DcmDataset& dataset, DcmElement& pixels, JpegFrameSize& size);

// The fragments that make frame 0 of `pixels`, the data set's pixel data,
// counted from the first after the offset table, and their bytes; none when
// the data is not JPEG.
struct FrameFragments {
  uint64_t count = 0;
  uint64_t bytes = 0;
};
FrameFragments frameZeroFragments(DcmDataset& dataset, DcmElement& pixels);

// Decodes frame 0 of `pixels`, the data set's pixel data, into `buffer` of
// `bytes` bytes, as DcmElement::getUncompressedFrame does. Throws a text when
// frame 0 holds more bytes than a fragment can (4 GiB).
OFCondition decodeFrameZero(DcmDataset& dataset, DcmElement& pixels, void* buffer, Uint32 bytes);
