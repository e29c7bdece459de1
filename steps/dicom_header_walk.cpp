// The walk over a data set's element headers, with an explicit stack of the
// sequences it is in (no recursion, whatever the file).
#include "dicom_header_walk.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcvr.h>

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint64_t kOpenEnd = UINT64_MAX; // a value of undefined length ends at its delimiter

struct Tag {
  uint16_t group, element;
  bool operator==(const Tag& o) const { return group == o.group && element == o.element; }
};
constexpr Tag kItem{0xFFFE, 0xE000};
constexpr Tag kItemEnd{0xFFFE, 0xE00D};
constexpr Tag kSequenceEnd{0xFFFE, 0xE0DD};
constexpr Tag kPixelData{0x7FE0, 0x0010};
constexpr Tag kRows{0x0028, 0x0010};
constexpr Tag kColumns{0x0028, 0x0011};
constexpr Tag kBitsAllocated{0x0028, 0x0100};
constexpr Tag kBitsStored{0x0028, 0x0101};
constexpr Tag kHighBit{0x0028, 0x0102};
constexpr Tag kSamplesPerPixel{0x0028, 0x0002};
constexpr Tag kPhotometric{0x0028, 0x0004};
constexpr Tag kNumberOfFrames{0x0028, 0x0008};
constexpr Tag kModalityLut{0x0028, 0x3000};
constexpr Tag kDirectoryRecords{0x0004, 0x1220};

// A file read through a window that moves to wherever bytes are asked for;
// nothing at or past `available` is read.
class ByteWindow {
public:
  ByteWindow(int fd, uint64_t available) : fd_(fd), available_(available) {}

  // The `count` (at most the window's size) bytes at `offset`, or null when
  // they are not all there.
  const unsigned char* at(uint64_t offset, size_t count) {
    if (offset >= start_ && offset - start_ + count <= size_)
      return bytes_ + (offset - start_);
    if (offset >= available_ || count > available_ - offset)
      return nullptr;
    start_ = offset;
    size_ = 0;
    const size_t wanted = size_t(std::min<uint64_t>(sizeof bytes_, available_ - offset));
    while (size_ < wanted) {
      const ssize_t n = pread(fd_, bytes_ + size_, wanted - size_, off_t(offset + size_));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      size_ += size_t(n);
    }
    return count <= size_ ? bytes_ : nullptr;
  }

private:
  const int fd_;
  const uint64_t available_;
  uint64_t start_ = 0;
  size_t size_ = 0;
  unsigned char bytes_[16384];
};

uint16_t read16(const unsigned char* p, bool bigEndian) {
  return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t read32(const unsigned char* p, bool bigEndian) {
  const uint32_t a = read16(p, bigEndian), b = read16(p + 2, bigEndian);
  return bigEndian ? a << 16 | b : b << 16 | a;
}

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
  // A value of defined length that begins like a sequence and may be read as
  // one: should its bytes turn out to be no sequence, the walk takes it as a
  // plain value after all. What it counted in there still counts, so that
  // the counts bound the work of the walk itself, going back included.
  bool tentative = false;
  bool pixelData = false; // the fragments of the data set's own Pixel Data
};

class Walker {
public:
  Walker(int fd, uint64_t available, bool moreToCome)
      : bytes_(fd, available), available_(available), moreToCome_(moreToCome) {}

  DataSetWalk walk(uint64_t start, DataSetSyntax syntax) {
    stack_.push_back({Frame::Elements, kOpenEnd, syntax});
    at_ = start;
    while (result_.outcome == DataSetWalk::NeedsMore && !done_)
      step();
    return result_;
  }

private:
  void step() {
    const Frame& frame = stack_.back();
    if (frame.end != kOpenEnd && at_ >= frame.end) {
      // A value that runs past the end of its item or sequence is no
      // structure (DCMTK refuses it).
      if (at_ > frame.end)
        lost();
      else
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

  // An item of a sequence or a fragment of pixel data, or their end.
  void item(const Tag& tag, uint32_t length) {
    const Frame& frame = stack_.back();
    if (tag == kSequenceEnd) {
      at_ += 8;
      leave();
      return;
    }
    if (!(tag == kItem)) {
      lost();
      return;
    }
    at_ += 8;
    if (frame.kind == Frame::Fragments) {
      if (++result_.fragments > kMaxPixelFragments)
        return refuse("its pixel data holds more than " + std::to_string(kMaxPixelFragments) +
                      " fragments");
      if (length == kUndefinedLength)
        return lost();
      at_ += length;
      return;
    }
    if (!count())
      return;
    stack_.push_back(
        {Frame::Elements, length == kUndefinedLength ? kOpenEnd : at_ + length, frame.syntax});
  }

  void element(const Tag& tag, const unsigned char* head) {
    const DataSetSyntax syntax = stack_.back().syntax;
    if (tag == kItemEnd || tag == kSequenceEnd) {
      if (stack_.size() == 1)
        return lost();
      // The end of an item; a sequence's end in an item ends the item, and
      // then the sequence sees it.
      if (tag == kItemEnd)
        at_ += 8;
      leave();
      return;
    }
    if (tag == kItem)
      return lost();
    uint32_t length;
    uint64_t valueStart;
    DcmVR vr(EVR_UNKNOWN);
    if (syntax.explicitVr) {
      const char name[3] = {char(head[4]), char(head[5]), '\0'};
      vr.setVR(name);
      if (vr.usesExtendedLengthEncoding()) {
        head = bytes_.at(at_, 12);
        if (!head)
          return outOfBytes();
        length = read32(head + 8, syntax.bigEndian);
        valueStart = at_ + 12;
      } else {
        length = read16(head + 6, syntax.bigEndian);
        valueStart = at_ + 8;
      }
    } else {
      length = read32(head + 4, syntax.bigEndian);
      valueStart = at_ + 8;
    }
    if (!count())
      return;
    const bool topLevel = stack_.size() == 1;
    if (topLevel)
      noteImageAttribute(tag, length, valueStart, syntax.bigEndian);
    const bool pixelData = tag == kPixelData;
    result_.directoryRecords |= tag == kDirectoryRecords;
    // DCMTK reads a UN value as a sequence in implicit VR little endian when
    // its length is undefined, or when the dictionary knows the tag as SQ.
    const DcmEVR evr = vr.getEVR();
    const bool unknownVr =
        syntax.explicitVr && (evr == EVR_UN || evr == EVR_UNKNOWN || evr == EVR_UNKNOWN2B);
    const DataSetSyntax inside = unknownVr ? DataSetSyntax{false, false} : syntax;
    const uint64_t elementStart = at_;
    at_ = valueStart;
    if (length == kUndefinedLength) {
      if (topLevel && pixelData) {
        result_.pixelDataFound = result_.encapsulated = true;
        result_.pixelDataStart = elementStart;
        result_.pixelValueStart = valueStart;
      }
      Frame sequence{pixelData ? Frame::Fragments : Frame::Items, kOpenEnd,
                     pixelData ? syntax : inside};
      sequence.pixelData = topLevel && pixelData;
      return enter(sequence);
    }
    const uint64_t valueEnd = valueStart + length;
    if (topLevel && pixelData) {
      result_.pixelDataFound = true;
      result_.pixelDataStart = elementStart;
      result_.pixelValueStart = valueStart;
      result_.pixelValueEnd = valueEnd;
      return complete(valueEnd);
    }
    if (syntax.explicitVr && evr == EVR_SQ)
      return enter({Frame::Items, valueEnd, syntax});
    if (length >= 8) {
      const unsigned char* first = bytes_.at(valueStart, 4);
      if (!first && moreToCome_)
        return needMore();
      if (first && readTag(first, inside.bigEndian) == kItem) {
        Frame maybe{Frame::Items, valueEnd, inside};
        maybe.tentative = true;
        return enter(maybe);
      }
    }
    at_ = valueEnd;
  }

  // The first of two counts, as in DCMTK.
  void noteImageAttribute(const Tag& tag, uint32_t length, uint64_t valueStart, bool bigEndian) {
    WalkedImage& image = result_.image;
    image.modalityLut |= tag == kModalityLut;
    if (length == kUndefinedLength)
      return;
    std::optional<uint16_t>* number = tag == kRows              ? &image.rows
                                      : tag == kColumns         ? &image.columns
                                      : tag == kBitsAllocated   ? &image.bitsAllocated
                                      : tag == kBitsStored      ? &image.bitsStored
                                      : tag == kSamplesPerPixel ? &image.samplesPerPixel
                                      : tag == kHighBit         ? &image.highBit
                                                                : nullptr;
    if (number) {
      const unsigned char* bytes = length >= 2 ? bytes_.at(valueStart, 2) : nullptr;
      if (!*number && bytes)
        *number = read16(bytes, bigEndian);
      return;
    }
    // A CS value of one word, an IS value of 12 characters at most.
    const bool photometric = tag == kPhotometric && !image.photometric;
    if (!photometric && !(tag == kNumberOfFrames && image.frames == 0))
      return;
    const size_t textLength = std::min<uint32_t>(length, 64);
    const unsigned char* bytes = bytes_.at(valueStart, textLength);
    const std::string text = bytes ? firstValue(bytes, textLength) : "";
    if (photometric)
      image.photometric = text;
    else
      image.frames = uint32_t(std::clamp(std::strtol(text.c_str(), nullptr, 10), 1L, 0xFFFFFFFFL));
  }

  bool count() {
    if (++result_.elements <= kMaxHeaderElements)
      return true;
    refuse("its header holds more than " + std::to_string(kMaxHeaderElements) +
           " elements and items");
    return false;
  }

  void enter(const Frame& frame) {
    if (++depth_ > kMaxSequenceDepth)
      return refuse("its sequences nest more than " + std::to_string(kMaxSequenceDepth) + " deep");
    stack_.push_back(frame);
  }

  // Leaves the frame on top: the end of an item or a sequence.
  void leave() {
    const Frame left = stack_.back();
    stack_.pop_back();
    if (left.kind != Frame::Elements)
      --depth_;
    assert(!stack_.empty()); // the data set itself is never left
    if (left.pixelData)
      complete(at_);
  }

  // The bytes are no structure the walk knows: a tentative sequence is a
  // plain value after all; otherwise the parse will judge them.
  void lost() {
    for (size_t i = stack_.size(); i-- > 0;) {
      if (!stack_[i].tentative)
        continue;
      at_ = stack_[i].end;
      for (size_t j = i; j < stack_.size(); ++j)
        depth_ -= stack_[j].kind != Frame::Elements;
      stack_.resize(i);
      return;
    }
    if (moreToCome_)
      return needMore(); // the bytes that tell may still come
    complete(available_);
  }

  void outOfBytes() {
    if (moreToCome_)
      return needMore();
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
  std::vector<Frame> stack_;
  uint64_t at_ = 0;
  int depth_ = 0;
  bool done_ = false;
  DataSetWalk result_;
};

} // namespace

DataSetWalk walkDataSet(int fd, uint64_t start, uint64_t available, bool moreToCome,
                        DataSetSyntax syntax) {
  return Walker(fd, available, moreToCome).walk(start, syntax);
}
