// The header walk: where a data set ends for the parse (after its own pixel
// data), what it counts at every depth and how it follows sequences of every
// encoding DCMTK reads, where it refuses, and that it asks for more bytes
// only while more may come.
#include "dicom_header_walk.h"
#include "hostile_dicom.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

using namespace hostile;

std::string us(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

// The walk of `bytes` in a memory file.
DataSetWalk walk(const std::string& bytes, DataSetSyntax syntax = {}, bool moreToCome = false) {
  const int fd = memfd_create("walk", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  const DataSetWalk result = walkDataSet(fd, 0, bytes.size(), moreToCome, syntax);
  close(fd);
  return result;
}

const std::string kRows = element(0x0028, 0x0010, "US", us(4));
const std::string kColumns = element(0x0028, 0x0011, "US", us(3));
const std::string kPixels = element(0x7FE0, 0x0010, "OW", std::string(24, '\x7f'));
const std::string kAfter = element(0xFFFC, 0xFFFC, "OB", std::string(16, '\0'));

std::string sequence(const std::string& items) {
  return header(0x0008, 0x1140, "SQ", uint32_t(items.size())) + items;
}

std::string nestedSequences(int depth) {
  std::string bytes;
  for (int i = 0; i < depth; ++i)
    bytes += header(0x0008, 0x1140, "SQ", kUndefinedLength) + item(kUndefinedLength);
  for (int i = 0; i < depth; ++i)
    bytes += itemEnd() + sequenceEnd();
  return bytes;
}

std::string emptyElements(uint32_t count) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i)
    bytes += header(uint16_t(0x0009 + 2 * (i >> 16)), uint16_t(i), "LO", 0);
  return bytes;
}

TEST(DataSetWalkTest, EndsAfterThePixelDataAndCountsAtEveryDepth) {
  const std::string fragment = item(6) + std::string("\xff\xd8\xff\xd9\0\0", 6);
  const std::string encapsulated = header(0x7FE0, 0x0010, "OB", kUndefinedLength) + item(0) +
                                   fragment + fragment + sequenceEnd();
  const std::string uid("1.2\0", 4);
  const std::string twoItems = item(12) + element(0x0008, 0x1150, "UI", uid) +
                               item(kUndefinedLength) + element(0x0008, 0x1155, "UI", uid) +
                               itemEnd();
  const std::string twoImplicitItems = item(12) + implicitElement(0x0008, 0x1150, uid) +
                                       item(kUndefinedLength) +
                                       implicitElement(0x0008, 0x1155, uid) + itemEnd();
  // In a UN value of undefined length the items are implicit VR, as DCMTK
  // reads them; read as explicit VR, "4\0\0\0" would be a VR.
  const std::string unknownSequence =
      header(0x0009, 0x1010, "UN", kUndefinedLength) + item(kUndefinedLength) +
      implicitElement(0x0009, 0x1011, "1234") + itemEnd() + sequenceEnd();
  // A value that begins like a sequence but is no sequence (an item in an
  // item) is a plain value; the item the walk took counts.
  const std::string likeASequence = element(0x0009, 0x1012, "OB", item(8) + item(0));
  struct Case {
    const char* what;
    std::string bytes;
    DataSetSyntax syntax;
    uint64_t end;
    uint32_t elements, fragments;
    bool pixelData, encapsulated;
    bool directoryRecords = false;
  };
  const std::string head = kRows + kColumns;
  const std::string implicitHead =
      implicitElement(0x0028, 0x0010, us(4)) + implicitElement(0x0028, 0x0011, us(3));
  const Case cases[] = {
      {"native pixel data",
       head + kPixels + kAfter,
       {},
       (head + kPixels).size(),
       3,
       0,
       true,
       false},
      {"encapsulated pixel data",
       head + encapsulated + kAfter,
       {},
       (head + encapsulated).size(),
       3,
       3,
       true,
       true},
      {"no pixel data", head + kAfter, {}, (head + kAfter).size(), 3, 0, false, false},
      {"a sequence of two items",
       sequence(twoItems) + head + kPixels,
       {},
       (sequence(twoItems) + head + kPixels).size(),
       8,
       0,
       true,
       false},
      {"UN of undefined length",
       unknownSequence + head + kPixels,
       {},
       (unknownSequence + head + kPixels).size(),
       6,
       0,
       true,
       false},
      {"a value like a sequence",
       likeASequence + head + kPixels,
       {},
       (likeASequence + head + kPixels).size(),
       5,
       0,
       true,
       false},
      {"implicit VR, a sequence of defined length",
       implicitElement(0x0008, 0x1140, twoImplicitItems) + implicitHead +
           implicitElement(0x7FE0, 0x0010, std::string(24, '\0')),
       {false, false},
       (implicitElement(0x0008, 0x1140, twoImplicitItems) + implicitHead).size() + 32,
       8,
       0,
       true,
       false},
      {"explicit VR big endian",
       std::string("\x00\x28\x00\x10US\x00\x02\x00\x04\x00\x28\x00\x11US\x00\x02\x00\x03", 20) +
           std::string("\x7f\xe0\x00\x10OW\0\0\0\0\0\x04\1\2\3\4", 16) + kAfter,
       {true, true},
       36,
       3,
       0,
       true,
       false},
      {"a DICOMDIR's records",
       header(0x0004, 0x1220, "SQ", kUndefinedLength) + item(kUndefinedLength) +
           element(0x0004, 0x1430, "CS", "IMAGE ") + itemEnd() + sequenceEnd(),
       {},
       50,
       3,
       0,
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSetWalk got = walk(c.bytes, c.syntax);
    ASSERT_EQ(got.outcome, DataSetWalk::Complete) << got.refusal;
    EXPECT_EQ(got.end, c.end);
    EXPECT_EQ(got.elements, c.elements);
    EXPECT_EQ(got.fragments, c.fragments);
    EXPECT_EQ(got.pixelDataFound, c.pixelData);
    EXPECT_EQ(got.encapsulated, c.encapsulated);
    EXPECT_EQ(got.directoryRecords, c.directoryRecords);
    if (c.pixelData) {
      EXPECT_EQ(got.image.rows, 4);
      EXPECT_EQ(got.image.columns, 3);
    }
  }
}

TEST(DataSetWalkTest, RefusesPastEachBoundAndNotBefore) {
  std::string fragments = header(0x7FE0, 0x0010, "OB", kUndefinedLength);
  for (uint32_t i = 0; i < kMaxPixelFragments; ++i)
    fragments += item(0);
  struct Case {
    const char* what;
    std::string within, past; // at the bound, and one over it
    std::string refusal;
  };
  const Case cases[] = {
      {"elements", emptyElements(kMaxHeaderElements), emptyElements(kMaxHeaderElements + 1),
       "its header holds more than 100000 elements and items"},
      {"depth", nestedSequences(kMaxSequenceDepth), nestedSequences(kMaxSequenceDepth + 1),
       "its sequences nest more than 32 deep"},
      {"fragments", fragments + sequenceEnd(), fragments + item(0) + sequenceEnd(),
       "its pixel data holds more than 10000 fragments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk(c.within).outcome, DataSetWalk::Complete);
    const DataSetWalk past = walk(c.past);
    EXPECT_EQ(past.outcome, DataSetWalk::Refused);
    EXPECT_EQ(past.refusal, c.refusal);
  }
}

// Bytes that end inside the data set: a walk of a stream still coming asks
// for more, one of a whole file leaves the end to the parse.
TEST(DataSetWalkTest, AsksForMoreOnlyWhileMoreMayCome) {
  const std::string whole = kRows + kColumns + sequence(item(0)) + kPixels;
  for (size_t cut : {size_t(3), kRows.size() + 5, (kRows + kColumns).size() + 14}) {
    const std::string bytes = whole.substr(0, cut);
    SCOPED_TRACE(cut);
    EXPECT_EQ(walk(bytes, {}, true).outcome, DataSetWalk::NeedsMore);
    const DataSetWalk last = walk(bytes);
    EXPECT_EQ(last.outcome, DataSetWalk::Complete);
    EXPECT_EQ(last.end, cut);
  }
  // The native pixel data's header is enough: its value need not have come.
  const DataSetWalk header = walk(whole.substr(0, whole.size() - 20), {}, true);
  EXPECT_EQ(header.outcome, DataSetWalk::Complete);
  EXPECT_EQ(header.end, whole.size());
  EXPECT_EQ(header.pixelValueStart, whole.size() - 24);
}

} // namespace
