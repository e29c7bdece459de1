// Frame 0 of pixel data across its fragments: the JPEG header's size, the
// fragments that make frame 0, their join and the decode through DCMTK's
// codecs.
#include "pixel_frame.h"

#include "byte_order.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// JPEG's numbers are big endian, DICOM's offset table little endian here.
uint16_t be16(const unsigned char* p) { return read16(p, true); }
uint32_t le32(const unsigned char* p) { return read32(p, false); }

// The item after `item` in the sequence, the first for null. Found from the
// one before in one step while the sequence's list still stands at it (as it
// does when nothing else walks the list between two calls), never by its
// index, which DCMTK seeks from an end of the list.
DcmPixelItem* itemAfter(DcmPixelSequence& sequence, DcmPixelItem* item) {
  return static_cast<DcmPixelItem*>(sequence.nextInContainer(item));
}

// The fragments of a pixel sequence after its offset table (item 0), read in
// order as one run of bytes. Small reads go through a window, which holds a
// JPEG header's segment as a rule; large ones go straight to their target.
class FragmentBytes {
public:
  explicit FragmentBytes(DcmPixelSequence& sequence)
      : sequence_(sequence), fragment_(itemAfter(sequence, nullptr)) {
    if (fragment_)
      fragment_ = itemAfter(sequence_, fragment_);
  }

  // Copies the next `count` bytes to `to`; false when the fragments end
  // before them or a read fails.
  bool read(unsigned char* to, uint64_t count) {
    while (count > 0) {
      if (windowStart_ == windowEnd_) {
        if (!toUnreadByte())
          return false;
        if (count >= sizeof window_) {
          const Uint32 size = Uint32(std::min<uint64_t>(count, left()));
          if (!readFragment(to, size))
            return false;
          to += size;
          count -= size;
          continue;
        }
        windowEnd_ = std::min<Uint32>(sizeof window_, left());
        windowStart_ = 0;
        if (!readFragment(window_, windowEnd_))
          return false;
      }
      const size_t size = size_t(std::min<uint64_t>(count, windowEnd_ - windowStart_));
      std::memcpy(to, window_ + windowStart_, size);
      windowStart_ += Uint32(size);
      to += size;
      count -= size;
    }
    return true;
  }

  // Passes over the next `count` bytes without reading them; false when the
  // fragments end before them.
  bool skip(uint64_t count) {
    const Uint32 inWindow = Uint32(std::min<uint64_t>(count, windowEnd_ - windowStart_));
    windowStart_ += inWindow;
    count -= inWindow;
    while (count > 0) {
      if (!toUnreadByte())
        return false;
      const Uint32 size = Uint32(std::min<uint64_t>(count, left()));
      at_ += size;
      count -= size;
    }
    return true;
  }

private:
  Uint32 left() const { return fragment_->getLength() - at_; }

  // Moves on to the fragment that holds the next byte; false past the last.
  bool toUnreadByte() {
    while (fragment_ && left() == 0) {
      fragment_ = itemAfter(sequence_, fragment_);
      at_ = 0;
    }
    return fragment_ != nullptr;
  }

  bool readFragment(void* to, Uint32 size) {
    if (fragment_->getPartialValue(to, at_, size, &cache_).bad())
      return false;
    at_ += size;
    return true;
  }

  DcmPixelSequence& sequence_;
  DcmPixelItem* fragment_;
  Uint32 at_ = 0; // in the fragment, of the next byte not in the window
  DcmFileCache cache_;
  unsigned char window_[1024];
  Uint32 windowStart_ = 0, windowEnd_ = 0;
};

// The JPEG pixel sequence of a data set's pixel data, or null when its data
// is not JPEG or the element is not DCMTK's pixel data (a damaged VR can
// make it another class).
DcmPixelSequence* jpegFragments(DcmDataset& dataset, DcmElement& pixels) {
  const DcmXfer xfer(dataset.getOriginalXfer());
  auto* pixelData = dynamic_cast<DcmPixelData*>(&pixels);
  DcmPixelSequence* fragments = nullptr;
  if (xfer.getJPEGProcess8Bit() == 0 || !pixelData ||
      pixelData->getEncapsulatedRepresentation(xfer.getXfer(), nullptr, fragments).bad())
    return nullptr;
  return fragments;
}

// Where the second frame starts by the Basic Offset Table (from the item tag
// of the first fragment), or 0 when the table gives no such start: fewer than
// two entries, or a first entry other than 0 (a damaged table).
uint64_t secondFrameOffset(DcmPixelItem* table) {
  unsigned char entries[8];
  DcmFileCache cache;
  if (!table || table->getLength() < sizeof entries ||
      table->getPartialValue(entries, 0, sizeof entries, &cache).bad() || le32(entries) != 0)
    return 0;
  return le32(entries + 4);
}

bool startsJpegStream(DcmPixelItem& fragment, DcmFileCache& cache) {
  unsigned char marker[2];
  return fragment.getLength() >= 2 && fragment.getPartialValue(marker, 0, 2, &cache).good() &&
         marker[0] == 0xFF && marker[1] == 0xD8; // start of image
}

FrameFragments frameZeroFragments(DcmPixelSequence& sequence, DcmDataset& dataset) {
  Sint32 frames = 1;
  dataset.findAndGetSint32(DCM_NumberOfFrames, frames);
  DcmPixelItem* const table = itemAfter(sequence, nullptr);
  const uint64_t secondFrame = frames > 1 ? secondFrameOffset(table) : 0;
  const bool endsAtNextStream = frames > 1 && secondFrame == 0;
  FrameFragments frameZero;
  uint64_t offset = 0; // of the fragment's item tag from the first fragment's
  DcmFileCache cache;
  for (DcmPixelItem* fragment = table ? itemAfter(sequence, table) : nullptr; fragment;
       fragment = itemAfter(sequence, fragment)) {
    const bool nextFrame = (secondFrame > 0 && offset >= secondFrame) ||
                           (endsAtNextStream && startsJpegStream(*fragment, cache));
    if (frameZero.count > 0 && nextFrame)
      break;
    ++frameZero.count;
    frameZero.bytes += fragment->getLength();
    offset += 8 + uint64_t(fragment->getLength()); // the item's tag and length, then its bytes
  }
  return frameZero;
}

// The frame's fragments joined into the one fragment of a sequence of its
// own, after an empty offset table; null when memory for it runs out.
std::unique_ptr<DcmPixelSequence> joinedFrame(DcmPixelSequence& fragments,
                                              const FrameFragments& frame) {
  // A fragment's length is 32 bits, and DCMTK pads an odd one by a byte.
  if (frame.bytes > 0xFFFFFFFEu)
    throw "frame 0 of its JPEG data holds 4 GiB or more";
  auto joined = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
  joined->insert(new DcmPixelItem(DCM_PixelItemTag)); // the offset table
  auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
  joined->insert(fragment);
  if (frame.bytes == 0) // fragments of no bytes, which the decoder refuses as no data
    return joined;
  Uint8* bytes = nullptr;
  if (fragment->createUint8Array(Uint32(frame.bytes), bytes).bad() || !bytes)
    return nullptr;
  if (!FragmentBytes(fragments).read(bytes, frame.bytes))
    throw "its JPEG fragments cannot be read";
  return joined;
}

} // namespace

FrameFragments frameZeroFragments(DcmDataset& dataset, DcmElement& pixels) {
  DcmPixelSequence* fragments = jpegFragments(dataset, pixels);
  return fragments ? frameZeroFragments(*fragments, dataset) : FrameFragments();
}

bool readJpegFrameSize(DcmDataset& dataset, DcmElement& pixels, JpegFrameSize& size) {
  constexpr int kMaxSegments = 256; // more than any header holds
  DcmPixelSequence* fragments = jpegFragments(dataset, pixels);
  if (!fragments)
    return false;
  FragmentBytes stream(*fragments);
  unsigned char marker[2];
  if (!stream.read(marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) // start of image
    return false;
  bool fill = false;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    // The next marker; after a fill byte, the byte after it is its code.
    if (fill ? !stream.read(marker + 1, 1) : !stream.read(marker, 2))
      return false;
    if (marker[0] != 0xFF)
      return false;
    fill = marker[1] == 0xFF;
    if (fill)
      continue;
    if (marker[1] == 0xD9 || marker[1] == 0xDA) // end of image, start of scan
      return false;
    unsigned char length[2];
    if (!stream.read(length, 2) || be16(length) < 2)
      return false;
    const bool startOfFrame = marker[1] >= 0xC0 && marker[1] <= 0xCF && marker[1] != 0xC4 &&
                              marker[1] != 0xC8 && marker[1] != 0xCC;
    if (startOfFrame) {
      unsigned char header[6]; // sample precision, lines, samples per line, components
      if (!stream.read(header, sizeof header))
        return false;
      size = {be16(header + 1), be16(header + 3), header[5]};
      return true;
    }
    if (!stream.skip(be16(length) - 2))
      return false;
  }
  return false;
}

OFCondition decodeFrameZero(DcmDataset& dataset, DcmElement& pixels, void* buffer, Uint32 bytes) {
  Uint32 startFragment = 0;
  OFString colourModel;
  DcmPixelSequence* fragments = jpegFragments(dataset, pixels);
  const FrameFragments frameZero =
      fragments ? frameZeroFragments(*fragments, dataset) : FrameFragments();
  if (frameZero.count <= 1) {
    DcmFileCache cache;
    // Called through DcmElement: a damaged VR can make the element another
    // class than DcmPixelData, which then refuses the frame.
    return pixels.getUncompressedFrame(&dataset, 0, startFragment, buffer, bytes, colourModel,
                                       &cache);
  }
  const std::unique_ptr<DcmPixelSequence> joined = joinedFrame(*fragments, frameZero);
  if (!joined)
    return EC_MemoryExhausted;
  startFragment = 1; // the joined fragment, after the offset table
  return DcmCodecList::decodeFrame(DcmXfer(dataset.getOriginalXfer()), nullptr, joined.get(),
                                   &dataset, 0, startFragment, buffer, bytes, colourModel);
}
