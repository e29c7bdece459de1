// Reading single DICOM files: header keys, strict mode, pixels of every
// transfer syntax DCMTK decodes here, clean refusal of the others, and
// parseFloats.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include "progress.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

// Each test gets a fresh DicomReader1, shared by every read within that test, so a reject or log
// setting made mid-test holds for every later header and pixel read in it.
class DicomFile : public testing::Test {
protected:
  // Turns DCMTK logging off before each test, so the tests that compare captured stdout or stderr
  // exactly see only the reader's own lines.
  void SetUp() override { setDcmtkLogging(false); }

  // The header record of a file, empty when rejected.
  pnt header(const std::string& path, bool* accepted = nullptr) {
    // The record starts with only eventType and fullpath; readHeader adds the header keys to it,
    // and on refusal the record is left with no entries at all, as the rNs().empty() checks below
    // require.
    pnt record = newRecord();
    record.add("eventType", steps::EVENT_DATA, true);
    record.add("fullpath", path, true);
    const bool kept = reader.readHeader(path.c_str(), record);
    // Callers that only need the side effects of a header read, such as log lines or progress
    // text, pass no flag.
    if (accepted)
      *accepted = kept;
    return record;
  }

  // Header and pixels of a file that must be accepted and decoded.
  pnt image(const std::string& path, bool withTags = false) {
    bool accepted = false;
    pnt record = header(path, &accepted);
    // EXPECT rather than ASSERT, so a failed read still returns the record and the caller's own
    // checks report what is missing.
    EXPECT_TRUE(accepted) << path;
    if (accepted) {
      // readImage returns 1 when it has decoded the pixels into record["data"], and 0 when it
      // fails, in which case the tests below expect the record to be emptied.
      EXPECT_EQ(reader.readImage(record, withTags), 1) << path;
    }
    return record;
  }

  DicomReader1 reader;
};

// Adds up all nx*ny*nz samples, read as uint16. The total is 64-bit because 256x1024 samples of up
// to 65535 (JPGExtended) can reach about 1.7e10, far past 32 bits.
uint64_t sampleSum(pnt& record) {
  cArray& data = record["data"].rCa();
  const auto* samples = data.ptr<uint16_t>();
  uint64_t sum = 0;
  for (int i = 0; i < data.nx * data.ny * data.nz; ++i)
    sum += samples[i];
  return sum;
}

// The pointer refers into the record's own array, so it is only valid while the record still holds
// "data".
const uint16_t* samplesOf(pnt& record) { return record["data"].rCa().ptr<uint16_t>(); }

// Globals, because the progress hook is a plain function pointer that cannot capture; the test
// zeroes the count before each read.
int progressTexts = 0;
std::string lastProgressText;
void countProgressText(const char* text) {
  ++progressTexts;
  lastProgressText = text;
}

} // namespace

TEST_F(DicomFile, CtSmallHeaderPixelsAndAttributes) {
  // Held for the whole test: JpegExtendedDecodesOnlyWithDecoders shows that JPEG pixels decode
  // only while a JpegDecoders object is alive.
  const JpegDecoders decoders;
  pnt record = image(sampleDicom("single_files/CT_small.dcm"), true);
  EXPECT_EQ(record["SeriesNumber"].rInt(), 1);
  EXPECT_EQ(record["InstanceNumber"].rInt(), 1);
  EXPECT_EQ(record["AcquisitionNumber"].rInt(), 2);
  EXPECT_FLOAT_EQ(record["ImagePositionX"].rFloat(), -158.135803f);
  EXPECT_FLOAT_EQ(record["ImagePositionY"].rFloat(), -179.035797f);
  EXPECT_FLOAT_EQ(record["ImagePositionZ"].rFloat(), -75.699997f);
  EXPECT_EQ(record["PixelSpacing"].rString(), "0.661468\\0.661468");
  EXPECT_FLOAT_EQ(record["PixelSpacing_mm"].rFloat(), 0.661468f);
  EXPECT_EQ(record["BitsStored"].rInt(), 16);
  EXPECT_EQ(record["imageW"].rInt(), 128);
  EXPECT_EQ(record["imageH"].rInt(), 128);
  cArray& orientation = record["ImageOrientationPatient"].rCa();
  ASSERT_EQ(orientation.nx, 6);
  EXPECT_EQ(orientation.ptr<float>()[0], 1.0f);
  EXPECT_EQ(orientation.ptr<float>()[4], 1.0f);

  // vmin and vmax are 65535 apart, the full 16-bit span, while the samples themselves are unsigned
  // (the first is 31919), so these are not the extremes of the decoded samples.
  EXPECT_EQ(record["vmin"].rDouble(), -33792);
  EXPECT_EQ(record["vmax"].rDouble(), 31743);
  cArray& data = record["data"].rCa();
  EXPECT_EQ(data.elemTag, static_cast<unsigned>(tUshort));
  EXPECT_EQ(data.nx, 128);
  EXPECT_EQ(data.ny, 128);
  EXPECT_EQ(data.nz, 1);
  // The first three samples and the total pin the decode bit for bit, not just the image size.
  EXPECT_EQ(samplesOf(record)[0], 31919);
  EXPECT_EQ(samplesOf(record)[1], 31924);
  EXPECT_EQ(samplesOf(record)[2], 31910);
  EXPECT_EQ(sampleSum(record), 534920006u);

  // These attribute strings exist only because image() was called with withTags true.
  EXPECT_EQ(record["Modality"].rString(), "CT");
  EXPECT_EQ(record["StudyDate"].rString(), "20040119");
  EXPECT_EQ(record["Manufacturer"].rString(), "GE MEDICAL SYSTEMS");
  EXPECT_EQ(record["ImageType"].rString(), "ORIGINAL\\PRIMARY\\AXIAL");
}

// PixelSpacing keeps both values as written; PixelSpacing_mm is the first,
// neither the smaller nor the larger.
TEST_F(DicomFile, PixelSpacingMmIsTheFirstOfTwoDifferentValues) {
  TempDir dir;
  struct Case {
    float rows, columns;
    const char* text;
  };
  for (const Case c : {Case{0.7f, 0.8f, "0.7\\0.8"}, Case{0.9f, 0.6f, "0.9\\0.6"}}) {
    SyntheticSeries series;
    // pixelSpacing is written first and columnSpacing second, as the expected text "0.7\\0.8"
    // shows.
    series.pixelSpacing = c.rows;
    series.columnSpacing = c.columns;
    // Each case overwrites the same file, so every read sees only that case's spacing.
    writeSlice(series, 0, dir / "slice.dcm");
    bool accepted = false;
    pnt record = header(dir / "slice.dcm", &accepted);
    ASSERT_TRUE(accepted) << c.text;
    EXPECT_EQ(record["PixelSpacing"].rString(), c.text);
    EXPECT_FLOAT_EQ(record["PixelSpacing_mm"].rFloat(), c.rows) << c.text;
  }
}

TEST_F(DicomFile, AttributeStringsOnlyWithTags) {
  pnt record = image(sampleDicom("single_files/CT_small.dcm"), false);
  EXPECT_FALSE(record.exists("Modality"));
  EXPECT_TRUE(record.exists("data"));
}

TEST_F(DicomFile, BareDataSetReadsLikeTheFile) {
  pnt file = image(sampleDicom("single_files/CT_small.dcm"));
  pnt bare = image(sampleDicom("single_files/CT_small_dataset_only.dcm"));
  // The file without the meta group and DICM prefix decodes to the same samples in lax mode; the
  // same reader is then switched to strict mode for the second read.
  EXPECT_EQ(sampleSum(bare), sampleSum(file));
  reader.reject = true;
  bool accepted = true;
  header(sampleDicom("single_files/CT_small_dataset_only.dcm"), &accepted);
  EXPECT_FALSE(accepted) << "strict mode needs the DICM prefix";
}

TEST_F(DicomFile, TransferSyntaxCopiesGiveTheSameSamples) {
  const JpegDecoders decoders;
  // Three encodings of one image must decode to the same sum and width.
  for (const char* name : {"MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm"}) {
    pnt record = image(sampleDicom(std::string("mr_small_syntaxes/") + name));
    EXPECT_EQ(sampleSum(record), 136343066u) << name;
    EXPECT_EQ(record["imageW"].rInt(), 64) << name;
  }
}

TEST_F(DicomFile, UndecodableSyntaxesAreRefusedCleanly) {
  const JpegDecoders decoders;
  for (const char* name :
       {"mr_small_syntaxes/MR_small_RLE.dcm", "mr_small_syntaxes/MR_small_jpeg_ls_lossless.dcm",
        "single_files/JPEG2000.dcm", "mr_orientation/axmb/AxInt36mb/jp2k1.dcm"}) {
    bool accepted = false;
    pnt record = header(sampleDicom(name), &accepted);
    // The header read accepts these files; only the pixel read refuses them, even with the JPEG
    // decoders loaded.
    ASSERT_TRUE(accepted) << name;
    testing::internal::CaptureStdout();
    EXPECT_EQ(reader.readImage(record, true), 0) << name;
    // The exact stdout line is asserted, so rewording that message breaks this test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "image->getStatus() != EIS_Normal\n");
    EXPECT_TRUE(record.rNs().empty()) << name;
  }
}

TEST_F(DicomFile, JpegExtendedDecodesOnlyWithDecoders) {
  const std::string path = sampleDicom("single_files/JPGExtended.dcm");
  {
    pnt record = header(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reader.readImage(record, false), 0);
    testing::internal::GetCapturedStdout();
  }
  const JpegDecoders decoders;
  pnt record = image(path);
  EXPECT_EQ(record["imageW"].rInt(), 256);
  EXPECT_EQ(record["imageH"].rInt(), 1024);
  EXPECT_EQ(sampleSum(record), 8593701599u);
  // A file with no image position reads its Z as 0.
  EXPECT_EQ(record["ImagePositionZ"].rFloat(), 0.0f) << "no position: 0";
  // Strict mode refuses this file's header even though lax mode decoded it.
  reader.reject = true;
  bool accepted = true;
  header(path, &accepted);
  EXPECT_FALSE(accepted);
}

// An image the pixel read does not read is refused by the header read, in
// either mode, with a line that names it and the reason.
TEST_F(DicomFile, UnsupportedSampleFormatsAreRefusedByName) {
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"single_files/rtdose_1frame.dcm", "32 bits stored; only 9 to 16 are supported"},
      {"single_files/image_dfl.dcm", "8 bits stored; only 9 to 16 are supported"}, // deflated
      {"single_files/ExplVR_BigEnd.dcm", "RGB (colour) images are not supported"},
  };
  for (const Case& c : cases) {
    for (const bool strict : {false, true}) {
      reader.reject = strict;
      const std::string path = sampleDicom(c.name);
      // The refusal line goes to stderr as "<path>: skipped (<reason>)", and the same line appears
      // in both modes.
      testing::internal::CaptureStderr();
      bool accepted = true;
      pnt record = header(path, &accepted);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": skipped (" + c.reason + ")\n");
      EXPECT_FALSE(accepted) << c.name;
      EXPECT_TRUE(record.rNs().empty()) << c.name;
    }
  }
}

TEST_F(DicomFile, ImageWithoutDimensionsInItsRecordFailsCleanly) {
  bool accepted = false;
  pnt record = header(sampleDicom("single_files/CT_small.dcm"), &accepted);
  ASSERT_TRUE(accepted);
  // readImage takes the image size from the record's keys, not from the file again, so dropping
  // imageW alone makes it fail and clear the record.
  record.erase("imageW", true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.readImage(record, false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image size missing from its header\n");
  EXPECT_TRUE(record.rNs().empty());
}

TEST_F(DicomFile, StrictModeTable) {
  TempDir dir;
  // A file holding only the four bytes "DICM" is refused in both modes; missing.dcm is never
  // written at all.
  std::ofstream(dir / "short.dcm") << "DICM";
  SyntheticSeries wide;
  wide.width = 64;
  wide.height = 32;
  writeSlice(wide, 0, dir / "wide.dcm");
  SyntheticSeries tilted;
  tilted.orientation = "1\\0\\0\\0\\-1\\0";
  writeSlice(tilted, 0, dir / "tilted.dcm");
  SyntheticSeries flipped;
  flipped.orientation = "-1\\0\\0\\0\\-1\\0";
  writeSlice(flipped, 0, dir / "flipped.dcm");

  struct Case {
    std::string path;
    bool lax;    // accepted without strict mode
    bool strict; // accepted in strict mode
  };
  const Case cases[] = {
      {sampleDicom("single_files/no_meta.dcm"), false, false},
      {dir / "short.dcm", false, false},
      {dir / "missing.dcm", false, false},
      {sampleDicom("multiseries_tree/98892001/CT2N/6293"), true, false},
      {sampleDicom("mr_two_slices/0.dcm"), true, false},
      {sampleDicom("multiseries_tree/77654033/CR1/6154"), true, false},
      {dir / "wide.dcm", true, false},
      {dir / "tilted.dcm", true, false},
      {dir / "flipped.dcm", true, true},
      {sampleDicom("single_files/CT_small.dcm"), true, true},
      {sampleDicom("bad_tree/MR_truncated.dcm"), false, false},
      {sampleDicom("bad_tree/reportsi.dcm"), false, false},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      reader.reject = strict;
      // The flag starts opposite to the expected answer, so the check proves that header()
      // actually stored the reader's result.
      bool accepted = !(strict ? c.strict : c.lax);
      pnt record = header(c.path, &accepted);
      EXPECT_EQ(accepted, strict ? c.strict : c.lax) << c.path << " strict " << strict;
      if (!accepted) {
        EXPECT_TRUE(record.rNs().empty()) << c.path;
      }
    }
  }
}

TEST_F(DicomFile, StrictModeDumpsRefusedDimensions) {
  TempDir dir;
  SyntheticSeries wide;
  wide.width = 64;
  wide.height = 32;
  writeSlice(wide, 0, dir / "wide.dcm");
  // A copy without Rows, and without pixel data: an image without Rows is
  // refused before, as one the pixel read cannot read.
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile((dir / "wide.dcm").c_str()).good());
  // DCMTK's remove hands the removed element back to the caller, hence the delete.
  delete file.getDataset()->remove(DCM_Rows);
  delete file.getDataset()->remove(DCM_PixelData);
  ASSERT_TRUE(file.saveFile((dir / "norows.dcm").c_str(), EXS_LittleEndianExplicit).good());

  reader.reject = true;
  reader.log = true;
  testing::internal::CaptureStdout();
  header(dir / "wide.dcm");
  const std::string wideOut = testing::internal::GetCapturedStdout();
  // find rather than equality, because other log lines come before the dump of the refused
  // dimensions.
  EXPECT_NE(wideOut.find("W!=HimageW <tInt> = 64\n"), std::string::npos) << wideOut;
  testing::internal::CaptureStdout();
  header(dir / "norows.dcm");
  const std::string noRowsOut = testing::internal::GetCapturedStdout();
  EXPECT_NE(noRowsOut.find("Not Exist WH:imageW <tInt> = 64\n"), std::string::npos) << noRowsOut;
}

TEST_F(DicomFile, LogLinesOfAnAcceptedFile) {
  reader.log = true;
  const std::string path = sampleDicom("mr_two_slices/0.dcm");
  testing::internal::CaptureStdout();
  bool accepted = false;
  header(path, &accepted);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(accepted);
  // With logging on, the output starts with the path followed by " pathname"; the orientation line
  // prints six decimals per value.
  EXPECT_EQ(out.find(path + " pathname\n"), 0u) << out;
  for (const char* line : {"SeriesNumber 12\n", "InstanceNumber 1\n", "AcquisitionNumber 1\n",
                           "1.000000\\0.000000\\0.000000\\0.000000\\0.999986\\-0.005236\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
}

TEST_F(DicomFile, ProgressTextEveryTenthInstance) {
  TempDir dir;
  // The hook stays installed only for this test and is removed at the end, so other tests never
  // bump the counter.
  setProgressHook(countProgressText, nullptr);
  struct Case {
    int instance;
    bool shown;
  };
  // Progress text appears for instances 0, 10 and -20 but not 11: a multiple of ten, negatives and
  // zero included.
  for (const Case c : {Case{0, true}, Case{10, true}, Case{-20, true}, Case{11, false}}) {
    SyntheticSeries series;
    series.firstInstance = c.instance;
    writeSlice(series, 0, dir / "slice.dcm");
    progressTexts = 0;
    header(dir / "slice.dcm");
    EXPECT_EQ(progressTexts, c.shown ? 1 : 0) << c.instance;
    if (c.shown) {
      EXPECT_EQ(lastProgressText, "Index Files " + std::to_string(c.instance));
    }
  }
  setProgressHook(nullptr, nullptr);
}

TEST_F(DicomFile, SyntheticSlicesDecodeBitExactly) {
  const JpegDecoders decoders;
  TempDir dir;
  for (bool jpeg : {false, true}) {
    SyntheticSeries series;
    // The same phantom is written once uncompressed and once as JPEG lossless, and both must
    // decode exactly.
    series.jpegLossless = jpeg;
    series.width = 48;
    series.height = 40;
    writeSlice(series, 1, dir / "slice.dcm");
    pnt record = image(dir / "slice.dcm");
    ASSERT_TRUE(record.exists("data")) << jpeg;
    EXPECT_EQ(record["vmin"].rDouble(), 0); // unsigned 12 bits: absolute range 0..4095
    const uint16_t* samples = samplesOf(record);
    int mismatches = 0;
    for (int y = 0; y < series.height; ++y)
      for (int x = 0; x < series.width; ++x)
        mismatches += samples[y * series.width + x] !=
                      static_cast<uint16_t>(phantomValue(series, x, y, 1) + 32768);
    EXPECT_EQ(mismatches, 0) << "jpeg " << jpeg;
  }
}

TEST(ParseFloats, Table) {
  struct Case {
    const char* text;
    int count;
    std::vector<float> stored; // the first three
  };
  const Case cases[] = {
      {"1\\2\\3\\4", 4, {1, 2, 3}},
      {"0.7\\0.8", 2, {0.7f, 0.8f, -9}},
      {"-158.135803\\-179.035797\\-75.699997", 3, {-158.135803f, -179.035797f, -75.699997f}},
      {" 1.5 \\ 2", 2, {1.5f, 2, -9}},
      {"", 1, {0, -9, -9}},
      {"abc", 1, {0, -9, -9}},
  };
  for (const Case& c : cases) {
    // The -9 sentinel marks every slot that parseFloats left unwritten.
    float dest[3] = {-9, -9, -9};
    EXPECT_EQ(parseFloats(c.text, dest, 3), c.count) << c.text;
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(dest[i], c.stored[i]) << c.text << " value " << i;
  }
}

TEST(ParseFloats, ManyValuesStayInsideDestinationAndFirst255Characters) {
  std::string text;
  // 300 single-digit values joined by backslashes make a 599-character string.
  for (int i = 0; i < 300; ++i)
    text += (i ? "\\" : "") + std::to_string(i % 10);
  float dest[6];
  // 255 characters hold 128 values ("0\1\...").
  EXPECT_EQ(parseFloats(text.c_str(), dest, 6), 128);
  EXPECT_EQ(dest[5], 5.0f);
}
