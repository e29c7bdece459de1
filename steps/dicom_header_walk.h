// A cheap walk over the encoded bytes of a DICOM data set, made before DCMTK
// parses them: what the parse may cost is bounded here, since DCMTK builds an
// object for every element, item and fragment it meets (some hundred bytes
// of memory for eight bytes of file) and descends into nested sequences by
// recursion (thousands of levels overflow a thread's stack).
//
// The walk reads element headers only and skips values, as the parse will:
// it descends into sequences (an SQ value, a value of undefined length, and a
// value of defined length that begins with an item, which DCMTK may read as a
// sequence too: an implicit VR sequence, a UN value whose real VR is SQ) and
// into the fragments of encapsulated pixel data. It counts the elements and
// items at every depth, the fragments and the depth of nested sequences, and
// refuses a data set past a bound; no real slice comes near one.
//
// Nothing after the Pixel Data of the data set itself is needed: the walk
// ends there and tells where, so that the parse can stop there as well (bytes
// after the pixel data, such as megabytes of zeros, would each eight make an
// empty element). Where the bytes stop making sense the walk stops following
// them and leaves the verdict to the parse, within a budget of reads taken
// from the walk's count (dicom_stream.h).
#pragma once

#include "image_header.h"

#include <cstdint>
#include <string>

constexpr uint32_t kMaxHeaderElements = 100000;
constexpr uint32_t kMaxPixelFragments = 10000;
constexpr int kMaxSequenceDepth = 32;

// How the elements of a data set are encoded.
struct DataSetSyntax {
  bool explicitVr = true;
  bool bigEndian = false;
};

// The attributes of the data set itself (not of nested items) that describe
// its image, as DCMTK reads them: the first of two, a US value's first.
struct WalkedImage : ImageHeader {
  uint32_t frames = 0; // Number of Frames, at least 1; 0 when absent
};

struct DataSetWalk {
  enum Outcome {
    Complete,  // the data set ends at `end`
    NeedsMore, // the bytes walked so far end inside the data set
    Refused,   // past a bound: `refusal` says which
  };
  Outcome outcome = NeedsMore;
  std::string refusal;
  // With Complete: where the parse may stop, after the data set's Pixel Data
  // when it has one, else at the end of the bytes.
  uint64_t end = 0;
  uint32_t elements = 0;  // elements and items, at every depth
  uint32_t fragments = 0; // of encapsulated pixel data
  // A Directory Record Sequence (0004,1220) at any depth: the records of a
  // DICOMDIR, which hold no image (and which DCMTK reads with code that can
  // throw on damaged values).
  bool directoryRecords = false;
  WalkedImage image; // as far as the walk got
  // The Pixel Data element of the data set itself, once its header was met.
  bool pixelDataFound = false;
  bool encapsulated = false;   // its length is undefined: fragments follow
  uint64_t pixelDataStart = 0; // where its element begins
  uint64_t pixelValueStart = 0;
  uint64_t pixelValueEnd = 0; // native pixel data only
};

// Walks the data set that starts at `start` of the file `fd`, whose bytes are
// there up to `available`; `moreToCome` when more bytes may follow (a stream
// being inflated): then a walk that runs out of bytes needs more, else the
// data set ends there.
DataSetWalk walkDataSet(int fd, uint64_t start, uint64_t available, bool moreToCome,
                        DataSetSyntax syntax);
