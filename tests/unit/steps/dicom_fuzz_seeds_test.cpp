// Replay of the DICOM read fuzz target (tests/fuzz/dicom_read_target.h) over
// its seeds, the shared sample files: each ends in a clean refusal or in
// pixels that match the header (the sanitizer build watches memory errors).
#include "../../fuzz/dicom_read_target.h"

#include "dcmtk_setup.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
