// Memory that runs out while one file's header is read skips that file by
// name, whichever allocation fails: the failure never leaves the read of the
// one file, so a scan goes on with the others.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "failing_new.h"
#include "synthetic_series.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// DCMTK frees nothing of what it was building when an allocation fails (it is
// not written for exceptions): that leak is DCMTK's, and no larger than the
// header the walk let it read. What is allocated meanwhile is not reported.
class DcmtkLeaksIgnored {
public:
  DcmtkLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~DcmtkLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  DcmtkLeaksIgnored(const DcmtkLeaksIgnored&) = delete;
  DcmtkLeaksIgnored& operator=(const DcmtkLeaksIgnored&) = delete;
};

TEST(DicomReadMemory, EveryAllocationFailureOfAHeaderReadSkipsTheFileByName) {
  setDcmtkLogging(false);
  TempDir dir;
  SyntheticSeries series;
  const std::string path = dir / "slice.dcm";
  writeSlice(series, 0, path);
  DicomReader1 reader;
  bool memoryNamed = false;
  for (uint64_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    ASSERT_LT(n, 1000000u);
    pnt record = pnt::make(tNameSpace);
    DicomReader1::HeaderScan scan;
    const DcmtkLeaksIgnored ignored;
    failingNew::arm(n);
    try {
      scan = reader.scanHeader(path.c_str(), record);
    } catch (const std::bad_alloc&) {
      failingNew::disarm();
      FAIL() << "std::bad_alloc left the read of the file";
    }
    const bool failed = failingNew::disarm();
    if (!failed) {
      EXPECT_TRUE(scan.accepted) << scan.errors;
      break;
    }
    if (scan.accepted)
      continue; // the allocation that failed was not one the read needed
    EXPECT_TRUE(record.rNs().empty());
    const std::string named = path + ": skipped (";
    EXPECT_EQ(scan.errors.substr(0, named.size()), named) << scan.errors;
    memoryNamed |= scan.errors == named + "not enough memory to read it)\n";
  }
  EXPECT_TRUE(memoryNamed);
}

// Memory that runs out while the pixels of an image are read, whichever
// allocation fails, fails that read as a failure for memory (which the
// reader tries again once the other reads are over), never as an image
// that cannot be decoded.
TEST(DicomReadMemory, EveryAllocationFailureOfAPixelReadIsAFailureForMemory) {
  setDcmtkLogging(false);
  TempDir dir;
  struct Case {
    const char* name;
    bool jpeg, deflated;
  };
  const Case cases[] = {{"plain", false, false}, {"JPEG", true, false}, {"deflated", false, true}};
  const JpegDecoders decoders;
  DicomReader1 reader;
  for (const Case& c : cases) {
    SyntheticSeries series;
    series.jpegLossless = c.jpeg;
    series.deflated = c.deflated;
    const std::string path = dir / (std::string(c.name) + ".dcm");
    writeSlice(series, 0, path);
    pnt scanned = pnt::make(tNameSpace);
    scanned.add("fullpath", path);
    ASSERT_TRUE(reader.scanHeader(path.c_str(), scanned).accepted) << c.name;
    int memoryFailures = 0;
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000000u);
      pnt record = pnt::make(tNameSpace);
      record.deepCopy(scanned);
      DicomReader1::PixelRead read;
      const DcmtkLeaksIgnored ignored;
      failingNew::arm(n);
      try {
        read = reader.decodeImage(record, true);
      } catch (const std::bad_alloc&) {
        failingNew::disarm();
        FAIL() << "std::bad_alloc left the pixel read";
      }
      const bool failed = failingNew::disarm();
      if (!failed) {
        EXPECT_EQ(read.failure, nullptr) << read.reason;
        break;
      }
      if (!read.failure)
        continue; // the allocation that failed was not one the read needed
      EXPECT_TRUE(read.outOfMemory) << read.reason;
      EXPECT_EQ(read.reason, "image too large for memory");
      EXPECT_TRUE(record.rNs().empty());
      ++memoryFailures;
    }
    EXPECT_GT(memoryFailures, 0) << c.name;
  }
}

} // namespace
