// Replay of the volume cache fuzz target (tests/fuzz/cache_read_target.h)
// over its seeds, caches converted from the sample series as
// scripts/fuzz.sh makes them, and over those caches cut short at evenly
// spaced points: each loads the same on every core as on one thread, and
// ends in a clean refusal or in a sound volume (the sanitizer build watches
// memory errors, the samples read by the worker threads included).
#include "../../../fuzz/cache_read_target.h"

#include "process.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(CacheFuzzSeeds, ConvertedSampleSeriesAndTheirCutsEndCleanly) {
  TempDir dir;
  fs::create_directories(dir / "ct_head");
  fs::create_directories(dir / "ct_small");
  for (const char* name : {"CT0001.dcm", "CT0002.dcm", "CT0003.dcm"})
    fs::copy_file(sampleDicom(std::string("ct_head/") + name), dir / "ct_head/" + name);
  fs::copy_file(sampleDicom("single_files/CT_small.dcm"), dir / "ct_small/CT_small.dcm");
  const std::string scratch = dir / "input.cache";
  const std::string mrSlices = sampleDicom("mr_two_slices");
  testing::internal::CaptureStdout(); // the loads' progress lines
  testing::internal::CaptureStderr(); // and their "Image Read Error"
  for (const std::string& series : {mrSlices, dir / "ct_head", dir / "ct_small"}) {
    const std::string seed = dir / "seed.cache";
    const ProcessResult converted = runProcess({CACHE_CONVERT_PATH, series, seed});
    ASSERT_EQ(converted.status, 0) << series << "\n" << converted.err;
    const std::string bytes = fileBytes(seed);
    constexpr size_t kCuts = 24;
    for (size_t i = 0; i <= kCuts; ++i) {
      const size_t size = bytes.size() * i / kCuts;
      EXPECT_EQ(cacheReadTarget(reinterpret_cast<const uint8_t*>(bytes.data()), size, scratch), "")
          << series << " cut at " << size << " of " << bytes.size();
    }
  }
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
}

} // namespace
