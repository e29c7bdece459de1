// Memory that runs out while a file is read, whichever allocation fails,
// fails that read as a failure for memory and never leaves the read of the
// one file: a header read skips its file by name ("not enough memory to read
// it"), a pixel read fails as memory, and the reader reads either once more
// when no other read runs. What DCMTK built of the file is given back (under
// AddressSanitizer its leak check sees to that).
#include "dcmtk_setup.h"
#include "dicom_header_walk.h"
#include "dicom_reader.h"
#include "failing_new.h"
#include "hostile_dicom.h"
#include "read_failure.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct SliceKind {
  const char* name;
  bool jpeg, deflated;
};
const SliceKind kSliceKinds[] = {
    {"plain", false, false}, {"JPEG", true, false}, {"deflated", false, true}};

std::string writeSliceOf(const TempDir& dir, const SliceKind& kind) {
  SyntheticSeries series;
  series.jpegLossless = kind.jpeg;
  series.deflated = kind.deflated;
  const std::string path = dir / (std::string(kind.name) + ".dcm");
  writeSlice(series, 0, path);
  return path;
}

TEST(DicomReadMemory, EveryAllocationFailureOfAHeaderReadSkipsTheFileForMemory) {
  setDcmtkLogging(false);
  TempDir dir;
  DicomReader1 reader;
  for (const SliceKind& kind : kSliceKinds) {
    const std::string path = writeSliceOf(dir, kind);
    int memoryFailures = 0;
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(std::string(kind.name) + ": allocation " + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000000u);
      pnt record = pnt::make(tNameSpace);
      DicomReader1::HeaderScan scan;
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
      EXPECT_TRUE(scan.outOfMemory) << scan.errors;
      EXPECT_TRUE(record.rNs().empty());
      EXPECT_EQ(scan.errors, skippedFileLine(path, kNotEnoughMemoryToRead));
      ++memoryFailures;
    }
    EXPECT_GT(memoryFailures, 0) << kind.name;
  }
}

// What the heap holds now, as glibc counts it.
size_t heapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// DCMTK adds an element to its item only once it has read it: an allocation
// that threw out of its parse would lose a sequence and all its items, here
// tens of megabytes of them.
TEST(DicomReadMemory, AHeaderReadThatRunsOutOfMemoryGivesBackWhatDcmtkBuilt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers allocate otherwise than glibc (their leak check covers this)";
#endif
  setDcmtkLogging(false);
  TempDir dir;
  SyntheticSeries series;
  writeSlice(series, 0, dir / "slice.dcm");
  const uint64_t size = uint64_t{16} << 20;
  const uint64_t objects = headerObjectAllowance(size);
  const std::string path = dir / "items.dcm";
  std::ofstream(path, std::ios::binary)
      << hostile::withItems(fileBytes(dir / "slice.dcm"), size, objects);
  DicomReader1 reader;
  pnt record = pnt::make(tNameSpace);
  ASSERT_TRUE(reader.scanHeader(path.c_str(), record).accepted);
  // DCMTK allocates at least once for each object it builds.
  for (const uint64_t n : {objects / 4, objects / 2, objects}) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    const size_t before = heapInUse();
    record = pnt::make(tNameSpace);
    failingNew::arm(n);
    const DicomReader1::HeaderScan scan = reader.scanHeader(path.c_str(), record);
    ASSERT_TRUE(failingNew::disarm());
    EXPECT_TRUE(scan.outOfMemory) << scan.errors;
    const size_t after = heapInUse();
    EXPECT_LT(after, before + (size_t{1} << 20))
        << (after - before) / (1 << 20) << " MiB more in use after the failed read";
  }
}

// A reader whose first header read of one file has its n-th allocation fail
// (on the worker thread that reads it), and that notes how many other header
// reads are running whenever that file is read again.
class ReaderShortOfMemoryOnce : public DicomReader1 {
public:
  ReaderShortOfMemoryOnce(std::string chosen, uint64_t n) : chosen_(std::move(chosen)), n_(n) {}

  HeaderScan scanHeader(const char* path, pnt& record) const override {
    const bool chosen = path == chosen_;
    const int others = running_.fetch_add(1);
    const bool first = chosen && reads_.fetch_add(1) == 0;
    if (chosen && !first)
      othersAtRereads_.push_back(others); // the chosen file is read on one thread at a time
    if (first)
      failingNew::arm(n_);
    HeaderScan scan = DicomReader1::scanHeader(path, record);
    if (first)
      failed_ = failingNew::disarm();
    running_.fetch_sub(1);
    return scan;
  }

  bool failed() const { return failed_; }
  const std::vector<int>& othersAtRereads() const { return othersAtRereads_; }

private:
  const std::string chosen_;
  const uint64_t n_;
  mutable std::atomic<int> running_{0};
  mutable std::atomic<int> reads_{0};
  mutable std::atomic<bool> failed_{false};
  mutable std::vector<int> othersAtRereads_;
};

// The scan reads a header that ran out of memory once more, when no other
// read runs, and keeps its file: on one thread and on every core, each
// allocation of the first read of a file in turn fails.
TEST(DicomReadMemory, TheScanReadsAHeaderThatRanOutOfMemoryOnceMoreAlone) {
  setDcmtkLogging(false);
  TempDir dir;
  SyntheticSeries series;
  series.slices = 4;
  const std::vector<std::string> paths = writeSeries(series, dir.path);
  for (const unsigned threads : {1u, 0u}) {
    const WorkerLimit limit(threads);
    int reread = 0;
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", allocation " + std::to_string(n) +
                   " fails");
      ASSERT_LT(n, 1000000u);
      ReaderShortOfMemoryOnce reader(fs::canonical(paths[1]), n);
      pnt scanTree = pnt::make(tNameSpace);
      reader.scanRoot(dir.path, scanTree);
      testing::internal::CaptureStderr();
      reader.groupSeries(scanTree);
      const std::string errors = testing::internal::GetCapturedStderr();
      if (!reader.failed())
        break;
      EXPECT_EQ(errors, "");
      ASSERT_TRUE(scanTree.exists("seriesArray"));
      EXPECT_EQ(scanTree["seriesArray"].rNsa()[0]["images"].rNsa().size(), paths.size());
      for (const int others : reader.othersAtRereads())
        EXPECT_EQ(others, 0) << "another header read ran beside the second read";
      reread += !reader.othersAtRereads().empty();
    }
    EXPECT_GT(reread, 0);
  }
}

// Memory that runs out while the pixels of an image are read, whichever
// allocation fails, fails that read as a failure for memory (which the
// reader tries again once the other reads are over), never as an image
// that cannot be decoded.
TEST(DicomReadMemory, EveryAllocationFailureOfAPixelReadIsAFailureForMemory) {
  setDcmtkLogging(false);
  TempDir dir;
  const JpegDecoders decoders;
  DicomReader1 reader;
  for (const SliceKind& kind : kSliceKinds) {
    const std::string path = writeSliceOf(dir, kind);
    pnt scanned = pnt::make(tNameSpace);
    scanned.add("fullpath", path);
    ASSERT_TRUE(reader.scanHeader(path.c_str(), scanned).accepted) << kind.name;
    int memoryFailures = 0;
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(std::string(kind.name) + ": allocation " + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000000u);
      pnt record = pnt::make(tNameSpace);
      record.deepCopy(scanned);
      DicomReader1::PixelRead read;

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
    EXPECT_GT(memoryFailures, 0) << kind.name;
  }
}

} // namespace
