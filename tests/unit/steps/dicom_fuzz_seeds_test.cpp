// Replay of the DICOM read fuzz target (tests/fuzz/dicom_read_target.h) over
// its seeds, the shared sample files, and over the kinds of damage it found:
// each ends in a clean refusal or in pixels that match the header (the
// sanitizer build watches memory errors and undefined behaviour).
#include "../../fuzz/dicom_read_target.h"

#include "dcmtk_setup.h"
#include "synthetic_series.h"
#include "test_util.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvrov.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

TEST(DicomFuzzSeeds, EverySampleFileEndsCleanly) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  TempDir dir;
  const std::string scratch = dir / "input.dcm";
  testing::internal::CaptureStdout(); // traces and the step's lines
  int inputs = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(ISOSLAB_SHARED_DATA "/dicom")) {
    if (!entry.is_regular_file())
      continue;
    const std::string bytes = fileBytes(entry.path().string());
    EXPECT_EQ(
        dicomReadTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scratch), "")
        << entry.path();
    ++inputs;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(inputs, 250);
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
