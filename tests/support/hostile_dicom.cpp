// The byte builders of the hostile files.
#include "hostile_dicom.h"

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace hostile {
namespace {

const std::string kDeflatedUid = "1.2.840.10008.1.2.1.99";
const std::string kExplicitUid = "1.2.840.10008.1.2.1";
const std::string kImplicitUid = "1.2.840.10008.1.2";
const std::string kDirectoryClassUid = "1.2.840.10008.1.3.10";

std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
std::string tag(uint16_t group, uint16_t element) { return le16(group) + le16(element); }

bool longForm(const std::string& vr) {
  for (const char* v :
       {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
    if (vr == v)
      return true;
  return false;
}

uint16_t read16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}
uint32_t read32(const std::string& b, size_t at) {
  return uint32_t(read16(b, at)) | uint32_t(read16(b, at + 2)) << 16;
}

// An explicit VR little endian element at `at` of `bytes`.
struct Element {
  uint16_t group, number;
  std::string vr;
  uint32_t length;
  size_t valueStart;
};

Element elementAt(const std::string& bytes, size_t at) {
  Element e{read16(bytes, at), read16(bytes, at + 2), bytes.substr(at + 4, 2), 0, 0};
  if (longForm(e.vr)) {
    e.length = read32(bytes, at + 8);
    e.valueStart = at + 12;
  } else {
    e.length = read16(bytes, at + 6);
    e.valueStart = at + 8;
  }
  return e;
}

// A good slice taken apart.
struct Slice {
  std::vector<Element> meta; // its elements, group length first
  std::string metaBytes;     // the whole group
  std::string header;        // the data set's elements before its pixel data
  std::string pixels;        // its pixel data element (a sequence: to its delimiter)
};

Slice takeApart(const std::string& bytes) {
  if (bytes.size() < 132 || bytes.compare(128, 4, "DICM") != 0)
    throw std::runtime_error("the slice has no DICM prefix");
  Slice slice;
  size_t at = 132;
  while (read16(bytes, at) == 0x0002) {
    const Element e = elementAt(bytes, at);
    at = e.valueStart + e.length;
  }
  slice.metaBytes = bytes.substr(132, at - 132);
  const size_t dataSet = at;
  for (;;) {
    const Element e = elementAt(bytes, at);
    if (e.group == 0x7FE0 && e.number == 0x0010) {
      slice.header = bytes.substr(dataSet, at - dataSet);
      size_t end = e.valueStart + e.length;
      if (e.length == kUndefinedLength) { // fragments up to the sequence's delimiter
        end = e.valueStart;
        while (read16(bytes, end + 2) != 0xE0DD)
          end += 8 + read32(bytes, end + 4);
        end += 8;
      }
      slice.pixels = bytes.substr(at, end - at);
      return slice;
    }
    at = e.valueStart + e.length;
  }
}

// The meta group's elements other than its length and transfer syntax.
std::string metaWithout0000And0010(const std::string& group) {
  std::string kept;
  for (size_t at = 0; at < group.size();) {
    const Element e = elementAt(group, at);
    const size_t end = e.valueStart + e.length;
    if (e.number != 0x0000 && e.number != 0x0010)
      kept += group.substr(at, end - at);
    at = end;
  }
  return kept;
}

std::string groupLength(const std::string& rest) {
  return element(0x0002, 0x0000, "UL", le32(uint32_t(rest.size())));
}

std::string paddedUid(const std::string& uid) { return uid.size() % 2 ? uid + '\0' : uid; }

// Raw deflate of `bytes`, ending on a byte boundary with nothing to refer
// back to (a full flush), so that segments can follow one another; `last`
// ends the stream.
std::string deflateSegment(const std::string& bytes, bool last = false) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib does not start");
  std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A deflate stream of `bytes` and then `zeros` zero bytes, made of repeated
// segments so that gigabytes of zeros cost only their compressed size here.
std::string deflatedWithZeros(const std::string& bytes, uint64_t zeros) {
  constexpr uint64_t kSegment = uint64_t{16} << 20;
  std::string stream = deflateSegment(bytes);
  const std::string full = zeros >= kSegment ? deflateSegment(std::string(kSegment, '\0')) : "";
  for (; zeros >= kSegment; zeros -= kSegment)
    stream += full;
  stream += deflateSegment(std::string(zeros, '\0'));
  return stream + deflateSegment("", true);
}

// A Pixel Data element header announcing `length` bytes.
std::string pixelHeader(uint32_t length) { return header(0x7FE0, 0x0010, "OW", length); }

// The slice's header with the value of its element (`group`,`number`), of
// a VR with the short form of the header, replaced by `value`.
std::string withValue(const std::string& header, uint16_t group, uint16_t number,
                      const std::string& value) {
  for (size_t at = 0; at < header.size();) {
    const Element e = elementAt(header, at);
    const size_t end = e.valueStart + e.length;
    if (e.group == group && e.number == number)
      return header.substr(0, at) + element(group, number, e.vr, value) + header.substr(end);
    at = end;
  }
  throw std::runtime_error("the slice has no (" + std::to_string(group) + "," +
                           std::to_string(number) + ")");
}

// The slice's header with the US value of (0028,`number`) set to `value`.
std::string withUs(const std::string& header, uint16_t number, uint16_t value) {
  return withValue(header, 0x0028, number, le16(value));
}

// The slice's header with its Rows and Columns set to `side`.
std::string withSide(const std::string& header, uint16_t side) {
  return withUs(withUs(header, 0x0010, side), 0x0011, side);
}

// Preamble, prefix and an explicit VR meta group naming the deflated
// syntax, its UID as `uid`, with `extra` after (0002,0001).
std::string deflatedMeta(const Slice& slice, const std::string& uid, const std::string& extra) {
  const std::string others = metaWithout0000And0010(slice.metaBytes);
  // (0002,0001) leads the others; `extra` goes right after it.
  const Element version = elementAt(others, 0);
  const size_t split = version.valueStart + version.length;
  const std::string rest =
      others.substr(0, split) + extra + others.substr(split) + element(0x0002, 0x0010, "UI", uid);
  return std::string(128, '\0') + "DICM" + groupLength(rest) + rest;
}

std::string implicitDeflatedMeta(const Slice& slice) {
  std::string rest;
  const std::string others = metaWithout0000And0010(slice.metaBytes);
  for (size_t at = 0; at < others.size();) {
    const Element e = elementAt(others, at);
    rest += implicitElement(0x0002, e.number, others.substr(e.valueStart, e.length));
    at = e.valueStart + e.length;
  }
  rest += implicitElement(0x0002, 0x0010, paddedUid(kDeflatedUid));
  return std::string(128, '\0') + "DICM" +
         implicitElement(0x0002, 0x0000, le32(uint32_t(rest.size()))) + rest;
}

// A deflated data set of the slice's header and a pixel data element of
// 300 MiB of zeros.
std::string announcingHundredsOfMiB(const Slice& slice) {
  constexpr uint32_t kPixels = uint32_t{300} << 20;
  return deflatedWithZeros(slice.header + pixelHeader(kPixels), kPixels);
}

// A private group's elements, ascending, of `count` empty LO values from
// group `firstGroup` on.
std::string emptyPrivateElements(uint16_t firstGroup, uint32_t count) {
  std::string bytes;
  bytes.reserve(size_t(count) * 8);
  for (uint16_t group = firstGroup; count > 0; group = uint16_t(group + 2))
    for (uint32_t number = 0x1000; number <= 0xFFFF && count > 0; ++number, --count)
      bytes += header(group, uint16_t(number), "LO", 0);
  return bytes;
}

// The same, in descending tag order.
std::string descendingPrivateElements(uint32_t count) {
  std::string ascending = emptyPrivateElements(0x7FBD - 2 * uint16_t(count >> 16), count);
  std::string bytes;
  bytes.reserve(ascending.size());
  for (size_t at = ascending.size(); at > 0; at -= 8)
    bytes += ascending.substr(at - 8, 8);
  return bytes;
}

// The slice's meta group, its group length covering `extra` after it.
std::string metaWith(const Slice& slice, const std::string& extra) {
  const std::string rest = metaWithout0000And0010(slice.metaBytes) +
                           element(0x0002, 0x0010, "UI", paddedUid(kExplicitUid)) + extra;
  return std::string(128, '\0') + "DICM" + groupLength(rest) + rest;
}

// A Directory Record Sequence of one record whose type is 134 bytes of three
// values, in implicit or explicit VR.
std::string damagedDirectoryRecords(bool explicitVr) {
  const std::string type =
      "SERIES" + std::string(40, 'A') + "\\" + std::string(40, 'B') + "\\" + std::string(46, 'C');
  const std::string record =
      explicitVr ? element(0x0004, 0x1430, "CS", type) : implicitElement(0x0004, 0x1430, type);
  const std::string start = explicitVr ? header(0x0004, 0x1220, "SQ", kUndefinedLength)
                                       : tag(0x0004, 0x1220) + le32(kUndefinedLength);
  return start + item(uint32_t(record.size())) + record + sequenceEnd();
}

// The JPEG slice's pixel data with `count` empty fragments after its offset
// table (which the decoder takes for frame 0), or after its last fragment
// (which it does not read).
std::string withEmptyFragments(const std::string& pixels, uint32_t count, bool last) {
  const size_t at = last ? pixels.size() - 8 : 12 + 8 + read32(pixels, 16);
  std::string fragments;
  fragments.reserve(size_t(count) * 8);
  for (uint32_t i = 0; i < count; ++i)
    fragments += item(0);
  return pixels.substr(0, at) + fragments + pixels.substr(at);
}

// The elements of explicit VR little endian `bytes`, at its top level.
uint64_t elementCount(const std::string& bytes) {
  uint64_t count = 0;
  for (size_t at = 0; at < bytes.size(); ++count) {
    const Element e = elementAt(bytes, at);
    at = e.valueStart + e.length;
  }
  return count;
}

// The objects a file of `megabytes` MiB may hold: one per 64 bytes.
uint64_t allowanceOf(uint64_t megabytes) { return (megabytes << 20) / 64; }

} // namespace

// The header of an explicit VR little endian element.
std::string header(uint16_t group, uint16_t number, const std::string& vr, uint32_t length) {
  if (longForm(vr))
    return tag(group, number) + vr + std::string(2, '\0') + le32(length);
  return tag(group, number) + vr + le16(uint16_t(length));
}

std::string element(uint16_t group, uint16_t number, const std::string& vr,
                    const std::string& value) {
  return header(group, number, vr, uint32_t(value.size())) + value;
}

std::string implicitElement(uint16_t group, uint16_t number, const std::string& value) {
  return tag(group, number) + le32(uint32_t(value.size())) + value;
}

std::string item(uint32_t length) { return tag(0xFFFE, 0xE000) + le32(length); }

std::string nestedSequences(int depth, uint16_t group, uint16_t number) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += header(group, number, "SQ", kUndefinedLength) + item(kUndefinedLength);
    close += itemEnd() + sequenceEnd();
  }
  return open + close;
}
std::string itemEnd() { return tag(0xFFFE, 0xE00D) + le32(0); }
std::string sequenceEnd() { return tag(0xFFFE, 0xE0DD) + le32(0); }

std::string make(Kind kind, const std::string& bytes) {
  const Slice slice = takeApart(bytes);
  const std::string good = std::string(128, '\0') + "DICM" + slice.metaBytes;
  const std::string uid = paddedUid(kDeflatedUid);
  switch (kind) {
  case Kind::MetaWithEmptyElement:
    return deflatedMeta(slice, uid, std::string(8, '\0')) + announcingHundredsOfMiB(slice);
  case Kind::ImplicitMeta:
    return implicitDeflatedMeta(slice) + announcingHundredsOfMiB(slice);
  case Kind::PaddedSyntaxUid:
    return deflatedMeta(slice, kDeflatedUid + std::string(132 - kDeflatedUid.size(), '\0'), "") +
           announcingHundredsOfMiB(slice);
  case Kind::NoPreamble:
    return deflatedMeta(slice, uid, "").substr(132) + announcingHundredsOfMiB(slice);
  case Kind::TrailingZeros:
    return bytes + std::string(size_t{15} << 20, '\0');
  case Kind::DeflatedTrailingZeros:
    return deflatedMeta(slice, uid, "") +
           deflatedWithZeros(slice.header + slice.pixels, uint64_t{15} << 20);
  case Kind::ManyElements:
    return withAdditions(bytes, {emptyPrivateElements(0x7FBD, 1000000)});
  case Kind::ManyItems: {
    std::string items;
    items.reserve(500000 * 8);
    for (int i = 0; i < 500000; ++i)
      items += item(0);
    return good + slice.header + header(0x7FDF, 0x0010, "SQ", kUndefinedLength) + items +
           sequenceEnd() + slice.pixels;
  }
  case Kind::DeepNesting:
    return good + slice.header + nestedSequences(10000, 0x7FDF, 0x0010) + slice.pixels;
  case Kind::ManyFragments:
    return good + slice.header + withEmptyFragments(slice.pixels, 1000000, false);
  case Kind::MetaNesting:
    return metaWith(slice, nestedSequences(1000, 0x0002)) + slice.header + slice.pixels;
  case Kind::DescendingElements:
    return withAdditions(bytes, {descendingPrivateElements(99900)});
  case Kind::DeflatedDescendingElements:
    return withAdditions(bytes, {descendingPrivateElements(50000), 0, true});
  case Kind::DamagedDirectoryRecord: {
    const std::string meta = element(0x0002, 0x0002, "UI", paddedUid(kDirectoryClassUid)) +
                             element(0x0002, 0x0010, "UI", paddedUid(kImplicitUid));
    return std::string(128, '\0') + "DICM" + groupLength(meta) + meta +
           implicitElement(0x0004, 0x1200, std::string(4, '\0')) + damagedDirectoryRecords(false);
  }
  case Kind::SliceWithDamagedDirectoryRecord:
    return good + damagedDirectoryRecords(true) + slice.header + slice.pixels;
  case Kind::HugeDeflatedImage:
    return deflatedMeta(slice, uid, "") +
           deflatedWithZeros(withSide(slice.header, 65535) + pixelHeader(0xFFFFFFF0),
                             uint64_t{1} << 30);
  case Kind::ManySamplesDeflated: {
    constexpr uint32_t kPixels = uint32_t{8192} * 8192 * 31 * 2;
    const std::string header = withUs(withSide(slice.header, 8192), 0x0002, 31);
    return deflatedMeta(slice, uid, "") + deflatedWithZeros(header + pixelHeader(kPixels), kPixels);
  }
  case Kind::DeflatedCostlyHeader:
    return withAdditions(bytes, {emptyPrivateElements(0x7FBD, 99000), 0, true});
  case Kind::ItemsAtTheAllowance:
    return withItems(bytes, uint64_t{16} << 20, allowanceOf(16));
  case Kind::LargeItemsAtTheAllowance:
    return withItems(bytes, uint64_t{64} << 20, allowanceOf(64));
  case Kind::SmallSliceFirst: {
    constexpr uint32_t kBytes = 128 * 128 * 2;
    return good + withValue(withSide(slice.header, 128), 0x0020, 0x0013, "0 ") +
           pixelHeader(kBytes) + slice.pixels.substr(12, kBytes); // after its 12-byte header
  }
  case Kind::LargeDeflatedSlice: {
    constexpr uint32_t kBytes = uint32_t{8192} * 8192 * 2;
    return deflatedMeta(slice, uid, "") +
           deflatedWithZeros(withSide(slice.header, 8192) + pixelHeader(kBytes), kBytes);
  }
  case Kind::DeepPrivateSequence:
    return withAdditions(bytes, {element(0x7FDF, 0x0010, "LO", "ISOSLAB NESTING ") +
                                 nestedSequences(30, 0x7FDF, 0x1000)});
  }
  throw std::logic_error("no such kind");
}

DataSetParts dataSetOf(const std::string& slice) {
  const Slice parts = takeApart(slice);
  return {parts.header, parts.pixels};
}

std::string deflatedFile(const std::string& slice, const std::string& dataSet, size_t damagedAt) {
  const std::string meta = deflatedMeta(takeApart(slice), paddedUid(kDeflatedUid), "");
  if (damagedAt >= dataSet.size())
    return meta + deflateSegment(dataSet, true);
  const char invalidBlock = '\x06'; // not the last, of type 3
  return meta + deflateSegment(dataSet.substr(0, damagedAt)) + invalidBlock +
         deflateSegment(dataSet.substr(damagedAt), true);
}

std::string withAdditions(const std::string& bytes, const Additions& additions) {
  const Slice slice = takeApart(bytes);
  const std::string dataSet =
      slice.header + additions.elements +
      (additions.emptyFragments ? withEmptyFragments(slice.pixels, additions.emptyFragments, true)
                                : slice.pixels);
  if (additions.deflated)
    return deflatedFile(bytes, dataSet);
  return std::string(128, '\0') + "DICM" + slice.metaBytes + dataSet;
}

std::string withItems(const std::string& bytes, uint64_t fileBytes, uint64_t objects) {
  const Slice slice = takeApart(bytes);
  // The sequence, the filling value and the pixel data are objects too.
  const uint64_t others = elementCount(slice.metaBytes) + elementCount(slice.header) + 3;
  if (objects < others)
    throw std::logic_error("the slice alone holds more objects");
  std::string items;
  items.reserve(size_t(objects - others) * 8);
  for (uint64_t i = others; i < objects; ++i)
    items += item(0);
  const std::string before = std::string(128, '\0') + "DICM" + slice.metaBytes + slice.header +
                             header(0x7FDF, 0x1000, "SQ", kUndefinedLength) + items +
                             sequenceEnd() + header(0x7FDF, 0x1001, "OB", 0);
  const uint64_t used = before.size() + slice.pixels.size();
  if (used > fileBytes || (fileBytes - used) % 2 != 0)
    throw std::logic_error("no room for the items in a file of that size");
  return before.substr(0, before.size() - 4) + le32(uint32_t(fileBytes - used)) +
         std::string(fileBytes - used, '\0') + slice.pixels;
}

const char* name(Kind kind) {
  switch (kind) {
  case Kind::MetaWithEmptyElement:
    return "meta with an empty element";
  case Kind::ImplicitMeta:
    return "implicit VR meta";
  case Kind::PaddedSyntaxUid:
    return "padded syntax UID";
  case Kind::NoPreamble:
    return "no preamble";
  case Kind::TrailingZeros:
    return "trailing zeros";
  case Kind::DeflatedTrailingZeros:
    return "deflated trailing zeros";
  case Kind::ManyElements:
    return "many elements";
  case Kind::ManyItems:
    return "many items";
  case Kind::DeepNesting:
    return "deep nesting";
  case Kind::ManyFragments:
    return "many fragments";
  case Kind::HugeDeflatedImage:
    return "huge deflated image";
  case Kind::ManySamplesDeflated:
    return "deflated image of 31 samples";
  case Kind::MetaNesting:
    return "meta nesting";
  case Kind::DescendingElements:
    return "descending elements";
  case Kind::DeflatedDescendingElements:
    return "deflated descending elements";
  case Kind::DamagedDirectoryRecord:
    return "damaged directory record";
  case Kind::SliceWithDamagedDirectoryRecord:
    return "slice with damaged directory record";
  case Kind::DeflatedCostlyHeader:
    return "deflated costly header";
  case Kind::ItemsAtTheAllowance:
    return "items at the allowance";
  case Kind::LargeItemsAtTheAllowance:
    return "large file of items at the allowance";
  case Kind::SmallSliceFirst:
    return "small slice first";
  case Kind::LargeDeflatedSlice:
    return "large deflated slice";
  case Kind::DeepPrivateSequence:
    return "deep private sequence";
  }
  return "";
}

} // namespace hostile
