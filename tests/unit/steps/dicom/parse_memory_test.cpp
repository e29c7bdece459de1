// An allocation that the system refuses inside DCMTK's parse gets the
// thread's reserve and stops the parse at its next read, instead of throwing
// out of DCMTK; outside a parse it throws. A header is parsed only when the
// least DCMTK builds for its objects fits in the memory left.
#include "allocation_failures.h"
#include "dicom_stream.h"
#include "failing_new.h"
#include "parse_memory.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <new>

namespace {

// An allocation of the heap that the failure armed on this thread refuses.
std::unique_ptr<char[]> refusedAllocation() {
  failingNew::arm(0);
  std::unique_ptr<char[]> block(new char[64]);
  EXPECT_TRUE(failingNew::disarm());
  return block;
}

TEST(ParseMemory, AnAllocationRefusedInAParseGetsTheReserveOnceAndIsCounted) {
  const ParseMemory memory;
  ASSERT_TRUE(memory.ready());
  const uint64_t failures = allocationFailuresOnThisThread();
  EXPECT_NE(refusedAllocation(), nullptr);
  EXPECT_EQ(allocationFailuresOnThisThread(), failures + 1);
  EXPECT_FALSE(memory.ready()) << "the reserve was handed out";
  EXPECT_THROW(refusedAllocation(), std::bad_alloc) << "no reserve is left";
  EXPECT_TRUE(ParseMemory().ready()) << "the next parse makes it again";
}

TEST(ParseMemory, AnAllocationRefusedOutsideAParseThrows) {
  {
    const ParseMemory memory; // made, and kept for the thread's next parse
  }
  EXPECT_THROW(refusedAllocation(), std::bad_alloc);
  EXPECT_TRUE(ParseMemory().ready());
}

TEST(ParseMemory, TheStreamOfAParseRefusesToReadOnceAnAllocationFailed) {
  TempDir dir;
  const std::string path = dir / "bytes";
  std::ofstream(path, std::ios::binary) << std::string(64, 'x');
  DicomFileStream stream(std::make_shared<const RegularFile>(path.c_str()), 100);
  char bytes[8];
  ASSERT_EQ(stream.read(bytes, 8), 8);
  noteAllocationFailure();
  EXPECT_EQ(stream.read(bytes, 8), 0);
  EXPECT_EQ(stream.stopped(), DicomFileStream::Stop::OutOfMemory);
}

TEST(ParseMemory, AHeaderIsParsedWhenTheLeastItsObjectsTakeFitsTheMemoryLeft) {
  struct Case {
    uint64_t objects, memoryLeft;
    bool parsed;
  };
  const uint64_t least = kLeastParseBytesPerObject;
  const uint64_t many = uint64_t{1} << 20;
  const Case cases[] = {
      {many, many * least, true},             // at the bound
      {many + 1, many * least, false},        // an object past it
      {many, many * least + least - 1, true}, // less than an object more room
      {0, 0, true},
      {1, least - 1, false},
      {many, std::numeric_limits<uint64_t>::max(), true}, // no address-space limit
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseMayFit(c.objects, c.memoryLeft), c.parsed)
        << c.objects << " objects in " << c.memoryLeft << " bytes";
}

} // namespace
