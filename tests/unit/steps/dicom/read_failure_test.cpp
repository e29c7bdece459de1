// The reasons a user reads for failed volume reads, from the texts the reader
// and the cache replay throw.
#include "read_failure.h"

#include "ptree.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Each reason names the directory; the reject flag and entry change it. With reject set,
// "[seriesArray] not found" also says what -r 1 accepts, and "No images Error" for entry 1 adds
// that -r 1 drops series of one image, while entries 0 and -3 get no note. An unknown text such as
// "[Fancy] not found" comes back after the directory and a colon.
TEST(ReadFailure, DicomReasonsNameTheDirectory) {
  // The reject flag matches the -r 1 or -r 0 of the reasons, and entry is the series number that a
  // "no series" reason quotes.
  const struct {
    const char* thrown;
    bool reject;
    int entry;
    std::string reason;
  } cases[] = {
      {"[pathArray] not found", true, 1, "no DICOM files in /d"},
      {"[seriesArray] not found", false, 1, "no DICOM files in /d"},
      {"No DICOM files Error", true, 1, "no DICOM files in /d"},
      {"[seriesArray] not found", true, 1,
       "no DICOM files in /d that -r 1 accepts (square axial slices with a position; -r 0 reads "
       "others)"},
      {"No images Error", false, 0, "no series 0 in /d"},
      {"No images Error", true, 0, "no series 0 in /d"},
      {"No images Error", true, -3, "no series -3 in /d"},
      {"No images Error", true, 1, "no series 1 in /d (-r 1 drops series of one image)"},
      {"/d/IM1.dcm: pixel data cannot be decoded (RLE is not supported)", true, 1,
       "/d/IM1.dcm: pixel data cannot be decoded (RLE is not supported)"},
      {"[PixelSpacing_mm] not found", false, 1,
       "the first image of the series read from /d has no Pixel Spacing (0028,0030), so the "
       "series cannot form a volume"},
      {"[imageW] not found", false, 3,
       "the first image of the series read from /d has no Columns (0028,0011), so the series "
       "cannot form a volume"},
      {"[Fancy] not found", true, 1, "/d: [Fancy] not found"},
  };
  // Each case is checked alone, and the thrown text marks a failing one.
  for (const auto& c : cases)
    EXPECT_EQ(dicomFailureReason("/d", c.thrown, c.reject, c.entry), c.reason) << c.thrown;
}

// Cache reasons follow the exact text. The lower-case "read error" and "Read Error" give different
// reasons, and an empty key is quoted as "".
TEST(ReadFailure, CacheReasons) {
  const struct {
    const char* thrown;
    const char* reason;
  } cases[] = {
      {"read error", "it is cut short (read error)"},
      {"Read Error", "a record is damaged or cut short (Read Error)"},
      {"No images Error", "it holds no images"},
      {"[dataX] not found", "a record lacks \"dataX\""},
      {"[bp] already found", "a record lists \"bp\" twice"},
      {"[] already found", "a record lists \"\" twice"},
      {"[] not found", "a record lacks \"\""},
      {"slice step in the header is zero or not a finite number",
       "slice step in the header is zero or not a finite number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cacheFailureReason(c.thrown), c.reason) << c.thrown;
}

// A file whose read runs out of memory is skipped for that reason, however
// the memory ran out: std::bad_alloc or the tree's text for it.
TEST(ReadFailure, FileFailureReasons) {
  // Each case throws something different. The memory flag says whether the caught exception counts
  // as a memory failure, whether it is a std::bad_alloc or kOutOfMemory.
  const struct {
    std::function<void()> fail;
    bool memory;
    const char* reason;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, true, "not enough memory to read it"},
      {[] { throw kOutOfMemory; }, true, "not enough memory to read it"},
      {[] { throw "cut short"; }, false, "cut short"},
      {[] { throw std::runtime_error("odd"); }, false, "odd"},
      {[] { throw 7; }, false, "7"},
  };
  // isMemoryFailure and fileFailureReason take no argument, so both are called inside the
  // catch-all handler while the exception is still being handled.
  for (const auto& c : cases) {
    try {
      c.fail();
    } catch (...) {
      EXPECT_EQ(isMemoryFailure(), c.memory) << c.reason;
      EXPECT_EQ(fileFailureReason(), c.reason);
    }
  }
}

} // namespace
