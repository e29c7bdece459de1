// The walk over a data set's element headers, with an explicit stack of the
// sequences it is in (no recursion, whatever the file), and of each open
// item what DCMTK's lists of it will hold: its tags in order, and its
// private creators. Where the bytes go is the byte window's
// (dicom_byte_window.h), how DCMTK reads each value the VR rules'
// (dicom_vr_rules.h); the bounds are counted here.
#include "dicom_header_walk.h"

#include "dicom_byte_window.h"
#include "dicom_vr_rules.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvrcs.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

uint64_t headerObjectAllowance(uint64_t bytes) {
  return std::max(kMinHeaderObjects, bytes / kBytesPerHeaderObject);
}

namespace {

using namespace headerWalk;

constexpr uint64_t kOpenEnd = UINT64_MAX; // a value of undefined length ends at its delimiter

constexpr Tag kRows{0x0028, 0x0010};
constexpr Tag kColumns{0x0028, 0x0011};
constexpr Tag kBitsAllocated{0x0028, 0x0100};
constexpr Tag kBitsStored{0x0028, 0x0101};
constexpr Tag kHighBit{0x0028, 0x0102};
constexpr Tag kSamplesPerPixel{0x0028, 0x0002};
constexpr Tag kPhotometric{0x0028, 0x0004};
constexpr Tag kNumberOfFrames{0x0028, 0x0008};
constexpr Tag kModalityLut{0x0028, 0x3000};
constexpr Tag kDirectoryRecordType{0x0004, 0x1430};
constexpr Tag kMetaGroupLength{0x0002, 0x0000};

// A private creator longer than this (after DCMTK's trimming) matches no
// dictionary entry (creators are LO values, at most 64 characters); of a
// longer value only this much is read.
constexpr size_t kMaxCreatorBytes = 1024;
constexpr size_t kMaxCreatorLength = 64;

Tag readTag(const unsigned char* p, bool bigEndian) {
  return {read16(p, bigEndian), read16(p + 2, bigEndian)};
}

// The first value of a text of `length` bytes without its padding (spaces,
// and the NULs of a careless writer), as DCMTK hands out a CS value.
std::string firstValue(const unsigned char* text, size_t length) {
  std::string value(reinterpret_cast<const char*>(text), length);
  value.resize(std::min(value.find('\\'), value.size()));
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(std::string(" \0", 2));
  return first == std::string::npos || last == std::string::npos || last < first
             ? ""
             : value.substr(first, last - first + 1);
}

// What DCMTK will hold of an open item (or of the data set itself): its tags
// in order, as its list of elements, and its private creators.
struct ItemLists {
  // The first element of a private creator's tag: DCMTK lists its value when
  // it is a text of some length, again for each later element of the tag.
  struct Creator {
    uint64_t index = 0;  // in DCMTK's list of the item's creators
    bool listed = false; // it is in that list
    std::string value;   // as DCMTK gives it
  };
  std::vector<uint32_t> tags;                     // sorted
  std::unordered_map<uint32_t, Creator> creators; // by Tag::creatorKey()
  uint64_t creatorEntries = 0;                    // the length of DCMTK's list

  void clear() {
    tags.clear();
    // A fresh map: clearing one costs its buckets, which an item of many
    // creators before may have left many of.
    creators = {};
    creatorEntries = 0;
  }
};

// What the walk is inside of.
struct Frame {
  enum Kind {
    Elements,  // the data set, or an item of a sequence
    Items,     // a sequence
    Fragments, // encapsulated pixel data
  };
  Kind kind;
  uint64_t end; // kOpenEnd: up to its delimiter
  DataSetSyntax syntax;
  bool pixelData = false;       // the value of the data set's own Pixel Data
  bool directoryRecord = false; // Elements: an item of a Directory Record Sequence
};

// An element's header as DCMTK takes it.
struct ElementHead {
  Tag tag;
  DcmEVR vr;
  uint32_t length;
  uint64_t valueStart;
};

class Walker {
public:
  Walker(int fd, uint64_t available, bool moreToCome, uint64_t objectAllowance,
         uint64_t objectsBefore)
      : bytes_(fd, available), available_(available), moreToCome_(moreToCome),
        objectAllowance_(objectAllowance), objectsBefore_(objectsBefore) {}

  DataSetWalk walkDataSet(uint64_t start, DataSetSyntax syntax) {
    at_ = start;
    enter({Frame::Elements, kOpenEnd, syntax});
    while (result_.outcome == DataSetWalk::NeedsMore && !done_)
      step();
    return result_;
  }

  DataSetWalk walkMetaGroup(uint64_t start, DataSetSyntax syntax) {
    meta_ = true;
    at_ = start;
    enter({Frame::Elements, kOpenEnd, syntax});
    const unsigned char* first = bytes_.at(start, 2);
    if (!first || !isMetaTag(first)) {
      complete(start); // no meta group
      return result_;
    }
    // DCMTK reads the first element, and takes the group's length from it
    // when it is the group length.
    if (const unsigned char* head = bytes_.at(start, 8))
      element(readTag(head, syntax.bigEndian), head);
    else
      complete(available_);
    if (result_.outcome == DataSetWalk::NeedsMore)
      metaEnd_ = metaGroupEnd(start, syntax.bigEndian);
    while (result_.outcome == DataSetWalk::NeedsMore)
      step();
    return result_;
  }

private:
  // DCMTK's test of whether a tag of group 0002 comes next, in either byte
  // order.
  static bool isMetaTag(const unsigned char* bytes) {
    return (bytes[0] == 0x02 && bytes[1] == 0x00) || (bytes[0] == 0x00 && bytes[1] == 0x02);
  }

  // Where DCMTK's read of the meta group ends, its first element read: the
  // group length's value past that element, added in 32 bits as DCMTK adds
  // them; kOpenEnd (as long as tags of group 0002 follow) without a group
  // length.
  uint64_t metaGroupEnd(uint64_t start, bool bigEndian) {
    const ElementHead& first = last_;
    if (!(first.tag == kMetaGroupLength) || first.length == 0 || first.length == kUndefinedLength)
      return kOpenEnd;
    const unsigned char* value = bytes_.at(first.valueStart, 4);
    if (!value || first.length < 4 || !(first.vr == EVR_UL || first.vr == EVR_up)) {
      complete(at_); // DCMTK cannot take its value, and fails
      return kOpenEnd;
    }
    const uint32_t length =
        read32(value, bigEndian) + uint32_t(first.valueStart - start + first.length);
    return length == kUndefinedLength ? kOpenEnd : start + length;
  }

  void step() {
    const Frame& frame = stack_.back();
    if (meta_ && stack_.size() == 1)
      return metaStep();
    if (frame.end != kOpenEnd && at_ >= frame.end) {
      // DCMTK reads an item or a sequence of defined length while it has
      // read fewer bytes than that; a value that ran past its end ends it.
      leave();
      return;
    }
    const unsigned char* head = bytes_.at(at_, 8);
    if (!head) {
      outOfBytes();
      return;
    }
    const Tag tag = readTag(head, frame.syntax.bigEndian);
    if (frame.kind == Frame::Elements)
      element(tag, head);
    else
      item(tag, read32(head + 4, frame.syntax.bigEndian));
  }

  // The next element of the meta group, or its end.
  void metaStep() {
    if (metaEnd_ != kOpenEnd) {
      if (at_ >= metaEnd_)
        return complete(at_);
    } else {
      const unsigned char* next = bytes_.at(at_, 2);
      if (!next || !isMetaTag(next))
        return complete(at_);
    }
    const unsigned char* head = bytes_.at(at_, 8);
    if (!head)
      return complete(available_);
    element(readTag(head, stack_.back().syntax.bigEndian), head);
  }

  // An item of a sequence or a fragment of pixel data, or their end.
  void item(const Tag& tag, uint32_t length) {
    const Frame& frame = stack_.back();
    if (tag == kSequenceEnd) {
      at_ += 8;
      leave();
      return;
    }
    if (!(tag == kItem))
      return leaveVerdictToParse();
    at_ += 8;
    if (frame.kind == Frame::Fragments) {
      ++result_.fragments;
      if (!withinObjects())
        return;
      if (length == kUndefinedLength)
        return leaveVerdictToParse();
      at_ += length;
      return;
    }
    ++result_.elements;
    if (!withinObjects())
      return;
    Frame inside{Frame::Elements, length == kUndefinedLength ? kOpenEnd : at_ + length,
                 frame.syntax};
    inside.directoryRecord = frame.directoryRecord;
    enter(inside);
  }

  void element(const Tag& tag, const unsigned char* head) {
    if (tag == kItemEnd) {
      // The end of an item; the data set itself (and the meta group) ends
      // there too, as DCMTK reads them.
      at_ += 8;
      if (stack_.size() == 1)
        return complete(at_);
      return leave();
    }
    if (tag == kItem || tag == kSequenceEnd)
      return leaveVerdictToParse();
    const Frame& frame = stack_.back();
    ItemLists& lists = items_[openItems_ - 1];
    const ItemLists::Creator* creator = nullptr;
    if (tag.isPrivateData()) {
      const auto found = lists.creators.find(tag.creatorKey());
      if (found != lists.creators.end() && found->second.listed)
        creator = &found->second;
      if (!countLookups(creator ? creator->index + 1 : lists.creatorEntries))
        return;
    }
    ElementHead e{tag, EVR_UNKNOWN, 0, 0};
    if (!readHead(e, head, creator ? creator->value.c_str() : nullptr))
      return;
    last_ = e;
    ++result_.elements;
    const bool recordType = frame.directoryRecord && tag == kDirectoryRecordType &&
                            e.vr == EVR_CS &&
                            !std::binary_search(lists.tags.begin(), lists.tags.end(), tag.key());
    if (!withinObjects() || !insertTag(lists.tags, tag))
      return;
    if (recordType && !checkRecordType(e))
      return;
    // DCMTK refuses an element longer than what is left of its item (of
    // defined length; a directory record is not checked).
    if (frame.end != kOpenEnd && !frame.directoryRecord && e.length != kUndefinedLength &&
        e.valueStart <= frame.end && e.length > frame.end - e.valueStart)
      return leaveVerdictToParse();
    const bool topLevel = stack_.size() == 1 && !meta_;
    if (topLevel)
      noteImageAttribute(e);
    if (tag.isPrivateCreator() && !noteCreator(lists, e))
      return;
    const Reading reading =
        readingOf(tag, e.vr, e.length, creator ? creator->value.c_str() : nullptr);
    const bool pixelData = topLevel && tag == kPixelData;
    if (pixelData) {
      result_.pixelDataFound = true;
      result_.pixelDataStart = at_;
      result_.encapsulated = e.length == kUndefinedLength;
      result_.pixelValueStart = e.valueStart;
      if (!result_.encapsulated)
        result_.pixelValueEnd = e.valueStart + e.length;
    }
    switch (reading) {
    case Reading::Value:
      at_ = e.valueStart + e.length;
      if (pixelData)
        complete(at_);
      return;
    case Reading::Sequence:
    case Reading::UnknownSequence:
    case Reading::Fragments: {
      if (meta_)
        return refuse("its file meta group holds a sequence");
      at_ = e.valueStart;
      Frame inside{reading == Reading::Fragments ? Frame::Fragments : Frame::Items,
                   e.length == kUndefinedLength ? kOpenEnd : e.valueStart + e.length,
                   reading == Reading::UnknownSequence ? DataSetSyntax{false, false}
                                                       : frame.syntax};
      inside.pixelData = pixelData;
      inside.directoryRecord = DcmTagKey(tag.group, tag.element) == DCM_DirectoryRecordSequence;
      return enter(inside);
    }
    case Reading::Fails:
      return leaveVerdictToParse();
    }
  }

  // The VR, length and value start of the element at at_, as DCMTK's
  // readTagAndLength takes them: the VR in the file in explicit VR, else the
  // one of the dictionary (for a private element, with its creator). False
  // when the walk ends there.
  bool readHead(ElementHead& e, const unsigned char* head, const char* creator) {
    const DataSetSyntax syntax = stack_.back().syntax;
    if (syntax.explicitVr) {
      const char name[3] = {char(head[4]), char(head[5]), '\0'};
      DcmVR vr(name);
      if (e.tag == kPixelData && name[0] == 'O' && name[1] == 'X')
        vr.setVR(EVR_OW); // DCMTK's workaround for a known wrong VR
      e.vr = vr.getEVR();
      if (vr.usesExtendedLengthEncoding()) {
        head = bytes_.at(at_, 12);
        if (!head) {
          outOfBytes();
          return false;
        }
        e.length = read32(head + 8, syntax.bigEndian);
        e.valueStart = at_ + 12;
      } else {
        e.length = read16(head + 6, syntax.bigEndian);
        e.valueStart = at_ + 8;
      }
      return true;
    }
    DcmTag known(e.tag.group, e.tag.element);
    if (creator) {
      known.setPrivateCreator(creator);
      known.lookupVRinDictionary();
    }
    e.vr = known.getEVR();
    e.length = read32(head + 4, syntax.bigEndian);
    e.valueStart = at_ + 8;
    DcmTagKey decider;
    if (!vrDecidingElement(known, e.vr, decider))
      return true;
    // DCMTK's search goes through the item's list up to that element, or to
    // its end.
    const std::vector<uint32_t>& tags = items_[openItems_ - 1].tags;
    const uint32_t key = Tag{decider.getGroup(), decider.getElement()}.key();
    const auto found = std::lower_bound(tags.begin(), tags.end(), key);
    return countLookups(found != tags.end() && *found == key ? uint64_t(found - tags.begin()) + 1
                                                             : tags.size());
  }

  // The first of two counts, as in DCMTK.
  void noteImageAttribute(const ElementHead& e) {
    WalkedImage& image = result_.image;
    image.modalityLut |= e.tag == kModalityLut;
    if (e.length == kUndefinedLength)
      return;
    std::optional<uint16_t>* number = e.tag == kRows              ? &image.rows
                                      : e.tag == kColumns         ? &image.columns
                                      : e.tag == kBitsAllocated   ? &image.bitsAllocated
                                      : e.tag == kBitsStored      ? &image.bitsStored
                                      : e.tag == kSamplesPerPixel ? &image.samplesPerPixel
                                      : e.tag == kHighBit         ? &image.highBit
                                                                  : nullptr;
    const bool bigEndian = stack_.back().syntax.bigEndian;
    if (number) {
      const unsigned char* bytes = e.length >= 2 ? bytes_.at(e.valueStart, 2) : nullptr;
      if (!*number && bytes)
        *number = read16(bytes, bigEndian);
      return;
    }
    // A CS value of one word, an IS value of 12 characters at most.
    const bool photometric = e.tag == kPhotometric && !image.photometric;
    if (!photometric && !(e.tag == kNumberOfFrames && image.frames == 0))
      return;
    const size_t textLength = std::min<uint32_t>(e.length, 64);
    const unsigned char* bytes = bytes_.at(e.valueStart, textLength);
    const std::string text = bytes ? firstValue(bytes, textLength) : "";
    if (photometric)
      image.photometric = text;
    else
      image.frames = uint32_t(std::clamp(std::strtol(text.c_str(), nullptr, 10), 1L, 0xFFFFFFFFL));
  }

  // DCMTK checks the type of each directory record it reads (its first
  // Directory Record Type, a CS value), and DCMTK 3.6.7's check throws on
  // some damaged values (std::out_of_range), out of its parse, leaving what
  // it built unfreed: the file is refused before. DCMTK's own check tells, on
  // a copy of the value. False when refused or the bytes are not there.
  bool checkRecordType(const ElementHead& e) {
    if (e.length == kUndefinedLength)
      return true; // DCMTK fails on the element before it checks it
    std::string value;
    if (!bytes_.copy(e.valueStart, e.length, value)) {
      outOfBytes();
      return false;
    }
    DcmCodeString type(DCM_DirectoryRecordType);
    type.putString(value.data(), e.length);
    try {
      type.verify(OFTrue);
    } catch (const std::out_of_range&) {
      refuse("its Directory Record Type (0004,1430) is damaged");
      return false;
    }
    return true;
  }

  // Inserts the tag where DCMTK's list of the item holds it, counting the
  // larger tags DCMTK's insert walks back past (a duplicate is not
  // inserted, but costs the same); false when refused.
  bool insertTag(std::vector<uint32_t>& tags, const Tag& tag) {
    const uint32_t key = tag.key();
    const auto larger = std::upper_bound(tags.begin(), tags.end(), key);
    result_.disorder += uint64_t(tags.end() - larger);
    if (result_.disorder > kMaxListSteps) {
      refuse("its header holds more than " + std::to_string(kMaxListSteps) +
             " pairs of elements out of tag order");
      return false;
    }
    if (larger == tags.begin() || *(larger - 1) != key)
      tags.insert(larger, key);
    return true;
  }

  // A private creator's element; false when the walk ends there.
  bool noteCreator(ItemLists& lists, const ElementHead& e) {
    const auto seen = lists.creators.emplace(e.tag.creatorKey(), ItemLists::Creator{});
    ItemLists::Creator& creator = seen.first->second;
    if (seen.second && DcmVR(e.vr).isaString() && e.length > 0 && e.length != kUndefinedLength) {
      if (!readCreator(e, creator.value))
        return false;
      creator.index = lists.creatorEntries;
      creator.listed = true;
    }
    lists.creatorEntries += creator.listed;
    return true;
  }

  // A private creator's value as DCMTK gives it: without the padding at its
  // end, up to its first NUL. False when its bytes are not there.
  bool readCreator(const ElementHead& e, std::string& value) {
    const size_t count = std::min<size_t>(e.length, kMaxCreatorBytes);
    const unsigned char* bytes = bytes_.at(e.valueStart, count);
    if (!bytes) {
      outOfBytes();
      return false;
    }
    value.assign(reinterpret_cast<const char*>(bytes), count);
    if (count == e.length)
      value.erase(value.find_last_not_of(e.vr == EVR_UI ? '\0' : ' ') + 1);
    value.resize(std::min(value.find('\0'), kMaxCreatorLength + 1));
    return true;
  }

  bool withinObjects() {
    if (objectsBefore_ + result_.objects() <= objectAllowance_)
      return true;
    refuse("its header holds more than " + std::to_string(objectAllowance_) +
           " elements, items and fragments");
    return false;
  }

  bool countLookups(uint64_t steps) {
    result_.lookups += steps;
    if (result_.lookups <= kMaxListSteps)
      return true;
    refuse("its header takes more than " + std::to_string(kMaxListSteps) +
           " steps to look up its private creators and the elements its VRs depend on");
    return false;
  }

  void enter(const Frame& frame) {
    if (frame.kind != Frame::Elements && ++depth_ > kMaxSequenceDepth)
      return refuse("its sequences nest more than " + std::to_string(kMaxSequenceDepth) + " deep");
    if (frame.kind == Frame::Elements) {
      if (openItems_ == items_.size())
        items_.emplace_back();
      else
        items_[openItems_].clear();
      ++openItems_;
    }
    stack_.push_back(frame);
  }

  // Leaves the frame on top: the end of an item or a sequence.
  void leave() {
    const Frame left = stack_.back();
    stack_.pop_back();
    if (left.kind == Frame::Elements)
      --openItems_;
    else
      --depth_;
    assert(!stack_.empty()); // the data set itself is never left
    if (left.pixelData)
      complete(at_);
  }

  // DCMTK fails on the bytes here, or they are no structure the walk knows:
  // the walk stops following them and leaves the verdict to the parse (whose
  // reads the stream bounds by the walk's count). In the meta group DCMTK
  // reads no further: the group ends here.
  void leaveVerdictToParse() {
    if (meta_)
      return complete(at_);
    outOfBytes();
  }

  void outOfBytes() {
    if (moreToCome_)
      return needMore(); // the bytes that tell may still come
    complete(available_);
  }

  void complete(uint64_t end) {
    result_.outcome = DataSetWalk::Complete;
    result_.end = end;
  }

  void needMore() { done_ = true; }

  void refuse(std::string reason) {
    result_.outcome = DataSetWalk::Refused;
    result_.refusal = std::move(reason);
  }

  ByteWindow bytes_;
  const uint64_t available_;
  const bool moreToCome_;
  const uint64_t objectAllowance_;
  const uint64_t objectsBefore_;
  std::vector<Frame> stack_;
  // The lists of the open items, innermost last (those past openItems_ are
  // kept for reuse).
  std::vector<ItemLists> items_;
  size_t openItems_ = 0;
  uint64_t at_ = 0;
  int depth_ = 0;
  bool done_ = false;
  bool meta_ = false; // walking a meta group
  uint64_t metaEnd_ = kOpenEnd;
  ElementHead last_{{0, 0}, EVR_UNKNOWN, 0, 0}; // the last element's header
  DataSetWalk result_;
};

} // namespace

DataSetWalk walkDataSet(int fd, uint64_t start, uint64_t available, bool moreToCome,
                        DataSetSyntax syntax, uint64_t objectAllowance, uint64_t objectsBefore) {
  return Walker(fd, available, moreToCome, objectAllowance, objectsBefore)
      .walkDataSet(start, syntax);
}

DataSetWalk walkMetaGroup(int fd, uint64_t start, uint64_t available, DataSetSyntax syntax,
                          uint64_t objectAllowance) {
  return Walker(fd, available, false, objectAllowance, 0).walkMetaGroup(start, syntax);
}
