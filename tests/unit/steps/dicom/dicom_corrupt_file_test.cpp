// Damaged copies of real files through the header and pixel reads: cut at
// many lengths, and with single bytes of the header overwritten. Every copy
// is kept or refused consistently and nothing reads outside its buffers
// (run under AddressSanitizer to see the latter).
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads one damaged copy; returns whether pixels came out.
bool readCopy(DicomReader1& reader, const std::string& path) {
  pnt record = newRecord();
  record.add("eventType", steps::EVENT_DATA);
  record.add("fullpath", path);
  if (!reader.readHeader(path.c_str(), record)) {
    EXPECT_TRUE(record.rNs().empty());
    return false;
  }
  testing::internal::CaptureStdout();
  const int decoded = reader.readImage(record, true);
  testing::internal::GetCapturedStdout();
  if (!decoded) {
    EXPECT_TRUE(record.rNs().empty());
    return false;
  }
  cArray& data = record["data"].rCa();
  EXPECT_EQ(data.nx, record["imageW"].rInt());
  EXPECT_EQ(data.ny, record["imageH"].rInt());
  return true;
}

const char* const kSources[] = {
    "single_files/CT_small.dcm", "mr_small_syntaxes/MR_small_implicit.dcm",
    "mr_small_syntaxes/MR_small_bigendian.dcm", "single_files/JPGExtended.dcm"};

} // namespace

TEST(DicomCorruptFile, TruncatedCopiesAreRefused) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  TempDir dir;
  DicomReader1 reader;
  for (const char* source : kSources) {
    const std::string bytes = fileBytes(sampleDicom(source));
    ASSERT_GT(bytes.size(), 1000u);
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 7) {
      writeBytes(dir / "cut.dcm", bytes.substr(0, length));
      EXPECT_FALSE(readCopy(reader, dir / "cut.dcm")) << source << " cut at " << length;
    }
    writeBytes(dir / "whole.dcm", bytes);
    EXPECT_TRUE(readCopy(reader, dir / "whole.dcm")) << source;
  }
}

TEST(DicomCorruptFile, OverwrittenHeaderBytesNeverCrash) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  TempDir dir;
  DicomReader1 reader;
  int kept = 0, refused = 0;
  for (const char* source : kSources) {
    const std::string bytes = fileBytes(sampleDicom(source));
    const size_t headerEnd = std::min<size_t>(bytes.size(), 2048);
    for (size_t at = 128; at < headerEnd; at += 7) {
      for (char value : {'\xff', '\0'}) {
        std::string copy = bytes;
        copy[at] = value;
        writeBytes(dir / "damaged.dcm", copy);
        (readCopy(reader, dir / "damaged.dcm") ? kept : refused)++;
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
}

TEST(DicomCorruptFile, DimensionsThatDisagreeWithThePixelData) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  TempDir dir;
  DicomReader1 reader;
  struct Case {
    Uint16 rows, columns, bitsAllocated;
  };
  for (bool jpeg : {false, true}) {
    SyntheticSeries series;
    series.jpegLossless = jpeg;
    writeSlice(series, 0, dir / "slice.dcm");
    for (const Case c : {Case{64, 64, 16}, Case{32, 33, 16}, Case{0, 32, 16}, Case{32, 32, 32},
                         Case{65535, 65535, 16}}) {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile((dir / "slice.dcm").c_str()).good());
      DcmDataset& data = *file.getDataset();
      data.putAndInsertUint16(DCM_Rows, c.rows);
      data.putAndInsertUint16(DCM_Columns, c.columns);
      data.putAndInsertUint16(DCM_BitsAllocated, c.bitsAllocated);
      const E_TransferSyntax syntax = jpeg ? EXS_JPEGProcess14SV1 : EXS_LittleEndianExplicit;
      ASSERT_TRUE(file.saveFile((dir / "odd.dcm").c_str(), syntax).good());
      // DCMTK would fit a JPEG stream of another size into the header's
      // size, sheared and padded: refused like native data that is too short.
      EXPECT_FALSE(readCopy(reader, dir / "odd.dcm"))
          << c.rows << " x " << c.columns << " jpeg " << jpeg;
    }
  }
}
