// Hostile DICOM files for the reader's tests, made byte by byte from a good
// slice (a file of preamble, "DICM", an explicit VR little endian meta group
// and an explicit VR little endian data set, as DCMTK writes them): each is
// a few kilobytes to a few megabytes that a careless reader would turn into
// gigabytes of memory, minutes of work or a stack overflow.
#pragma once

#include <cstdint>
#include <string>

namespace hostile {

enum class Kind {
  // Deflated files whose pixel data announces hundreds of MiB and inflates to
  // it, with the deflated transfer syntax where a walk of the meta group that
  // reads it otherwise than DCMTK misses it:
  MetaWithEmptyElement, // an 8-byte (0000,0000) element after (0002,0001)
  ImplicitMeta,         // the meta group in implicit VR
  PaddedSyntaxUid,      // the Transfer Syntax UID padded with NULs to 132 bytes
  NoPreamble,           // no preamble and no "DICM": the meta group at offset 0
  // Bytes after the pixel data:
  TrailingZeros,         // 15 MiB of zero bytes after the slice
  DeflatedTrailingZeros, // the same in a deflated data set (a 40 KB file)
  // Headers that cost the parse far more than their size:
  ManyElements,  // 1,000,000 empty private elements before the pixel data
  ManyItems,     // a private sequence of 500,000 empty items
  DeepNesting,   // 10,000 sequences nested in one another's item
  ManyFragments, // 1,000,000 empty fragments before the real one (a JPEG slice)
  MetaNesting,   // 1,000 sequences nested in one another's item in the meta group
  // 99,900 empty private elements before the pixel data in descending tag
  // order: DCMTK's sorted insert walks past every one before each.
  DescendingElements,
  DeflatedDescendingElements, // 50,000 of them in a deflated data set (a 100 KB file)
  // A deflated header of a 65535 x 65535 image whose pixel data announces
  // 4 GiB and inflates to 1 GiB.
  HugeDeflatedImage,
  // A deflated header of an 8192 x 8192 image of 31 samples per pixel of 16
  // bits (no image the reader reads), whose pixel data announces its 3.9 GiB
  // and inflates to it (a 4 MB file).
  ManySamplesDeflated,
  // A DICOMDIR (by the Media Storage SOP Class of its meta group) whose
  // record type is 134 bytes of three values (DCMTK 3.6.7's check of a
  // directory record's type throws std::out_of_range).
  DamagedDirectoryRecord,
  // The slice with such a record in a Directory Record Sequence: an image
  // DCMTK's read of which throws.
  SliceWithDamagedDirectoryRecord,
  // A deflated data set with 99,000 empty private elements before its pixel
  // data (a 154 KB file): fewer than the header walk refuses, so DCMTK
  // builds them all, some 44 MB of its objects.
  DeflatedCostlyHeader,
  // A valid 16 MiB slice whose header holds a private sequence of empty
  // items, as many as the header allowance of its size leaves (some 262,000),
  // and a private OB value that fills it: DCMTK builds tens of megabytes of
  // objects for it.
  ItemsAtTheAllowance,
  LargeItemsAtTheAllowance, // the same at 64 MiB (some 1,048,000 items)
  // Good slices of another size than the series' others:
  SmallSliceFirst,    // 128 x 128, its InstanceNumber 0 sorts it first
  LargeDeflatedSlice, // 8192 x 8192, deflated: 128 MiB of pixels in a 131 KB file
  // A good slice with a private sequence nested 30 deep (within the 32 levels
  // read), whose parse takes DCMTK some 45 KB of stack.
  DeepPrivateSequence,
};

// The file of `kind` made from the bytes of `slice` (for ManyFragments, a
// JPEG slice's; DamagedDirectoryRecord takes nothing from it).
std::string make(Kind kind, const std::string& slice);

// The data set of a slice: its elements before the pixel data, and its pixel
// data element.
struct DataSetParts {
  std::string header, pixels;
};
DataSetParts dataSetOf(const std::string& slice);

// The slice's preamble and meta group, naming the deflated transfer syntax,
// and `dataSet` deflated: a deflated file of another data set; with
// `damagedAt`, the stream holds a block of the invalid type 3 after that many
// bytes of the data set.
std::string deflatedFile(const std::string& slice, const std::string& dataSet,
                         size_t damagedAt = std::string::npos);

// The slice grown to `fileBytes` bytes with a private sequence of empty
// items before its pixel data, as many as make its meta group and data set
// hold `objects` elements, items and fragments together, and a private OB
// value that fills the file to its size (which must leave room for both).
std::string withItems(const std::string& slice, uint64_t fileBytes, uint64_t objects);

// A short name of the kind, for test names and messages.
const char* name(Kind kind);

// What to add to a good slice.
struct Additions {
  std::string elements;        // explicit VR little endian elements before its pixel data
  uint32_t emptyFragments = 0; // after the last fragment of its encapsulated pixel data
  bool deflated = false;       // its data set deflated, its meta group naming the deflated syntax
};
std::string withAdditions(const std::string& slice, const Additions& additions);

// The bytes they are made of, little endian: an explicit VR element (the
// long form of the header for OB, OW, SQ, UN, UT and their kin) and its
// header alone, an implicit VR element, an item's header and the delimiters
// of items and sequences.
std::string element(uint16_t group, uint16_t number, const std::string& vr,
                    const std::string& value);
std::string header(uint16_t group, uint16_t number, const std::string& vr, uint32_t length);
std::string implicitElement(uint16_t group, uint16_t number, const std::string& value);
std::string item(uint32_t length);
// `depth` sequences of undefined length, tagged (`group`,`number`), nested in
// one another's item.
std::string nestedSequences(int depth, uint16_t group, uint16_t number = 0x1000);
std::string itemEnd();
std::string sequenceEnd();
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

} // namespace hostile
