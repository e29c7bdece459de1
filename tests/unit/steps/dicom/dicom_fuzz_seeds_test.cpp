// Replay of the DICOM read fuzz target (tests/fuzz/dicom_read_target.h) over
// its seeds, the sample DICOM files, and over the kinds of damage it found:
// each ends in a clean refusal or in pixels that match the header (the
// sanitizer build watches memory errors and undefined behaviour).
#include "../../../fuzz/dicom_read_target.h"

#include "dcmtk_setup.h"
#include "synthetic_series.h"
#include "test_data.h"
#include "test_util.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvrov.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

TEST(DicomFuzzSeeds, EverySampleFileEndsCleanly) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  TempDir dir;
  const std::string scratch = dir / "input.dcm";
  const std::vector<std::string> seeds = sampleDicomFiles();
  testing::internal::CaptureStdout(); // traces and the step's lines
  testing::internal::CaptureStderr(); // the names of refused deflated files
  int inputs = 0;
  for (const std::string& seed : seeds) {
    const std::string bytes = fileBytes(seed);
    EXPECT_EQ(
        dicomReadTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scratch), "")
        << seed;
    ++inputs;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_GT(inputs, 250);
}

// The target's deflated form of an input reaches the pixel read: an explicit
// little endian sample deflated so decodes to the sample's own pixels.
TEST(DicomFuzzSeeds, DeflatedFormOfAnInputDecodesAsTheInput) {
  setDcmtkLogging(false);
  TempDir dir;
  const std::string sample = sampleDicom("single_files/CT_small.dcm");
  const std::string bytes = fileBytes(sample);
  const std::string deflated = dir / "deflated.dcm";
  // Its meta group ends where its group length says.
  const uint32_t groupLength = uint8_t(bytes[140]) | uint8_t(bytes[141]) << 8;
  std::ofstream(deflated, std::ios::binary) << deflatedFileOf(bytes.substr(144 + groupLength));
  DicomReader1 reader;
  std::vector<uint16_t> samples[2];
  int s = 0;
  for (const std::string& path : {sample, deflated}) {
    pnt record = pnt::make(tNameSpace);
    record.add("fullpath", path);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.readHeader(path.c_str(), record)) << path;
    ASSERT_EQ(reader.readImage(record, false), 1) << path;
    testing::internal::GetCapturedStdout();
    const cArray& data = record["data"].rCa();
    samples[s++].assign(data.ptr<uint16_t>(), data.ptr<uint16_t>() + data.nx * data.ny);
  }
  EXPECT_EQ(samples[0].size(), 128u * 128u);
  EXPECT_TRUE(samples[0] == samples[1]);
}

// Pixel data stored with another VR (here OV, 64-bit words) is an element of
// another class than the pixel data one; it must not be taken for one.
TEST(DicomFuzzSeeds, PixelDataWithAnotherVr) {
  setDcmtkLogging(false);
  TempDir dir;
  const std::string plain = dir / "plain.dcm", damaged = dir / "ov.dcm";
  writeSlice(SyntheticSeries{}, 0, plain);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(plain.c_str()).good());
  DcmDataset& dataset = *file.getDataset();
  const Uint16* words = nullptr;
  unsigned long count = 0;
  ASSERT_TRUE(dataset.findAndGetUint16Array(DCM_PixelData, words, &count).good());
  std::vector<Uint64> wide(count / 4);
  std::memcpy(wide.data(), words, wide.size() * 8);
  ASSERT_TRUE(dataset.findAndDeleteElement(DCM_PixelData).good());
  auto* other = new DcmOther64bitVeryLong(DcmTag(DCM_PixelData, EVR_OV));
  ASSERT_TRUE(other->putUint64Array(wide.data(), wide.size()).good());
  ASSERT_TRUE(dataset.insert(other, true).good());
  ASSERT_TRUE(file.saveFile(damaged.c_str(), EXS_LittleEndianExplicit).good());

  const std::string bytes = fileBytes(damaged);
  testing::internal::CaptureStdout();
  EXPECT_EQ(dicomReadTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            dir / "input.dcm"),
            "");
  testing::internal::GetCapturedStdout();
}

} // namespace
