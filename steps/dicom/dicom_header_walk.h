// A cheap walk over the encoded bytes of a DICOM data set or file meta group,
// made before DCMTK parses them: what the parse may cost is bounded here,
// since DCMTK builds an object for every element, item and fragment it meets
// (some hundred bytes of memory for eight bytes of file), descends into
// nested sequences by recursion (thousands of levels overflow a thread's
// stack) and walks lists of an item's elements for each element it inserts.
//
// The walk reads element headers only and skips values, as the parse will,
// and descends exactly where DCMTK 3.6.7 reads a value as a sequence or as
// fragments (DcmItem::newDicomElement): an SQ value; a UN value, or one of
// a VR DCMTK does not know, of undefined length (read as a sequence in
// implicit VR little endian); Pixel Data of undefined length; and, in
// implicit VR, a value whose VR in DCMTK's loaded dictionary is SQ (for a
// private element, looked up with its private creator). Other values of
// undefined length make DCMTK fail, and the walk leaves the verdict to it.
// (Those rules are dicom_vr_rules.h's; the walk reads the file through
// dicom_byte_window.h.)
//
// The bounds, each refused with its reason:
// - the elements, items and fragments together, at every depth: the objects
//   DCMTK builds, some hundred bytes each. A fair bound lets a large file
//   hold as many as its size calls for: headerObjectAllowance() of the bytes
//   the data set may occupy (at least kMinHeaderObjects, one per
//   kBytesPerHeaderObject bytes);
// - sequences nested more than kMaxSequenceDepth deep;
// - DCMTK inserts each element into its item's list, sorted by tag, walking
//   back from the end past every larger tag: an element after larger ones
//   costs a step for each, so the pairs of elements out of tag order in an
//   item (none in a valid file) cost the square of the disorder. At most
//   kMaxListSteps such pairs;
// - DCMTK looks up each private element's private creator in a list of the
//   item's creators, from its start, and in implicit VR searches the item
//   from its start for the element that decides the VR of some others (Pixel
//   Representation for Pixel Padding Value, ...): at most kMaxListSteps such
//   look-up steps. Each step of these lists is some nanoseconds: the bounds
//   keep a header's list work a small fraction of a second.
// And a directory record whose type DCMTK's check of it would throw on
// (DCMTK 3.6.7 throws out of its parse for some damaged values, leaving what
// it built unfreed) is refused.
//
// Nothing after the Pixel Data of the data set itself is needed: the walk
// ends there and tells where, so that the parse can stop there as well
// (bytes after the pixel data, such as megabytes of zeros, would each eight
// make an empty element). Where the bytes stop making sense the walk stops
// following them and leaves the verdict to the parse, within a budget of
// reads taken from the walk's count (dicom_stream.h).
#pragma once

#include "image_header.h"

#include <cstdint>
#include <string>

constexpr uint64_t kMinHeaderObjects = 131072;
constexpr uint64_t kBytesPerHeaderObject = 64;
constexpr int kMaxSequenceDepth = 32;
constexpr uint64_t kMaxListSteps = 10000000;

// The elements, items and fragments a data set that may occupy `bytes` bytes
// may hold: max(kMinHeaderObjects, bytes / kBytesPerHeaderObject). What DCMTK
// builds of them then costs at most about max(64 MiB, 8 x bytes).
uint64_t headerObjectAllowance(uint64_t bytes);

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
  uint64_t elements = 0;  // elements and items, at every depth
  uint64_t fragments = 0; // of encapsulated pixel data
  uint64_t objects() const { return elements + fragments; }
  uint64_t disorder = 0; // pairs of elements of an item out of tag order
  uint64_t lookups = 0;  // steps of DCMTK's look-ups of creators and VRs
  WalkedImage image;     // as far as the walk got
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
// data set ends there. At most `objectAllowance` elements, items and
// fragments, `objectsBefore` of them counted already (those of the file's
// meta group).
DataSetWalk walkDataSet(int fd, uint64_t start, uint64_t available, bool moreToCome,
                        DataSetSyntax syntax, uint64_t objectAllowance, uint64_t objectsBefore = 0);

// Walks the file meta group that starts at `start` of the file `fd` (after
// the preamble and prefix, if any), in the syntax DCMTK guesses for it, as far
// as DCMTK's read of it goes: the length its group length element gives, or,
// without one, as long as elements of group 0002 follow. Complete with `end`
// where DCMTK's read ends (`start`, and no element counted, when no element
// of group 0002 is there: no meta group); Refused past a bound, or for a
// sequence in it, which DCMTK would read by recursion (no element of the
// group is one).
DataSetWalk walkMetaGroup(int fd, uint64_t start, uint64_t available, DataSetSyntax syntax,
                          uint64_t objectAllowance);
