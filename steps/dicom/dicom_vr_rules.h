// How DCMTK 3.6.7 reads an element, as far as the header walk must know it
// to go where DCMTK's parse will go: the tags that structure a data set
// (items, delimiters, pixel data, private data and their creators), which
// values DCMTK reads as a sequence, as the fragments of encapsulated pixel
// data or as bytes, and which it refuses (DcmItem::newDicomElement, with
// DCMTK's defaults), and, in implicit VR, the element DCMTK searches an item
// for to decide some VRs (DcmItem::checkAndUpdateVR).
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <cstdint>

namespace headerWalk {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

struct Tag {
  uint16_t group, element;
  bool operator==(const Tag& o) const { return group == o.group && element == o.element; }
  uint32_t key() const { return uint32_t{group} << 16 | element; }
  // What DCMTK's readTagAndLength looks up a private creator for.
  bool isPrivateData() const { return (group & 1) != 0 && element >= 0x1000; }
  // A private creator's element (gggg,0010-00FF); its block is the low byte.
  bool isPrivateCreator() const { return (group & 1) != 0 && element >= 0x10 && element <= 0xFF; }
  // The key of a private creator in an item: the group and the block.
  uint32_t creatorKey() const {
    return uint32_t{group} << 8 | (isPrivateCreator() ? element : element >> 8);
  }
};
constexpr Tag kItem{0xFFFE, 0xE000};
constexpr Tag kItemEnd{0xFFFE, 0xE00D};
constexpr Tag kSequenceEnd{0xFFFE, 0xE0DD};
constexpr Tag kPixelData{0x7FE0, 0x0010};

// How DCMTK reads a value.
enum class Reading {
  Value,           // bytes, skipped
  Sequence,        // items, in the syntax of the data set
  UnknownSequence, // items in implicit VR little endian (CP-246)
  Fragments,       // the items of encapsulated pixel data
  Fails,           // DCMTK refuses the element: its read ends there
};

// The value of `tag`, whose VR DCMTK takes as `vr`, of `length` bytes, with
// the private creator `creator` (null: none).
Reading readingOf(const Tag& tag, DcmEVR vr, uint32_t length, const char* creator);

// The element DCMTK searches an item for, from its start, to decide the VR
// of `key` whose VR in the dictionary is `vr` (in implicit VR); false when it
// searches none.
bool vrDecidingElement(const DcmTagKey& key, DcmEVR vr, DcmTagKey& decider);

} // namespace headerWalk
