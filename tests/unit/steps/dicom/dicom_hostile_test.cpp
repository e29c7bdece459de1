// Hostile files of a few kilobytes to a few megabytes: each is refused by name
// with the reason before DCMTK builds what it describes, or, where only bytes
// after the pixel data are wrong, read as the slice it holds; whatever DCMTK
// would make of the bytes, its parse cannot go deeper or on for longer than
// the reader allows.
#include "dcmtk_setup.h"
#include "dicom_load.h"
#include "dicom_reader.h"
#include "dicom_stream.h"
#include "hostile_dicom.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include "dicom_header_walk.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostile::Kind;

class DicomHostile : public testing::Test {
protected:
  void SetUp() override {
    setDcmtkLogging(false);
    SyntheticSeries series;
    series.width = series.height = 256;
    writeSlice(series, 0, dir / "good.dcm");
    series.jpegLossless = true;
    writeSlice(series, 0, dir / "good-jpeg.dcm");
  }

  std::string write(Kind kind) {
    const std::string path = dir / "hostile.dcm";
    const bool jpeg = kind == Kind::ManyFragments;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << hostile::make(kind, fileBytes(dir / (jpeg ? "good-jpeg.dcm" : "good.dcm")));
    return path;
  }

  pnt read(const std::string& path, std::string& errors) {
    return readSlice(reader, path, &errors, false);
  }

  TempDir dir;
  DicomReader1 reader;
};

TEST_F(DicomHostile, FilesThatWouldCostGigabytesOrTheStackAreRefusedByNameOrReadAsTheirSlice) {
  const std::string overBound = "deflated data set inflates to more than ";
  const std::string tooMany = "its header holds more than 131072 elements, items and fragments";
  const std::string outOfOrder =
      "its header holds more than 10000000 pairs of elements out of tag order";
  struct Case {
    Kind kind;
    bool needsLenient;  // no DICM prefix: only -r 0 reads it
    std::string reason; // its start; "" when the file reads as the good slice
  };
  const Case cases[] = {
      {Kind::MetaWithEmptyElement, false, overBound},
      {Kind::ImplicitMeta, false, overBound},
      {Kind::PaddedSyntaxUid, false, overBound},
      {Kind::NoPreamble, true, overBound},
      {Kind::TrailingZeros, false, ""},
      {Kind::DeflatedTrailingZeros, false, ""},
      {Kind::ManyElements, false, tooMany},
      {Kind::ManyItems, false, tooMany},
      {Kind::DeepNesting, false, "its sequences nest more than 32 deep"},
      {Kind::ManyFragments, false, tooMany},
      {Kind::MetaNesting, false, "its file meta group holds a sequence"},
      {Kind::DescendingElements, false, outOfOrder},
      {Kind::DeflatedDescendingElements, false, outOfOrder},
      {Kind::HugeDeflatedImage, false,
       "65535 x 65535 pixels; at most 8192 on a side are supported"},
      {Kind::ManySamplesDeflated, false, "31 samples per pixel; only 1 is supported"},
      {Kind::DamagedDirectoryRecord, false, "-"},
      {Kind::SliceWithDamagedDirectoryRecord, false,
       "its Directory Record Type (0004,1430) is damaged"},
  };
  std::string errors;
  reader.reject = false;
  pnt good = read(dir / "good.dcm", errors);
  ASSERT_TRUE(good.exists("data"));
  for (const Case& c : cases) {
    SCOPED_TRACE(hostile::name(c.kind));
    const std::string path = write(c.kind);
    for (const bool strict : {false, true}) {
      if (strict && c.needsLenient)
        continue;
      reader.reject = strict;
      pnt record = read(path, errors);
      if (c.reason.empty()) {
        ASSERT_TRUE(record.exists("data")) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(sampleBytes(record) == sampleBytes(good));
        continue;
      }
      EXPECT_TRUE(record.rNs().empty());
      if (c.reason == "-") {
        EXPECT_EQ(errors, "");
        continue;
      }
      const std::string prefix = path + ": skipped (" + c.reason;
      EXPECT_EQ(errors.substr(0, prefix.size()), prefix) << errors;
      // The pixel read, were it asked, refuses the file for the same reason.
      pnt image = newRecord();
      image.add("fullpath", path);
      image.add("imageW", 256);
      image.add("imageH", 256);
      EXPECT_EQ(reader.decodeImage(image, false).reason.substr(0, c.reason.size()), c.reason);
    }
  }
}

// The stacks a read may run on: glibc's default under the usual 8 MiB limit,
// and the smaller ones of `ulimit -s 256` and less.
constexpr size_t kStacks[] = {size_t{8} << 20, size_t{256} << 10, size_t{128} << 10};

// Where the header walk and DCMTK could read the bytes differently, the
// stream still stops DCMTK: past its reads, or deeper than a few levels of
// sequences take or than the thread's stack holds, whatever the bytes.
TEST_F(DicomHostile, TheStreamStopsAParseThatGoesDeeperOrLongerThanAllowed) {
  struct Case {
    Kind kind;
    uint64_t reads;
    DicomFileStream::Stop stop;
  };
  const Case cases[] = {
      {Kind::DeepNesting, UINT64_MAX, DicomFileStream::Stop::TooDeep},
      {Kind::ManyElements, 100000, DicomFileStream::Stop::TooManyReads},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.kind);
    for (const size_t stack : kStacks) {
      onStackOf(stack, [&] {
        SCOPED_TRACE(std::string(hostile::name(c.kind)) + ", stack of " +
                     std::to_string(stack >> 10) + " KiB");
        const auto file = std::make_shared<const RegularFile>(path.c_str());
        DicomFileStream stream(file, c.reads);
        DcmFileFormat format;
        format.transferInit();
        EXPECT_TRUE(format.read(stream, EXS_Unknown, EGL_noChange, 4096).bad());
        format.transferEnd();
        EXPECT_EQ(stream.stopped(), c.stop);
      });
    }
  }
}

// The stack backstop never refuses what the header walk lets through: a
// slice whose sequences nest as deep as the walk allows reads on every such
// stack, through the real loader.
TEST_F(DicomHostile, SequencesNestedAsDeepAsTheWalkAllowsReadOnSmallStacks) {
  const std::string path = dir / "nested.dcm";
  std::ofstream(path, std::ios::binary) << hostile::withAdditions(
      fileBytes(dir / "good.dcm"), {hostile::nestedSequences(kMaxSequenceDepth, 0x7FDF, 0x0010)});
  std::string errors;
  pnt good = read(dir / "good.dcm", errors);
  for (const size_t stack : kStacks) {
    onStackOf(stack, [&] {
      SCOPED_TRACE("stack of " + std::to_string(stack >> 10) + " KiB");
      pnt record = read(path, errors);
      ASSERT_TRUE(record.exists("data")) << errors;
      EXPECT_TRUE(sampleBytes(record) == sampleBytes(good));
    });
  }
}

// DCMTK never inflates: a stream that DCMTK reads as deflated refuses to.
TEST_F(DicomHostile, DcmtkIsRefusedTheInflate) {
  const auto file = std::make_shared<const RegularFile>(write(Kind::MetaWithEmptyElement).c_str());
  DicomFileStream stream(file, UINT64_MAX);
  DcmFileFormat format;
  format.transferInit();
  const OFCondition status = format.read(stream, EXS_Unknown, EGL_noChange, 4096);
  format.transferEnd();
  EXPECT_STREQ(status.text(), "Deflated data sets are inflated by the reader, not by DCMTK");
}

} // namespace
