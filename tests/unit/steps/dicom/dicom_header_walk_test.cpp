// The header walk: where a data set ends for the parse (after its own pixel
// data), what it counts at every depth, that it descends exactly where
// DCMTK's own parse builds sequences and fragments, where it refuses, that it
// asks for more bytes only while more may come, and where a meta group ends.
#include "dcmtk_objects.h"
#include "dcmtk_setup.h"
#include "dicom_header_walk.h"
#include "hostile_dicom.h"
#include "step_test_support.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using namespace hostile;

// Packs a 16-bit value as two little-endian bytes, the form of a US value here. For example, us(4)
// gives "\x04\x00", so the Rows element below carries 4.
std::string us(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

// A memory file of `bytes`, closed when it goes.
class MemoryFile {
public:
  // The write must store every byte, because the walk is handed bytes.size() as the length to
  // read; a short write would leave it walking less than the case built.
  explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("walk", MFD_CLOEXEC)) {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  ~MemoryFile() { close(fd_); }
  int fd() const { return fd_; }

private:
  const int fd_;
};

// The walk of `bytes` as a data set.
DataSetWalk walk(const std::string& bytes, DataSetSyntax syntax = {}, bool moreToCome = false,
                 uint64_t allowance = kMinHeaderObjects) {
  // The MemoryFile is a temporary that lasts until the end of this full expression, so its
  // descriptor stays open for the whole walk and closes as soon as the walk returns. With
  // moreToCome false, the bytes are treated as a whole file rather than a stream still arriving.
  return walkDataSet(MemoryFile(bytes).fd(), 0, bytes.size(), moreToCome, syntax, allowance);
}

// The walk of `bytes` as a meta group.
DataSetWalk metaWalk(const std::string& bytes, DataSetSyntax syntax = {}) {
  return walkMetaGroup(MemoryFile(bytes).fd(), 0, bytes.size(), syntax, kMinHeaderObjects);
}

// Rows 4 and Columns 3 are what the walk must report as image.rows and image.columns whenever it
// finds pixel data.
const std::string kRows = element(0x0028, 0x0010, "US", us(4));
const std::string kColumns = element(0x0028, 0x0011, "US", us(3));
// The 24 bytes are 4 × 3 pixels of two bytes each. In explicit VR an OW header is 12 bytes, so the
// element takes 36.
const std::string kPixels = element(0x7FE0, 0x0010, "OW", std::string(24, '\x7f'));
// An element placed after the pixel data: the walk's end must stop before it.
const std::string kAfter = element(0xFFFC, 0xFFFC, "OB", std::string(16, '\0'));

// The sequence's defined length is exactly the byte size of its items, so it ends where they do.
// (0008,1140) is a sequence in the standard dictionary, so DCMTK descends into it.
std::string sequence(const std::string& items) {
  return header(0x0008, 0x1140, "SQ", uint32_t(items.size())) + items;
}

// Builds count empty LO headers in strictly rising tag order. The element number is the low 16
// bits of i, and the group rises by 2 every 65,536 elements, so i = 65,537 gives (000B,0001) after
// (0009,FFFF).
std::string emptyElements(uint32_t count) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i)
    bytes += header(uint16_t(0x0009 + 2 * (i >> 16)), uint16_t(i), "LO", 0);
  return bytes;
}

TEST(DataSetWalkTest, EndsAfterThePixelDataAndCountsAtEveryDepth) {
  // One fragment: an 8-byte item header whose length 6 matches the six value bytes that follow, so
  // the item ends exactly there.
  const std::string fragment = item(6) + std::string("\xff\xd8\xff\xd9\0\0", 6);
  // The expected fragment count of 3 includes the empty first item; the sequence delimiter adds
  // nothing.
  const std::string encapsulated = header(0x7FE0, 0x0010, "OB", kUndefinedLength) + item(0) +
                                   fragment + fragment + sequenceEnd();
  // Four bytes, with a NUL padding the UID to even length. item(12) below is the 8-byte explicit
  // short header of the UI element plus these 4 bytes.
  const std::string uid("1.2\0", 4);
  // One item of defined length and one of undefined length closed by an item delimiter, covering
  // both ways an item ends.
  const std::string twoItems = item(12) + element(0x0008, 0x1150, "UI", uid) +
                               item(kUndefinedLength) + element(0x0008, 0x1155, "UI", uid) +
                               itemEnd();
  // In implicit VR an element header is a tag plus a 4-byte length, also 8 bytes, so item(12)
  // still fits exactly.
  const std::string twoImplicitItems = item(12) + implicitElement(0x0008, 0x1150, uid) +
                                       item(kUndefinedLength) +
                                       implicitElement(0x0008, 0x1155, uid) + itemEnd();
  // In a UN value of undefined length the items are implicit VR, as DCMTK
  // reads them; read as explicit VR, "4\0\0\0" would be a VR.
  const std::string unknownSequence =
      header(0x0009, 0x1010, "UN", kUndefinedLength) + item(kUndefinedLength) +
      implicitElement(0x0009, 0x1011, "1234") + itemEnd() + sequenceEnd();
  // end is the byte offset where the data set ends for the parse. elements counts elements and
  // items, but not delimiters. fragments counts the items of encapsulated pixel data.
  struct Case {
    const char* what;
    std::string bytes;
    DataSetSyntax syntax;
    uint64_t end;
    uint64_t elements, fragments;
    bool pixelData, encapsulated;
  };
  const std::string head = kRows + kColumns;
  const std::string implicitHead =
      implicitElement(0x0028, 0x0010, us(4)) + implicitElement(0x0028, 0x0011, us(3));
  // The two-item case gives 8: the sequence, its 2 items, their 2 elements and the 3 of head +
  // kPixels. The UN case gives 6: UN, its item, its element and those 3. The implicit case's + 32
  // is the 8-byte implicit pixel header plus 24 bytes. The big endian case ends at 36: two US
  // elements of 10 bytes, then a 12-byte OW header and 4 value bytes. The DICOMDIR case ends at 50
  // = 12 + 8 + 14 + 8 + 8, all its bytes.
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
      {"the records of a DICOMDIR",
       header(0x0004, 0x1220, "SQ", kUndefinedLength) + item(kUndefinedLength) +
           element(0x0004, 0x1430, "CS", "IMAGE ") + itemEnd() + sequenceEnd(),
       {},
       50,
       3,
       0,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSetWalk got = walk(c.bytes, c.syntax);
    // The refusal text is printed on failure. Being an ASSERT, a walk that does not complete ends
    // the whole test, not just this case.
    ASSERT_EQ(got.outcome, DataSetWalk::Complete) << got.refusal;
    EXPECT_EQ(got.end, c.end);
    EXPECT_EQ(got.elements, c.elements);
    EXPECT_EQ(got.fragments, c.fragments);
    EXPECT_EQ(got.pixelDataFound, c.pixelData);
    EXPECT_EQ(got.encapsulated, c.encapsulated);
    if (c.pixelData) {
      EXPECT_EQ(got.image.rows, 4);
      EXPECT_EQ(got.image.columns, 3);
    }
  }
}

// A private creator and its elements that a dictionary entry made here
// knows: (0019,xx10) is a sequence, (0019,xx12) pixel data.
const char kTestCreator[] = "ISOSLAB TESTS";

// The static's lambda runs only on the first call, so calls from several tests add the entries to
// DCMTK's global dictionary once per process.
void addPrivateTestEntries() {
  static const bool added = [] {
    // The dictionary is taken for writing here and must be released by wrunlock below; the entries
    // are created with new and handed to it.
    DcmDataDictionary& dictionary = dcmDataDict.wrlock();
    // Under a creator at (0019,0010) holding kTestCreator, this entry matches (0019,1010), and its
    // VR SQ makes DCMTK read that value as a sequence.
    dictionary.addEntry(new DcmDictEntry(0x0019, 0x0010, DcmVR(EVR_SQ), "IsoslabTestSequence", 1, 1,
                                         "private", OFTrue, kTestCreator));
    dictionary.addEntry(new DcmDictEntry(0x0019, 0x0012, DcmVR(EVR_px), "IsoslabTestPixels", 1, 1,
                                         "private", OFTrue, kTestCreator));
    dcmDataDict.wrunlock();
    return true;
  }();
  (void)added;
}

// Big-endian counterparts of us(): be16(0x7FE0) gives "\x7F\xE0", and be32 puts the high half
// first.
std::string be16(uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(uint16_t(v >> 16)) + be16(uint16_t(v)); }

// Explicit VR big endian element headers and items.
std::string bigEndianHeader(uint16_t group, uint16_t number, const std::string& vr,
                            uint32_t length) {
  // These four VRs take the long form: two zero reserved bytes and a 4-byte length, 12 bytes in
  // all. Every other VR gets a 2-byte length, 8 bytes in all.
  const bool longForm = vr == "OB" || vr == "SQ" || vr == "UN" || vr == "OW";
  return be16(group) + be16(number) + vr +
         (longForm ? std::string(2, '\0') + be32(length) : be16(uint16_t(length)));
}
std::string bigEndianItem(uint32_t length) { return be16(0xFFFE) + be16(0xE000) + be32(length); }

// Where DCMTK reads a value as a sequence or fragments, the walk descends and
// counts what DCMTK builds; a value that only begins like a sequence is
// bytes to both, whatever its VR, syntax or private creator.
TEST(DataSetWalkTest, DescendsExactlyWhereDcmtkBuildsSequencesAndFragments) {
  setDcmtkLogging(false);
  // The private entries must be in the dictionary before any loadFile, or DCMTK would not read
  // (0019,1010) and (0019,1012) under the test creator as a sequence and as pixel data.
  addPrivateTestEntries();
  // A value that begins as an item of undefined length would.
  const std::string likeAnItem =
      item(kUndefinedLength) + implicitElement(0x0009, 0x1020, "AB") + itemEnd() + sequenceEnd();
  // Gives 5 objects once an undefined-length value holding it is descended: the enclosing element,
  // two items and their two elements. item(8) holds exactly one empty implicit header.
  const std::string implicitItems = item(kUndefinedLength) +
                                    implicitElement(0x0008, 0x1150, "1.2\0") + itemEnd() + item(8) +
                                    implicitElement(0x0008, 0x1155, "") + sequenceEnd();
  // Has no closing delimiter, so it serves a defined-length SQ, and, with sequenceEnd added, an
  // undefined one.
  const std::string explicitItems = item(kUndefinedLength) +
                                    element(0x0008, 0x1150, "UI", std::string("1.2\0", 4)) +
                                    itemEnd() + item(8) + element(0x0008, 0x1155, "UI", "");
  // 14 bytes: the trailing space pads the creator to even length.
  const std::string creator = element(0x0019, 0x0010, "LO", "ISOSLAB TESTS ");
  const std::string otherCreator = element(0x0019, 0x0010, "LO", "SOMEONE ELSE");
  const std::string implicitCreator = implicitElement(0x0019, 0x0010, "ISOSLAB TESTS ");
  const std::string implicitOtherCreator = implicitElement(0x0019, 0x0010, "SOMEONE ELSE");
  // An empty first item, a 4-byte fragment, a 2-byte fragment, then the delimiter. With the pixel
  // element these make 4 objects, and 5 with a creator in front.
  const std::string fragments =
      item(0) + item(4) + "\xff\xd8\xff\xd9" + item(2) + std::string(2, '\0') + sequenceEnd();
  struct Case {
    const char* what;
    std::string bytes;
    E_TransferSyntax xfer;
    // The elements, items and fragments DCMTK builds of it; 0 when DCMTK
    // refuses it (the walk then leaves it to DCMTK).
    uint64_t objects;
  };
  // The private OB under the dictionary's creator counts 2: the creator, and the element left as
  // bytes. The implicit private sequence counts 6 with its creator, 1 without one, 2 with another
  // creator, and 3 when the creator follows it. The undefined-length implicit cases keep the 4 tag
  // bytes and put four 0xFF bytes as the length. A non-pixel OB of undefined length is 0: DCMTK
  // refuses it.
  const Case cases[] = {
      // Explicit VR little endian.
      {"OB beginning like an item", element(0x0009, 0x1010, "OB", likeAnItem),
       EXS_LittleEndianExplicit, 1},
      {"OB of a million bytes beginning like an item",
       element(0x0009, 0x1010, "OB", likeAnItem + std::string(1 << 20, '\0')),
       EXS_LittleEndianExplicit, 1},
      {"UN of defined length beginning like an item", element(0x0009, 0x1010, "UN", likeAnItem),
       EXS_LittleEndianExplicit, 1},
      {"UN of undefined length", header(0x0009, 0x1010, "UN", kUndefinedLength) + implicitItems,
       EXS_LittleEndianExplicit, 5},
      {"an unknown VR of undefined length",
       header(0x0009, 0x1010, "UN", kUndefinedLength).replace(4, 2, "XX") + implicitItems,
       EXS_LittleEndianExplicit, 5},
      {"SQ of defined length", element(0x0008, 0x1140, "SQ", explicitItems),
       EXS_LittleEndianExplicit, 5},
      {"SQ of undefined length",
       header(0x0008, 0x1140, "SQ", kUndefinedLength) + explicitItems + sequenceEnd(),
       EXS_LittleEndianExplicit, 5},
      {"a known sequence as OB", element(0x0008, 0x1140, "OB", likeAnItem),
       EXS_LittleEndianExplicit, 1},
      {"OB of undefined length", header(0x0009, 0x1010, "OB", kUndefinedLength) + likeAnItem,
       EXS_LittleEndianExplicit, 0},
      {"Pixel Data of undefined length", header(0x7FE0, 0x0010, "OB", kUndefinedLength) + fragments,
       EXS_LittleEndianExplicit, 4},
      {"private pixel data by the dictionary",
       creator + header(0x0019, 0x1012, "OB", kUndefinedLength) + fragments,
       EXS_LittleEndianExplicit, 5},
      {"private OB of undefined length of another creator",
       otherCreator + header(0x0019, 0x1012, "OB", kUndefinedLength) + fragments,
       EXS_LittleEndianExplicit, 0},
      {"a private sequence of the dictionary as OB",
       creator + element(0x0019, 0x1010, "OB", likeAnItem), EXS_LittleEndianExplicit, 2},
      // Explicit VR big endian.
      {"big endian OB beginning like an item",
       bigEndianHeader(0x0009, 0x1010, "OB", 8) + bigEndianItem(kUndefinedLength),
       EXS_BigEndianExplicit, 1},
      {"big endian SQ",
       bigEndianHeader(0x0008, 0x1140, "SQ", 16) + bigEndianItem(8) +
           bigEndianHeader(0x0008, 0x1150, "UI", 0),
       EXS_BigEndianExplicit, 3},
      {"big endian UN of undefined length (items in implicit VR little endian)",
       bigEndianHeader(0x0009, 0x1010, "UN", kUndefinedLength) + implicitItems,
       EXS_BigEndianExplicit, 5},
      // Implicit VR little endian.
      {"implicit: a known sequence", implicitElement(0x0008, 0x1140, implicitItems),
       EXS_LittleEndianImplicit, 5},
      {"implicit: a known sequence of undefined length",
       hostile::implicitElement(0x0008, 0x1140, "").substr(0, 4) + std::string(4, '\xff') +
           implicitItems,
       EXS_LittleEndianImplicit, 5},
      {"implicit: an unknown private value beginning like an item",
       implicitElement(0x0009, 0x1010, likeAnItem), EXS_LittleEndianImplicit, 1},
      {"implicit: an unknown value of undefined length",
       implicitElement(0x0009, 0x1010, "").substr(0, 4) + std::string(4, '\xff') + implicitItems,
       EXS_LittleEndianImplicit, 5},
      {"implicit: a private sequence with its creator",
       implicitCreator + implicitElement(0x0019, 0x1010, implicitItems), EXS_LittleEndianImplicit,
       6},
      {"implicit: the private sequence without a creator",
       implicitElement(0x0019, 0x1010, implicitItems), EXS_LittleEndianImplicit, 1},
      {"implicit: the private sequence with another creator",
       implicitOtherCreator + implicitElement(0x0019, 0x1010, implicitItems),
       EXS_LittleEndianImplicit, 2},
      {"implicit: the creator after the element",
       implicitElement(0x0019, 0x0011, "x ") + implicitElement(0x0019, 0x1010, implicitItems) +
           implicitCreator,
       EXS_LittleEndianImplicit, 3},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same path; ios::trunc drops the bytes of a longer earlier case.
    const std::string path = dir / "walked.dcm";
    // The stream is a temporary, flushed and closed at the end of this statement, before loadFile
    // opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    DcmDataset dataset;
    // The bytes hold no meta group, so DCMTK is told the transfer syntax instead of reading it.
    const OFCondition status = dataset.loadFile(path.c_str(), c.xfer);
    const DcmXfer xfer(c.xfer);
    const DataSetWalk got =
        walk(c.bytes, {xfer.isExplicitVR(), xfer.getByteOrder() == EBO_BigEndian});
    ASSERT_EQ(got.outcome, DataSetWalk::Complete) << got.refusal;
    // DCMTK's load fails exactly in the cases marked 0, while the walk completes for every case.
    EXPECT_EQ(status.bad(), c.objects == 0) << status.text();
    if (c.objects != 0) {
      // The walk's object count must match what objectsIn finds in DCMTK's data set, and the walk
      // must reach the last byte.
      EXPECT_EQ(objectsIn(dataset, c.xfer), c.objects);
      EXPECT_EQ(got.objects(), c.objects);
      EXPECT_EQ(got.end, c.bytes.size());
    }
  }
}

// Each bound is tried at its limit, where the walk completes, and one step past it, where it
// refuses with that bound's message.
TEST(DataSetWalkTest, RefusesPastEachBoundAndNotBefore) {
  // A small allowance keeps these cases quick; the expected refusal text names the same 1000.
  constexpr uint64_t kAllowance = 1000;
  // The pixel element plus 999 empty items make exactly 1,000 objects, since the delimiter is not
  // counted. The past case adds one more item, for 1,001.
  std::string fragments = header(0x7FE0, 0x0010, "OB", kUndefinedLength);
  for (uint64_t i = 0; i < kAllowance - 1; ++i)
    fragments += item(0);
  std::string items = header(0x0009, 0x1000, "SQ", kUndefinedLength);
  for (uint64_t i = 0; i < kAllowance - 1; ++i)
    items += item(0);
  // 1,000 elements, then a smaller tag 10,000 times: each walks back past
  // the 1,000 (a duplicate is not inserted, but walks as far).
  std::string disorder = emptyElements(1000);
  // 10,000 × 1,000 = 10,000,000 out-of-order pairs, exactly the bound. The past case's (0008,0002)
  // follows (0008,0001) but precedes all 1,000, adding 1,000 more.
  for (int i = 0; i < 10000; ++i)
    disorder += header(0x0008, 0x0001, "LO", 0);
  // 100 private creators, then private elements of no creator's block: each
  // looks through the 100.
  std::string creators;
  // i / 200 is 0 for all 100 creators, so they sit at (0009,0010) to (0009,0073).
  for (uint16_t i = 0; i < 100; ++i)
    creators += element(uint16_t(0x0009 + 2 * (i / 200)), uint16_t(0x10 + i % 200), "LO", "AB");
  // Puts 100,000 empty private elements in groups from 0101 upward, 4,096 to a group, none under a
  // creator: 100,000 × 100 = 10,000,000 look-ups, the bound. The past case's (7001,1000) adds 100
  // more.
  for (uint32_t i = 0; i < 100000; ++i)
    creators += header(uint16_t(0x0101 + 2 * (i >> 12)), uint16_t(0x1000 + (i & 0xFFF)), "LO", 0);
  // In implicit VR, 9,999 elements, Waveform Bits Allocated after them, then
  // Waveform Data 1,000 times: DCMTK searches the item up to the first for
  // the VR of each (10,000 steps).
  std::string searches;
  // Puts 9,999 empty implicit elements in groups 4001, 4003 and 4005, in rising order.
  for (uint32_t i = 0; i < 9999; ++i)
    searches +=
        implicitElement(uint16_t(0x4001 + 2 * (i >> 12)), uint16_t(0x1000 + (i & 0xFFF)), "");
  searches += implicitElement(0x5400, 0x1004, us(16));
  const std::string waveform = implicitElement(0x5400, 0x1010, us(0));
  // 1,000 searches of 10,000 steps make 10,000,000, the bound; the past case adds one more
  // Waveform Data.
  for (int i = 0; i < 1000; ++i)
    searches += waveform;
  struct Case {
    const char* what;
    std::string within, past; // at the bound, and one over it
    std::string refusal;
    DataSetSyntax syntax = {};
    uint64_t allowance = kMinHeaderObjects;
  };
  // Both look-up cases end with this one message and the same bound of 10,000,000 steps.
  const std::string lookups = "its header takes more than 10000000 steps to look up its private "
                              "creators and the elements its VRs depend on";
  const std::string tooMany = "its header holds more than 1000 elements, items and fragments";
  const Case cases[] = {
      {"elements",
       emptyElements(kAllowance),
       emptyElements(kAllowance + 1),
       tooMany,
       {},
       kAllowance},
      {"items", items + sequenceEnd(), items + item(0) + sequenceEnd(), tooMany, {}, kAllowance},
      {"fragments",
       fragments + sequenceEnd(),
       fragments + item(0) + sequenceEnd(),
       tooMany,
       {},
       kAllowance},
      {"depth", nestedSequences(kMaxSequenceDepth, 0x0008, 0x1140),
       nestedSequences(kMaxSequenceDepth + 1, 0x0008, 0x1140),
       "its sequences nest more than 32 deep"},
      {"disorder", disorder, disorder + header(0x0008, 0x0002, "LO", 0),
       "its header holds more than 10000000 pairs of elements out of tag order"},
      {"look-ups of creators", creators, creators + header(0x7001, 0x1000, "LO", 0), lookups},
      {"look-ups of VRs", searches, searches + waveform, lookups, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSetWalk within = walk(c.within, c.syntax, false, c.allowance);
    EXPECT_EQ(within.outcome, DataSetWalk::Complete) << within.refusal;
    const DataSetWalk past = walk(c.past, c.syntax, false, c.allowance);
    EXPECT_EQ(past.outcome, DataSetWalk::Refused);
    EXPECT_EQ(past.refusal, c.refusal);
  }
}

// These points fit one object per 64 bytes with a floor of 131,072. 8 MiB / 64 = 131,072, 64 bytes
// more gives 131,073, and 1 GiB / 64 = 2^24.
TEST(DataSetWalkTest, TheAllowanceGrowsWithTheSize) {
  EXPECT_EQ(headerObjectAllowance(0), 131072u);
  EXPECT_EQ(headerObjectAllowance(uint64_t{8} << 20), 131072u);
  EXPECT_EQ(headerObjectAllowance((uint64_t{8} << 20) + 64), 131073u);
  EXPECT_EQ(headerObjectAllowance(uint64_t{1} << 30), uint64_t{1} << 24);
}

// Bytes that end inside the data set: a walk of a stream still coming asks
// for more, one of a whole file leaves the end to the parse.
TEST(DataSetWalkTest, AsksForMoreOnlyWhileMoreMayCome) {
  // 76 bytes: Rows and Columns of 10 each, an empty-item sequence of 20 (12 + 8), then Pixel Data
  // of 36 (12 + 24).
  const std::string whole = kRows + kColumns + sequence(item(0)) + kPixels;
  // The cuts fall inside the Rows tag (3), inside the Columns header (15), and inside the item
  // header (34 = 20 + 12 + 2).
  for (size_t cut : {size_t(3), kRows.size() + 5, (kRows + kColumns).size() + 14}) {
    const std::string bytes = whole.substr(0, cut);
    SCOPED_TRACE(cut);
    EXPECT_EQ(walk(bytes, {}, true).outcome, DataSetWalk::NeedsMore);
    const DataSetWalk last = walk(bytes);
    // Without more to come, the walk completes with its end at the cut and leaves the truncation
    // to DCMTK's parse.
    EXPECT_EQ(last.outcome, DataSetWalk::Complete);
    EXPECT_EQ(last.end, cut);
  }
  // The native pixel data's header is enough: its value need not have come.
  const DataSetWalk header = walk(whole.substr(0, whole.size() - 20), {}, true);
  EXPECT_EQ(header.outcome, DataSetWalk::Complete);
  EXPECT_EQ(header.end, whole.size());
  EXPECT_EQ(header.pixelValueStart, whole.size() - 24);
}

// The meta group ends where DCMTK's read of it does: after the length its
// group length gives, or, without one, where a tag of another group comes;
// a sequence in it is refused before DCMTK would descend into it.
TEST(DataSetWalkTest, MetaGroupEndsWhereDcmtkStopsAndHoldsNoSequence) {
  // 14 bytes in explicit VR: a 12-byte OB header and two value bytes.
  const std::string version = element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
  // The UID's 19 characters plus a NUL pad make 20, an even length; the whole element is 28 bytes.
  const std::string syntax =
      element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
  // The count in the 4 little-endian bytes excludes the group length element's own 12 bytes. For
  // version + syntax it is 14 + 28 = 42.
  const auto groupLength = [](const std::string& rest) {
    const uint32_t n = uint32_t(rest.size());
    return element(0x0002, 0x0000, "UL",
                   std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
  };
  // With no group length, this group 0008 tag is where the meta group ends.
  const std::string dataSet = element(0x0008, 0x0005, "CS", "ISO_IR 100");
  const std::string nested = header(0x0002, 0x0100, "SQ", kUndefinedLength) +
                             item(kUndefinedLength) + itemEnd() + sequenceEnd();
  struct Case {
    const char* what;
    std::string meta, rest;
    DataSetSyntax syntax;
    std::string refusal; // "" when it is read
  };
  // In the second case the length covers the group 0008 element, so the meta group ends after it.
  // "No meta group" ends at 0, because its first tag is already of another group.
  const Case cases[] = {
      {"group length", groupLength(version + syntax) + version + syntax, dataSet, {}, ""},
      {"group length over a data set element",
       groupLength(version + syntax + dataSet) + version + syntax + dataSet,
       "",
       {},
       ""},
      {"no group length", version + syntax, dataSet, {}, ""},
      {"implicit VR",
       implicitElement(0x0002, 0x0001, std::string("\0\1", 2)) +
           implicitElement(0x0002, 0x0010, std::string("1.2.840.10008.1.2.1\0", 20)),
       dataSet,
       {false, false},
       ""},
      {"no meta group", "", dataSet, {}, ""},
      {"a sequence",
       version + nested + syntax,
       dataSet,
       {},
       "its file meta group holds a sequence"},
      {"a sequence in the group's length",
       groupLength(version + syntax + nested) + version + syntax + nested,
       dataSet,
       {},
       "its file meta group holds a sequence"},
      {"1,000 nested sequences",
       version + nestedSequences(1000, 0x0002),
       dataSet,
       {},
       "its file meta group holds a sequence"},
      {"UN of undefined length",
       version + header(0x0002, 0x0100, "UN", kUndefinedLength) + item(kUndefinedLength) +
           itemEnd() + sequenceEnd(),
       dataSet,
       {},
       "its file meta group holds a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The meta group and what follows are walked together; end must land exactly at the meta
    // group's size.
    const DataSetWalk got = metaWalk(c.meta + c.rest, c.syntax);
    if (!c.refusal.empty()) {
      EXPECT_EQ(got.outcome, DataSetWalk::Refused);
      EXPECT_EQ(got.refusal, c.refusal);
      continue;
    }
    ASSERT_EQ(got.outcome, DataSetWalk::Complete) << got.refusal;
    EXPECT_EQ(got.end, c.meta.size());
  }
}

} // namespace
