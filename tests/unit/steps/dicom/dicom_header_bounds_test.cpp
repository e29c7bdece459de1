// Each bound of the header walk through the real loader and the reader, on
// each dimension it bounds: a slice whose header is at the bound reads, its
// pixels those of the slice, and one past it is skipped by name with the
// reason. The elements, items and fragments: the allowance of a small file
// (131072), of a file large enough that its size sets it (one per 64 bytes),
// and of a deflated data set (16 MiB / 64); sequences nested 32 deep; pairs
// of elements out of tag order, in the data set, in an item and deflated;
// DCMTK's look-ups of private creators and of the elements that decide an
// implicit VR.
#include "dcmtk_objects.h"
#include "dcmtk_setup.h"
#include "hostile_dicom.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostile::element;
using hostile::header;
using hostile::implicitElement;
using hostile::item;
using hostile::kUndefinedLength;
using hostile::sequenceEnd;

std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

// `count` empty private elements of group `group` on, ascending.
std::string emptyElements(uint16_t group, uint32_t count) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i)
    bytes += header(uint16_t(group + 2 * (i / 0xF000)), uint16_t(0x1000 + i % 0xF000), "LO", 0);
  return bytes;
}

std::string emptyItems(uint32_t count) {
  std::string bytes = header(0x7F01, 0x1000, "SQ", kUndefinedLength);
  for (uint32_t i = 0; i < count; ++i)
    bytes += item(0);
  return bytes + sequenceEnd();
}

// A private OB value of `length` zero bytes, ahead of the others.
std::string padding(uint64_t length) {
  return header(0x0029, 0x1000, "OB", uint32_t(length)) + std::string(length, '\0');
}

// `count` private elements, then a smaller tag `repeats` times: each walks
// back past the `count` (a duplicate is not inserted, but walks as far).
std::string outOfOrder(uint16_t group, uint32_t count, uint32_t repeats) {
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i)
    bytes += header(uint16_t(group + 2), uint16_t(0x1000 + i), "LO", 0);
  for (uint32_t i = 0; i < repeats; ++i)
    bytes += header(group, 0x1000, "LO", 0);
  return bytes;
}

// One step more: a tag just before the largest of the `count`.
std::string oneStepOutOfOrder(uint16_t group, uint32_t count) {
  return header(uint16_t(group + 2), uint16_t(0x1000 + count - 2), "LO", 0);
}

// An item of a private sequence holding `elements`.
std::string inAnItem(const std::string& elements) {
  return header(0x7F05, 0x1000, "SQ", kUndefinedLength) + item(kUndefinedLength) + elements +
         hostile::itemEnd() + sequenceEnd();
}

class DicomHeaderBounds : public testing::Test {
protected:
  void SetUp() override {
    setDcmtkLogging(false);
    SyntheticSeries series;
    writeSlice(series, 0, dir / "slice.dcm");
    series.jpegLossless = true;
    writeSlice(series, 0, dir / "jpeg.dcm");
    slice = fileBytes(dir / "slice.dcm");
    jpeg = fileBytes(dir / "jpeg.dcm");
  }

  // The elements, items and fragments of the file's meta group and data set,
  // as DCMTK reads them.
  static uint64_t objectsOf(const std::string& path, bool withMeta = true) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
    DcmDataset& dataset = *file.getDataset();
    return (withMeta ? file.getMetaInfo()->card() : 0) +
           objectsIn(dataset, dataset.getOriginalXfer());
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // The slice converted by DCMTK into implicit VR little endian, with
  // `elements` (implicit VR) before its pixel data, and how many elements
  // its data set has before them.
  std::string implicitSlice(const std::string& elements, uint64_t* before = nullptr) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile((dir / "slice.dcm").c_str()).good());
    EXPECT_TRUE(file.saveFile((dir / "implicit.dcm").c_str(), EXS_LittleEndianImplicit).good());
    if (before)
      *before = file.getDataset()->card() - 1;
    std::string bytes = fileBytes(dir / "implicit.dcm");
    const size_t pixels = bytes.rfind(std::string("\xe0\x7f\x10\x00", 4) + le32(32 * 32 * 2));
    EXPECT_NE(pixels, std::string::npos);
    return bytes.insert(pixels, elements);
  }

  TempDir dir;
  std::string slice, jpeg;
  DicomReader1 reader;
};

TEST_F(DicomHeaderBounds, EachBoundReadsAtItAndRefusesPastIt) {
  const uint64_t plainObjects = objectsOf(dir / "slice.dcm");
  const uint64_t jpegObjects = objectsOf(dir / "jpeg.dcm");
  // The deflated data set has an allowance of its own, its meta group aside.
  const uint64_t plainDataSet = objectsOf(dir / "slice.dcm", false);
  constexpr uint64_t kLarge = 150000;
  const uint64_t deflatedAllowance = 262144; // 16 MiB / 64
  // A file of `base` objects and `kind`'s `count`, and a padding value that
  // makes its size 64 x `objects` exactly (its 12 header bytes and value one
  // object more).
  const auto sized = [&](const std::string& source, uint64_t objects, const std::string& added,
                         uint32_t fragments) {
    const uint64_t bare = hostile::withAdditions(source, {added, fragments}).size();
    return hostile::withAdditions(source, {padding(64 * objects - bare - 12) + added, fragments});
  };
  struct Case {
    const char* what;
    std::string within, past;
    std::string reason;
    const std::string* source; // the slice whose pixels it holds
  };
  const std::string tooMany = "its header holds more than ";
  const std::string objectsReason = " elements, items and fragments";
  constexpr uint64_t kSmall = 131072;
  const uint32_t smallElements = uint32_t(kSmall - plainObjects);
  const uint32_t largeElements = uint32_t(kLarge - plainObjects - 1);
  const uint32_t smallItems = uint32_t(kSmall - plainObjects - 1);
  const uint32_t largeItems = uint32_t(kLarge - plainObjects - 2);
  const uint32_t smallFragments = uint32_t(kSmall - jpegObjects);
  const uint32_t largeFragments = uint32_t(kLarge - jpegObjects - 1);
  const uint32_t deflatedElements = uint32_t(deflatedAllowance - plainDataSet);
  // 10,000 private creators and private elements of no creator's block after
  // them: each looks through the 1,000; one more element finds its creator
  // first.
  std::string creators;
  for (uint16_t i = 0; i < 1000; ++i)
    creators += element(uint16_t(0x7F01 + 2 * (i / 200)), uint16_t(0x10 + i % 200), "LO", "AB");
  for (uint32_t i = 0; i < 10000; ++i)
    creators += header(0x7F0B, uint16_t(0x1000 + i), "LO", 0);
  // In implicit VR: elements up to 9,999 in all, Waveform Bits Allocated, and
  // Waveform Data 1,000 times, whose VR DCMTK decides by searching the item
  // up to the 10,000th.
  uint64_t before = 0;
  implicitSlice("", &before);
  std::string searches;
  for (uint64_t i = before; i < 9999; ++i)
    searches += implicitElement(0x4001, uint16_t(0x1000 + i), "");
  searches += implicitElement(0x5400, 0x1004, le16(16));
  const std::string waveform = implicitElement(0x5400, 0x1010, le16(0));
  for (int i = 0; i < 1000; ++i)
    searches += waveform;
  const std::string outOfOrderReason =
      "its header holds more than 10000000 pairs of elements out of tag order";
  const std::string lookUpReason = "its header takes more than 10000000 steps to look up its "
                                   "private creators and the elements its VRs depend on";
  const Case cases[] = {
      {"elements of a small file",
       hostile::withAdditions(slice, {emptyElements(0x7F01, smallElements)}),
       hostile::withAdditions(slice, {emptyElements(0x7F01, smallElements + 1)}),
       tooMany + "131072" + objectsReason, &slice},
      {"elements of a large file", sized(slice, kLarge, emptyElements(0x7F01, largeElements), 0),
       sized(slice, kLarge, emptyElements(0x7F01, largeElements + 1), 0),
       tooMany + "150000" + objectsReason, &slice},
      {"items of a small file", hostile::withAdditions(slice, {emptyItems(smallItems)}),
       hostile::withAdditions(slice, {emptyItems(smallItems + 1)}),
       tooMany + "131072" + objectsReason, &slice},
      {"items of a large file", sized(slice, kLarge, emptyItems(largeItems), 0),
       sized(slice, kLarge, emptyItems(largeItems + 1), 0), tooMany + "150000" + objectsReason,
       &slice},
      {"fragments of a small file", hostile::withAdditions(jpeg, {"", smallFragments}),
       hostile::withAdditions(jpeg, {"", smallFragments + 1}), tooMany + "131072" + objectsReason,
       &jpeg},
      {"fragments of a large file", sized(jpeg, kLarge, "", largeFragments),
       sized(jpeg, kLarge, "", largeFragments + 1), tooMany + "150000" + objectsReason, &jpeg},
      {"elements of a deflated data set",
       hostile::withAdditions(slice, {emptyElements(0x7F01, deflatedElements), 0, true}),
       hostile::withAdditions(slice, {emptyElements(0x7F01, deflatedElements + 1), 0, true}),
       tooMany + std::to_string(deflatedAllowance) + objectsReason, &slice},
      {"nesting", hostile::withAdditions(slice, {hostile::nestedSequences(32, 0x7F01)}),
       hostile::withAdditions(slice, {hostile::nestedSequences(33, 0x7F01)}),
       "its sequences nest more than 32 deep", &slice},
      {"elements out of order", hostile::withAdditions(slice, {outOfOrder(0x7F01, 1000, 10000)}),
       hostile::withAdditions(slice,
                              {outOfOrder(0x7F01, 1000, 10000) + oneStepOutOfOrder(0x7F01, 1000)}),
       outOfOrderReason, &slice},
      {"elements out of order in an item",
       hostile::withAdditions(slice, {inAnItem(outOfOrder(0x0009, 1000, 10000))}),
       hostile::withAdditions(
           slice, {inAnItem(outOfOrder(0x0009, 1000, 10000) + oneStepOutOfOrder(0x0009, 1000))}),
       outOfOrderReason, &slice},
      {"elements out of order, deflated",
       hostile::withAdditions(slice, {outOfOrder(0x7F01, 1000, 10000), 0, true}),
       hostile::withAdditions(
           slice, {outOfOrder(0x7F01, 1000, 10000) + oneStepOutOfOrder(0x7F01, 1000), 0, true}),
       outOfOrderReason, &slice},
      {"look-ups of private creators", hostile::withAdditions(slice, {creators}),
       hostile::withAdditions(slice, {creators + header(0x7F01, 0x1000, "LO", 0)}), lookUpReason,
       &slice},
      {"look-ups of the elements that decide a VR", implicitSlice(searches),
       implicitSlice(searches + waveform), lookUpReason, &slice},
  };
  const JpegDecoders decoders;
  std::string errors;
  pnt plain = readSlice(reader, dir / "slice.dcm", &errors);
  pnt plainJpeg = readSlice(reader, dir / "jpeg.dcm", &errors);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string within = write("within.dcm", c.within);
    pnt read = readSlice(reader, within, &errors);
    ASSERT_TRUE(read.exists("data")) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(sampleBytes(read) == sampleBytes(c.source == &jpeg ? plainJpeg : plain));
    const std::string past = write("past.dcm", c.past);
    EXPECT_TRUE(readSlice(reader, past, &errors).rNs().empty());
    EXPECT_EQ(errors, past + ": skipped (" + c.reason + ")\n");
  }
}

} // namespace
