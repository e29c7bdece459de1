// Deflated files: slices that pydicom wrote in the deflated transfer syntax
// read as the same slices uncompressed, whatever the length of their meta
// group; a file whose data set inflates past what its image can hold, or
// whose deflate stream is damaged or cut short, is refused by name with the
// reason; the meta walk finds the transfer syntax and the data set anywhere.
#include "dcmtk_setup.h"
#include "deflated_dicom.h"
#include "dicom_deflate.h"
#include "dicom_load.h"
#include "dicom_reader.h"
#include "hostile_dicom.h"
#include "process.h"
#include "regular_file.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

class DicomDeflate : public testing::Test {
protected:
  void SetUp() override { setDcmtkLogging(false); }

  pnt read(const std::string& path, std::string* errors = nullptr) {
    return readSlice(reader, path, errors);
  }

  DicomReader1 reader;
};

// A record as text, but for its path and its samples.
std::string keysOf(pnt record) {
  pnt copy = newRecord();
  copy.deepCopy(record);
  copy.erase("fullpath", false);
  copy.erase("data", false);
  std::ostringstream text;
  copy.dump("", text);
  return text.str();
}

TEST_F(DicomDeflate, SlicesReadAsTheSameSlicesUncompressed) {
  TempDir dir;
  SyntheticSeries series;
  series.width = series.height = 48;
  series.slices = 3;
  series.signedPixels = true;
  series.rescaleSlope = 0.5;
  series.rescaleIntercept = -20;
  const std::vector<std::string> plain = writeSeries(series, dir.path);
  for (const bool strict : {false, true}) {
    reader.reject = strict;
    for (const int padMeta : {0, 5000}) { // a meta group of 300 bytes, and one past 4 KiB
      for (const std::string& path : plain) {
        const std::string deflated = path + ".deflated";
        ASSERT_EQ(writeDeflatedDicom("plain", path, deflated, padMeta), "");
        pnt expected = read(path);
        ASSERT_NE(keysOf(expected).find("ImagePositionZ"), std::string::npos);
        std::string errors;
        pnt got = read(deflated, &errors);
        ASSERT_TRUE(got.exists("data")) << deflated << " " << padMeta;
        EXPECT_EQ(keysOf(got), keysOf(expected)) << deflated;
        EXPECT_TRUE(sampleBytes(got) == sampleBytes(expected)) << deflated;
        EXPECT_EQ(errors, "");
      }
    }
  }
}

// pydicom's deflated sample reads as its copy inflated by DCMTK's converter:
// an image of 8 bits stored, which both refuse by name for that reason.
TEST_F(DicomDeflate, SampleFileReadsAsItsInflatedCopy) {
  TempDir dir;
  const std::string deflated = sampleDicom("single_files/image_dfl.dcm");
  const std::string inflated = dir / "inflated.dcm";
  const ProcessResult converted = runProcess({"/usr/bin/dcmconv", "+te", deflated, inflated});
  ASSERT_EQ(converted.status, 0) << converted.err;
  // The reason of the one line a header read put on standard error.
  const auto headerRead = [this](const std::string& path, pnt& record, bool& accepted) {
    testing::internal::CaptureStderr();
    accepted = reader.readHeader(path.c_str(), record);
    const std::string line = testing::internal::GetCapturedStderr();
    const std::string prefix = path + ": skipped (";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
  };
  for (const bool strict : {false, true}) {
    reader.reject = strict;
    pnt expected = newRecord(), got = newRecord();
    bool accepted = true, deflatedAccepted = true;
    const std::string reason = headerRead(inflated, expected, accepted);
    EXPECT_EQ(headerRead(deflated, got, deflatedAccepted), reason) << strict;
    EXPECT_EQ(deflatedAccepted, accepted) << strict;
    EXPECT_EQ(keysOf(got), keysOf(expected)) << strict;
    EXPECT_FALSE(accepted);
    EXPECT_EQ(reason, "8 bits stored; only 9 to 16 are supported)\n");
  }
}

// The refused file is named on standard error with the reason, and the pixel
// read's failure line gives the same reason.
TEST_F(DicomDeflate, HostileAndDamagedFilesAreRefusedByNameWithTheReason) {
  TempDir dir;
  SyntheticSeries series;
  series.width = series.height = 64;
  const std::string source = dir / "slice.dcm";
  writeSlice(series, 0, source);
  ASSERT_EQ(writeDeflatedDicom("plain", source, dir / "whole.dcm"), "");
  const std::string whole = fileBytes(dir / "whole.dcm");
  std::ofstream(dir / "cut.dcm", std::ios::binary) << whole.substr(0, whole.size() / 2);
  // The meta group and an empty deflate stream (a final stored block of no bytes).
  const DicomFileMeta meta =
      readFileMeta(std::make_shared<const RegularFile>((dir / "whole.dcm").c_str()));
  std::ofstream(dir / "empty.dcm", std::ios::binary)
      << whole.substr(0, meta.dataSetOffset) << std::string("\x03\x00", 2);

  struct Case {
    std::string kind; // of the script; "" for a file made here
    int padMeta;
    std::string name;
    std::string reason; // "" for the bound of the image
  };
  const std::string invalidBlock = "deflated data set damaged: invalid block type";
  const Case cases[] = {
      {"bomb", 0, "bomb.dcm", ""},
      {"bomb", 5000, "bomb-padded.dcm", ""},
      {"damaged", 0, "damaged.dcm", invalidBlock},
      {"damaged", 5000, "damaged-padded.dcm", invalidBlock},
      {"", 0, "cut.dcm", "deflated data set cut short"},
      {"", 0, "empty.dcm", "its deflated data set is empty"},
  };
  // The bound: the elements before the pixel data (some hundred bytes here),
  // the 64 x 64 x 2 bytes of pixel data the header describes and the margin.
  const uint64_t leastBound = kInflatedMargin + 64 * 64 * 2;
  const std::regex overBound(
      "deflated data set inflates to more than ([0-9]+) bytes, more than its image can hold");
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    if (!c.kind.empty()) {
      ASSERT_EQ(writeDeflatedDicom(c.kind, source, path, c.padMeta), "");
    }
    for (const bool strict : {false, true}) {
      reader.reject = strict;
      std::string errors;
      pnt record = read(path, &errors);
      EXPECT_TRUE(record.rNs().empty()) << c.name;
      const std::string prefix = path + ": skipped (", suffix = ")\n";
      ASSERT_GT(errors.size(), prefix.size() + suffix.size()) << c.name << ": " << errors;
      ASSERT_EQ(errors.substr(0, prefix.size()), prefix) << errors;
      ASSERT_EQ(errors.substr(errors.size() - suffix.size()), suffix) << errors;
      const std::string reason =
          errors.substr(prefix.size(), errors.size() - prefix.size() - suffix.size());
      std::smatch bound;
      if (c.reason.empty()) {
        ASSERT_TRUE(std::regex_match(reason, bound, overBound)) << reason;
        EXPECT_GE(std::stoull(bound[1]), leastBound) << reason;
        EXPECT_LT(std::stoull(bound[1]), leastBound + 4096) << reason;
      } else {
        EXPECT_EQ(reason, c.reason) << c.name;
      }
      // The pixel read, were it asked, refuses the file for the same reason.
      pnt image = newRecord();
      image.add("fullpath", path);
      image.add("imageW", 64);
      image.add("imageH", 64);
      EXPECT_EQ(reader.decodeImage(image, false).reason, reason) << c.name;
    }
  }
}

// What each inflate cost, in order, while the object lives.
class InflateCosts {
public:
  InflateCosts() {
    costs().clear();
    observeInflates([](const InflateCost& cost) { costs().push_back(cost); });
  }
  ~InflateCosts() { observeInflates(nullptr); }
  InflateCosts(const InflateCosts&) = delete;
  InflateCosts& operator=(const InflateCosts&) = delete;

  // The costs since the last call.
  std::vector<InflateCost> take() { return std::exchange(costs(), {}); }

  // Writes `bytes` as a file of `dir` to be read now, the costs so far taken;
  // returns its path.
  std::string writeFile(const TempDir& dir, const std::string& bytes) {
    const std::string path = dir / "deflated.dcm";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    take();
    return path;
  }

private:
  static std::vector<InflateCost>& costs() {
    static std::vector<InflateCost> all;
    return all;
  }
};

// The reader's header read of `path` (its lines for standard error in
// `errors`) and, when it accepts the file, its pixel read.
struct TwoReads {
  pnt record = newRecord();
  bool accepted = false;
  std::string errors;
  DicomReader1::PixelRead pixels;
};

TwoReads readBoth(const DicomReader1& reader, const std::string& path) {
  TwoReads reads;
  reads.record.add("fullpath", path);
  const DicomReader1::HeaderScan scan = reader.scanHeader(path.c_str(), reads.record);
  reads.accepted = scan.accepted;
  reads.errors = scan.errors;
  if (reads.accepted)
    reads.pixels = reader.decodeImage(reads.record, false);
  return reads;
}

// A slice written by DCMTK as `frames` frames of `side` x `side`, frame 0
// the synthetic slice's and every other one of its own values, uncompressed
// at `plain` and deflated at `deflated`.
void writeFrames(int side, int frames, const std::string& plain, const std::string& deflated) {
  SyntheticSeries series;
  series.width = series.height = side;
  writeSlice(series, 0, plain);
  rewriteSlice(plain, [&](DcmDataset& data) {
    const Uint16* first = nullptr;
    ASSERT_TRUE(data.findAndGetUint16Array(DCM_PixelData, first).good());
    const size_t frame = size_t(side) * size_t(side);
    std::vector<Uint16> words(frame * size_t(frames));
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = i < frame ? first[i] : Uint16(i * 7 % 4001);
    ASSERT_TRUE(data.putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()).good());
    ASSERT_TRUE(data.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str()).good());
  });
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(plain.c_str()).good());
  ASSERT_TRUE(file.saveFile(deflated.c_str(), EXS_DeflatedLittleEndianExplicit).good());
}

// A synthetic slice of side x side written uncompressed at `path`: its bytes
// and its data set taken apart.
struct PlainSlice {
  std::string bytes;
  hostile::DataSetParts parts;
  std::string dataSet() const { return parts.header + parts.pixels; }
};

PlainSlice writePlainSlice(int side, const std::string& path) {
  SyntheticSeries series;
  series.width = series.height = side;
  writeSlice(series, 0, path);
  PlainSlice slice;
  slice.bytes = fileBytes(path);
  slice.parts = hostile::dataSetOf(slice.bytes);
  return slice;
}

// A deflated slice of several frames reads frame 0, as its copy stored
// plainly does, inflating that frame alone: more frames cost no memory, and
// their pixel data is not refused as more than the image holds.
TEST_F(DicomDeflate, MultiFrameSlicesReadFrameZeroAndInflateNoMore) {
  TempDir dir;
  InflateCosts costs;
  uint64_t oneFrameHeld = 0;
  for (const int frames : {1, 3, 200}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string plain = dir / "plain.dcm", deflated = dir / "deflated.dcm";
    writeFrames(256, frames, plain, deflated);
    TwoReads expected = readBoth(reader, plain);
    costs.take();
    TwoReads got = readBoth(reader, deflated);
    ASSERT_TRUE(got.accepted) << got.errors;
    ASSERT_EQ(got.pixels.failure, nullptr) << got.pixels.reason;
    ASSERT_EQ(expected.pixels.failure, nullptr) << expected.pixels.reason;
    EXPECT_TRUE(sampleBytes(got.record) == sampleBytes(expected.record));
    const std::vector<InflateCost> inflates = costs.take();
    ASSERT_EQ(inflates.size(), 2u);             // the header's, the pixels'
    EXPECT_EQ(inflates[1].atOnce, frames == 1); // more frames are streamed up to frame 0's end
    if (frames == 1)
      oneFrameHeld = inflates[1].held;
    EXPECT_GE(inflates[1].held, 256u * 256 * 2);
    EXPECT_LE(inflates[1].held, oneFrameHeld);
  }
}

// The elements before the pixel data may inflate to 16 MiB: a private value
// that makes them that long reads, one byte or one element more is refused
// by name before more than that is inflated, by the header read and the
// pixel read alike.
TEST_F(DicomDeflate, ElementsBeforeThePixelDataInflateTo16MiBAndNoMore) {
  TempDir dir;
  // A frame longer than what zlib inflates at a time.
  const PlainSlice plain = writePlainSlice(256, dir / "plain.dcm");
  const std::string& slice = plain.bytes;
  const hostile::DataSetParts& parts = plain.parts;
  // (7FDF,0010) OB of `length` zeros, then `more`, between the header and the pixel data.
  const auto withPrivateValue = [&](uint64_t length, const std::string& more) {
    return hostile::deflatedFile(
        slice, parts.header + hostile::header(0x7FDF, 0x0010, "OB", uint32_t(length)) +
                   std::string(length, '\0') + more + parts.pixels);
  };
  const uint64_t filling = kMaxInflatedHeader - parts.header.size() - 12;
  const std::string emptyElement = hostile::header(0x7FDF, 0x0011, "LO", 0);
  struct Case {
    const char* what;
    std::string file;
    bool reads;
  };
  const Case cases[] = {
      {"16 MiB", withPrivateValue(filling, ""), true},
      {"16 MiB with two elements", withPrivateValue(filling - 8, emptyElement), true},
      {"a byte more", withPrivateValue(filling + 1, ""), false},
      {"an element more", withPrivateValue(filling, emptyElement), false},
  };
  const std::string tooLong = "deflated data set holds more than 16 MiB before its pixel data";
  pnt expected = read(dir / "plain.dcm");
  InflateCosts costs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = costs.writeFile(dir, c.file);
    std::string errors;
    pnt got = read(path, &errors);
    if (c.reads) {
      ASSERT_TRUE(got.exists("data")) << errors;
      EXPECT_TRUE(sampleBytes(got) == sampleBytes(expected));
      continue;
    }
    EXPECT_EQ(errors, path + ": skipped (" + tooLong + ")\n");
    pnt image = newRecord();
    image.add("fullpath", path);
    image.add("imageW", 256);
    image.add("imageH", 256);
    EXPECT_EQ(reader.decodeImage(image, false).reason, tooLong);
    for (const InflateCost& cost : costs.take()) {
      EXPECT_LE(cost.produced, kMaxInflatedHeader + 12);
      EXPECT_LE(cost.held, kMaxInflatedHeader + 4096);
    }
  }
}

// An image of 8192 on a side, the most the storage takes, reads deflated as
// stored plainly, either way round; one pixel more on either side is refused
// by name before any of its pixels is inflated.
TEST_F(DicomDeflate, ImagesUpTo8192OnASideReadAndLargerOnesAreNamed) {
  TempDir dir;
  InflateCosts costs;
  for (const SideCase& c : kSidesAtAndPastTheBound) {
    const std::string size = c.size();
    SCOPED_TRACE(size);
    SyntheticSeries series;
    series.width = c.columns;
    series.height = c.rows;
    writeSlice(series, 0, dir / "plain.dcm");
    series.deflated = true;
    const std::string path = dir / "deflated.dcm";
    writeSlice(series, 0, path);
    for (const bool strict : {false, true}) {
      reader.reject = strict;
      costs.take();
      TwoReads got = readBoth(reader, path);
      if (c.read) {
        ASSERT_TRUE(got.accepted || strict) << got.errors; // -r 1 wants square slices
        if (strict)
          continue;
        ASSERT_EQ(got.pixels.failure, nullptr) << got.pixels.reason;
        TwoReads expected = readBoth(reader, dir / "plain.dcm");
        EXPECT_TRUE(sampleBytes(got.record) == sampleBytes(expected.record));
        continue;
      }
      const std::string reason = size + " pixels; at most 8192 on a side are supported";
      EXPECT_FALSE(got.accepted);
      EXPECT_EQ(got.errors, path + ": skipped (" + reason + ")\n");
      pnt image = newRecord();
      image.add("fullpath", path);
      image.add("imageW", c.columns);
      image.add("imageH", c.rows);
      EXPECT_EQ(reader.decodeImage(image, false).reason, reason);
      for (const InflateCost& cost : costs.take())
        EXPECT_LT(cost.produced, 64u << 10); // the header, not 4 MiB of pixels
    }
  }
  reader.reject = false;
}

// Each deflated file is inflated once for its header, without its pixel
// data, and once for its pixels: damage inside the pixel data, from its first
// byte on, is the pixel read's to name.
TEST_F(DicomDeflate, TheHeaderReadInflatesNoPixelsAndThePixelReadInflatesThemOnce) {
  TempDir dir;
  const PlainSlice plain = writePlainSlice(256, dir / "plain.dcm");
  const std::string& slice = plain.bytes;
  const uint64_t frame = 256 * 256 * 2;
  const std::string dataSet = plain.dataSet();
  const size_t pixelsStart = dataSet.size() - frame;
  InflateCosts costs;
  struct Case {
    const char* what;
    size_t damagedAt;
  };
  for (const Case c : {Case{"whole", std::string::npos}, Case{"damaged at its pixels", pixelsStart},
                       Case{"damaged inside its pixels", pixelsStart + frame / 2}}) {
    SCOPED_TRACE(c.what);
    const std::string path =
        costs.writeFile(dir, hostile::deflatedFile(slice, dataSet, c.damagedAt));
    TwoReads got = readBoth(reader, path);
    ASSERT_TRUE(got.accepted) << got.errors;
    const std::vector<InflateCost> inflates = costs.take();
    ASSERT_EQ(inflates.size(), 2u);
    EXPECT_LT(inflates[0].produced, frame / 8) << "the header read";
    if (c.damagedAt != std::string::npos) {
      EXPECT_EQ(got.pixels.reason, "deflated data set damaged: invalid block type");
      continue;
    }
    ASSERT_EQ(got.pixels.failure, nullptr) << got.pixels.reason;
    EXPECT_GE(inflates[1].produced, dataSet.size());
    EXPECT_LT(inflates[1].produced, dataSet.size() + frame / 8) << "the pixel read";
  }
}

// The pixel read inflates a slice's whole stream at once when it ends within
// 64 KiB of its pixel data, bytes after the pixel data included, and streams
// it otherwise (more bytes after it, damage): the same pixels either way, and
// damage named as zlib names it.
TEST_F(DicomDeflate, ThePixelReadInflatesAtOnceWhatFitsAndStreamsTheRest) {
  TempDir dir;
  const PlainSlice plain = writePlainSlice(128, dir / "plain.dcm");
  const std::string& slice = plain.bytes;
  const std::string dataSet = plain.dataSet();
  // Data Set Trailing Padding (FFFC,FFFC) of `bytes`, after the pixel data.
  const auto padding = [](size_t bytes) {
    return hostile::element(0xFFFC, 0xFFFC, "OB", std::string(bytes - 12, '\0'));
  };
  struct Case {
    const char* what;
    std::string file;
    bool atOnce;
    std::string failure; // "" when it reads as the plain slice
  };
  const Case cases[] = {
      {"the data set", hostile::deflatedFile(slice, dataSet), true, ""},
      {"64 KiB after it", hostile::deflatedFile(slice, dataSet + padding(64 << 10)), true, ""},
      {"a byte more", hostile::deflatedFile(slice, dataSet + padding((64 << 10) + 2)), false, ""},
      {"damage in the pixels", hostile::deflatedFile(slice, dataSet, dataSet.size() - 1000), false,
       "deflated data set damaged: invalid block type"},
  };
  pnt expected = read(dir / "plain.dcm");
  InflateCosts costs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = costs.writeFile(dir, c.file);
    TwoReads got = readBoth(reader, path);
    ASSERT_TRUE(got.accepted) << got.errors;
    const std::vector<InflateCost> inflates = costs.take();
    ASSERT_EQ(inflates.size(), 2u);
    EXPECT_FALSE(inflates[0].atOnce) << "the header read";
    EXPECT_EQ(inflates[1].atOnce, c.atOnce);
    EXPECT_EQ(got.pixels.reason, c.failure);
    if (c.failure.empty()) {
      EXPECT_TRUE(sampleBytes(got.record) == sampleBytes(expected));
    }
  }
}

// The memory of an inflate is kept for the next one on the thread where it
// goes, the smallest block that holds what is asked; the blocks of one
// thread are not another's. (On threads of the test's own, which keep
// nothing yet.)
TEST(InflateBlock, IsKeptForTheNextInflateOnItsThread) {
  const auto addressOf = [](size_t bytes) {
    const InflateBlock block(bytes);
    return block.data();
  };
  std::thread([&] {
    const unsigned char* small = nullptr;
    const unsigned char* large = nullptr;
    {
      const InflateBlock a(1000), b(kKeptInflateBlock);
      small = a.data();
      large = b.data();
    }
    EXPECT_EQ(addressOf(10), small);
    EXPECT_EQ(addressOf(1001), large);
    EXPECT_EQ(addressOf(kKeptInflateBlock), large);
    // Both are kept here meanwhile: another thread gets memory of its own.
    std::thread([&] {
      const unsigned char* other = addressOf(1000);
      EXPECT_NE(other, small);
      EXPECT_NE(other, large);
    }).join();
  }).join();
}

// Elements of the file meta group (0002).
std::string element(uint16_t number, const char* vr, const std::string& value) {
  return hostile::element(0x0002, number, vr, value);
}

std::string implicitElement(uint16_t number, const std::string& value) {
  return hostile::implicitElement(0x0002, number, value);
}

std::string lengthOf(const std::string& group) {
  const uint32_t n = uint32_t(group.size());
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
}

std::string groupLength(const std::string& group) { return element(0x0000, "UL", lengthOf(group)); }

const std::string kPreamble = std::string(128, '\0') + "DICM";
const std::string kVersion = element(0x0001, "OB", std::string("\0\1", 2));
const std::string kExplicitLe = element(0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
// The first element of a data set: (0008,0005) CS "ISO_IR 100".
const std::string kDataSet("\x08\x00\x05\x00"
                           "CS\x0a\x00"
                           "ISO_IR 100",
                           18);

// The transfer syntax and the start of the data set as DCMTK's read of the
// whole file takes them, however the group is written.
TEST(DicomFileMeta, TransferSyntaxAndDataSetAsDcmtkReadsThem) {
  const std::string& preamble = kPreamble;
  const std::string deflatedUid("1.2.840.10008.1.2.1.99\0", 24);
  const std::string deflated = element(0x0010, "UI", deflatedUid);
  const std::string& explicitLe = kExplicitLe;
  const std::string& version = kVersion;
  const std::string padded = element(0x0001, "OB", std::string(5000, '\0'));
  // An element of group 0000 inside the group, which its length covers.
  const std::string empty(8, '\0');
  const std::string implicitGroup =
      implicitElement(0x0001, std::string("\0\1", 2)) + implicitElement(0x0010, deflatedUid);
  const std::string binaryUid = element(0x0010, "OB", deflatedUid);
  const std::string paddedUid =
      element(0x0010, "UI", deflatedUid + std::string(132 - deflatedUid.size(), '\0'));
  const std::string sopClass = element(0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
  // Compressed bytes that begin as a group 0002 tag would.
  const std::string likeATag =
      std::string("\x02\x00\x10\x00UI\x16\x00", 8) + "1.2.840.10008.1.2.1.99";
  const std::string& dataSet = kDataSet;

  struct Case {
    const char* what;
    std::string meta; // the file up to its data set
    std::string rest;
    bool dicm, deflated;
  };
  const Case cases[] = {
      {"group length", preamble + groupLength(version + deflated) + version + deflated, dataSet,
       true, true},
      {"no group length", preamble + version + sopClass + deflated, dataSet, true, true},
      {"UID past 4 KiB", preamble + groupLength(padded + deflated) + padded + deflated, dataSet,
       true, true},
      {"no group length, UID past 4 KiB", preamble + padded + sopClass + deflated, dataSet, true,
       true},
      {"data set that looks like group 0002",
       preamble + groupLength(version + deflated) + version + deflated, likeATag, true, true},
      {"explicit little endian",
       preamble + groupLength(version + explicitLe) + version + explicitLe, dataSet, true, false},
      {"the first of two UIDs", preamble + version + explicitLe + deflated, dataSet, true, false},
      {"an element of group 0000 in it",
       preamble + groupLength(version + empty + deflated) + version + empty + deflated, dataSet,
       true, true},
      {"implicit VR", preamble + implicitElement(0x0000, lengthOf(implicitGroup)) + implicitGroup,
       dataSet, true, true},
      {"UID padded to 132 bytes", preamble + groupLength(version + paddedUid) + version + paddedUid,
       dataSet, true, true},
      {"no preamble", groupLength(version + deflated) + version + deflated, dataSet, false, true},
      {"a UID of another VR", preamble + groupLength(version + binaryUid) + version + binaryUid,
       dataSet, true, false},
      {"no meta group", preamble, dataSet, true, false},
      {"no DICM", std::string(128, '\0') + "DICN" + version + deflated, dataSet, false, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "meta.dcm";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.meta << c.rest;
    const auto file = std::make_shared<const RegularFile>(path.c_str());
    ASSERT_TRUE(file->isOpen());
    const DicomFileMeta meta = readFileMeta(file);
    EXPECT_EQ(meta.failure, "") << c.what;
    EXPECT_EQ(meta.dicm, c.dicm) << c.what;
    EXPECT_EQ(meta.deflated, c.deflated) << c.what;
    if (meta.found) {
      EXPECT_EQ(meta.dataSetOffset, c.meta.size()) << c.what;
    }
  }
}

// The loader reads the meta group through readFileMeta: what it refuses
// there, the loader refuses for the same reason, before DCMTK reads it; a
// DICOMDIR by its class is no image, without a word.
TEST(DicomFileMeta, TheLoaderReadsTheMetaGroupThroughIt) {
  setDcmtkLogging(false);
  const std::string& preamble = kPreamble;
  const std::string& version = kVersion;
  const std::string& explicitLe = kExplicitLe;
  const std::string directory = element(0x0002, "UI", std::string("1.2.840.10008.1.3.10", 20));
  const std::string sequence = hostile::header(0x0002, 0x1000, "SQ", hostile::kUndefinedLength) +
                               hostile::item(hostile::kUndefinedLength) + hostile::itemEnd() +
                               hostile::sequenceEnd();
  const std::string& dataSet = kDataSet;
  struct Case {
    const char* what;
    std::string bytes;
    std::string failure; // "" when it reads
    bool named;          // the loader's failure is worth a word to the user
  };
  const std::string inMeta = "its file meta group holds a sequence";
  const std::string directoryFailure = "it is a DICOM directory (DICOMDIR), not an image";
  const Case cases[] = {
      {"a sequence",
       preamble + groupLength(version + sequence + explicitLe) + version + sequence + explicitLe +
           dataSet,
       inMeta, true},
      {"1,000 nested sequences, no group length",
       preamble + version + hostile::nestedSequences(1000, 0x0002) + explicitLe + dataSet, inMeta,
       true},
      {"a DICOMDIR",
       preamble + groupLength(version + directory + explicitLe) + version + directory + explicitLe +
           dataSet,
       directoryFailure, false},
      {"an image", preamble + groupLength(version + explicitLe) + version + explicitLe + dataSet,
       "", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "meta.dcm";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const DicomFileMeta meta = readFileMeta(std::make_shared<const RegularFile>(path.c_str()));
    EXPECT_EQ(meta.failure.empty() && meta.directory ? directoryFailure : meta.failure, c.failure);
    LoadedDicom file;
    EXPECT_EQ(file.load(path.c_str(), LoadedDicom::Header), c.failure.empty());
    EXPECT_EQ(file.failure(), c.failure);
    if (!c.failure.empty()) {
      EXPECT_EQ(file.looksLikeDicom(), c.named);
    }
  }
}

} // namespace
