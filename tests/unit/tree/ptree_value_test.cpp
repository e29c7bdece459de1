// Values and nodes: defaults, sharing, reset, typed references, arrays and
// node lifetime.
#include "ptree_access.h"
#include "ptree_test_util.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Each tag indexes the parallel tables `typeSize`, `typeName`, `typeSpelled` and `typeRefName`.
// Slots 14 and 15, which later tests use as unknown tags, still exist here, holding size 0 and a
// null name.
TEST(PtreeValue, TablesMatchTheTagVocabulary) {
  EXPECT_EQ(typeSize[tDouble], 8u);
  EXPECT_EQ(typeSize[tHalf], 2u);
  EXPECT_STREQ(typeName[tNameSpaceArray], "tNameSpaceArray");
  EXPECT_STREQ(typeSpelled[tUshort], "unsigned short");
  EXPECT_STREQ(typeRefName[tNameSpace], "rNs");
  EXPECT_EQ(typeSize[14], 0u);
  EXPECT_EQ(typeName[15], nullptr);
}

TEST(PtreeValue, ResetGivesTheDefaultOfEveryTag) {
  // This walks every tag from `tChar` to `tDouble` in order, so it relies on those tags being
  // contiguous. Each `make` returns a fresh node that is the only holder of its value.
  for (uint32_t tag = tChar; tag <= tDouble; ++tag) {
    pnt n = pnt::make(tag);
    ASSERT_EQ(n.tag(), tag);
    ASSERT_EQ(n.useCount(), 1);
  }
  EXPECT_EQ(pnt::make(tChar).rChar(), 0);
  EXPECT_EQ(pnt::make(tHalf).rHalf().bits(), 0);
  EXPECT_EQ(pnt::make(tFloat).rFloat(), 0.0f);
  EXPECT_EQ(pnt::make(tDouble).rDouble(), 0.0);
  EXPECT_EQ(pnt::make(tString).rString(), "");
  EXPECT_TRUE(pnt::make(tNameSpace).rNs().empty());
  EXPECT_TRUE(pnt::make(tNameSpaceArray).rNsa().empty());
  // A default array has dimensions whose product is 1 but element tag `tEmpty`, so it holds no
  // block and its byte size is 0.
  pnt array = pnt::make(tArray);
  const cArray& a = array.rCa();
  EXPECT_EQ(a.nx * a.ny * a.nz, 1);
  EXPECT_EQ(a.elemTag, tEmpty);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.byteSize(), 0u);
}

TEST(PtreeValue, ResetWithUnknownTagLeavesTheNodeAsItWas) {
  pnt n = pnt::make(tString);
  n.rString() = "keep";
  // The address of the value is kept so the test can show that no new value is put in place.
  const varitype* before = n.value();
  // An unknown tag is ignored, both on a node that has a value and on an empty one.
  for (uint32_t tag : {0u, 14u, 99u}) {
    n.reset(tag);
    EXPECT_EQ(n.value(), before);
    EXPECT_EQ(n.rString(), "keep");
  }
  pnt empty;
  empty.reset(0);
  EXPECT_TRUE(empty.empty());
}

TEST(PtreeValue, CopiesShareAndResetDetaches) {
  pnt a = pnt::make(tInt);
  // Copying a `pnt` shares one value and raises the use count. `reset` gives only `a` a new value,
  // so `b` keeps 7 and becomes the sole holder.
  pnt b = a;
  EXPECT_EQ(a.useCount(), 2);
  a.rInt() = 7;
  EXPECT_EQ(b.rInt(), 7);
  a.reset(tInt);
  EXPECT_EQ(a.rInt(), 0);
  EXPECT_EQ(b.rInt(), 7);
  EXPECT_EQ(b.useCount(), 1);
}

TEST(PtreeValue, WrongTagOrEmptyNodeThrowsTheTypeError) {
  pnt d = pnt::make(tDouble);
  pnt empty;
  // Every mismatch reports the same text from `varitype::getv`.
  EXPECT_EQ(thrownText([&] { d.rFloat(); }), "varitype::getv() type error!");
  EXPECT_EQ(thrownText([&] { empty.rInt(); }), "varitype::getv() type error!");
  EXPECT_EQ(thrownText([&] { empty.rNs(); }), "varitype::getv() type error!");
  // `d` holds a double, so `rCa` already throws before `ptr` is reached.
  EXPECT_EQ(thrownText([&] { d.rCa().ptr<float>(); }), "varitype::getv() type error!");
}

TEST(PtreeValue, ValuesMadeFromScalarsTextsAndArrays) {
  EXPECT_EQ(pnt::from(3).rInt(), 3);
  EXPECT_EQ(pnt::from(2.5f).rFloat(), 2.5f);
  EXPECT_EQ(pnt::from(half(1.5f)).rHalf(), half(1.5f));
  EXPECT_EQ(pnt::from("text").rString(), "text");
  EXPECT_EQ(pnt::from(static_cast<unsigned short>(65535)).rUshort(), 65535);

  cArray source(tFloat, 2, 2, 1);
  source.ptr<float>()[3] = 4.0f;
  // Building from an lvalue array copies its block, so a later write to `source` does not reach
  // `copied`.
  pnt copied = pnt::from(source);
  source.ptr<float>()[3] = 9.0f;
  EXPECT_EQ(copied.rCa().ptr<float>()[3], 4.0f);

  const unsigned char* block = source.data;
  // Building from an rvalue takes over the block and leaves `source` with null data.
  pnt moved = pnt::from(std::move(source));
  EXPECT_EQ(moved.rCa().data, block); // no copy of the data
  EXPECT_EQ(source.data, nullptr);
}

TEST(PtreeValue, ArrayLayoutAlignmentAndZeroFill) {
  cArray a(tFloat, 4, 5, 6);
  ASSERT_NE(a.data, nullptr);
  // The block starts on a 32-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % 32, 0u);
  // The array holds 4*5*6 = 120 floats of 4 bytes each, so its byte size is 480.
  EXPECT_EQ(a.byteSize(), 480u);
  EXPECT_EQ(a.calcStoreSize(), 500u);
  for (uint64_t i = 0; i < a.byteSize(); ++i)
    ASSERT_EQ(a.data[i], 0);
  // `at` returns a byte pointer with x varying fastest. For (1,2,3) the element index is 1 + 4*(2
  // + 5*3) = 69, and 69*4 = 276 bytes.
  EXPECT_EQ(a.at(1, 2, 3) - a.data, 276);
}

// Pages of a large array in memory, by mincore; -1 when it lies in the heap.
long residentPages(const cArray& a) {
  // `mincore` needs a page-aligned start. A start that is not aligned means the block came from
  // the heap, so the helper returns -1.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(a.data);
  if (start % page != 0)
    return -1;
  // The page count is rounded up, with one status byte per page. The low bit of each byte marks a
  // resident page.
  std::vector<unsigned char> in((a.byteSize() + page - 1) / page);
  if (mincore(a.data, a.byteSize(), in.data()) != 0)
    return -1;
  return long(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// An unfilled large array comes with its pages, unless it is to be filled by
// several threads: then its pages come as they are written.
TEST(PtreeValue, UnfilledArraysMapTheirPagesAtOnceOrAsWritten) {
  // 2^18 rows of 3 floats at 4 bytes each make 3 MiB.
  const int32_t rows = 1 << 18; // 3 MiB of floats
  const cArray atOnce = ptree_access::unfilledArray(tFloat, 3, rows, 1);
  cArray asWritten = ptree_access::unfilledArray(tFloat, 3, rows, 1, false);
  // The expected count assumes 4096-byte pages.
  const long pages = long((atOnce.byteSize() + 4095) / 4096);
  if (residentPages(atOnce) < 0 || residentPages(asWritten) < 0)
    GTEST_SKIP() << "arrays from the heap (sanitizer build)";
  EXPECT_EQ(residentPages(atOnce), pages);
  EXPECT_EQ(residentPages(asWritten), 0);
  // Writing the first float and the last float touches only the first and last pages, so exactly 2
  // pages become resident.
  asWritten.ptr<float>()[0] = 1;
  asWritten.ptr<float>()[3 * rows - 1] = 2;
  EXPECT_EQ(residentPages(asWritten), 2);
  EXPECT_EQ(asWritten.ptr<float>()[3 * rows - 1], 2);
}

TEST(PtreeValue, ArraysWithoutElementsHaveNoData) {
  struct Case {
    uint32_t tag;
    int32_t nx, ny, nz;
  };
  // Any non-positive dimension gives no data. This holds even for -2,-2,1, whose product is
  // positive. Tags `tString` and `tEmpty`, and tag 20, also give no data.
  const Case cases[] = {{tFloat, 0, 5, 6},  {tString, 4, 5, 6},  {tEmpty, 4, 5, 6},
                        {tFloat, -1, 2, 1}, {tFloat, -2, -2, 1}, {20, 4, 4, 4}};
  for (const Case& c : cases) {
    cArray a(c.tag, c.nx, c.ny, c.nz);
    EXPECT_EQ(a.data, nullptr) << c.tag << " " << c.nx;
    EXPECT_EQ(a.byteSize(), 0u);
  }
}

TEST(PtreeValue, ArrayTooLargeThrowsOutOfMemory) {
  // 2^90 elements cannot be allocated, so the construction throws instead.
  EXPECT_EQ(thrownText([] { cArray a(tDouble, 1 << 30, 1 << 30, 1 << 30); }), "out of memory");
  cArray a(tShort, 2, 2, 1);
  EXPECT_EQ(thrownText([&] { a.resize(tDouble, 1 << 30, 1 << 30, 1 << 30); }), "out of memory");
  // The old 2*2*1 shorts, 8 bytes, are still there.
  EXPECT_EQ(a.byteSize(), 8u); // a failed resize keeps the array
}

TEST(PtreeValue, ArrayCopyResizeAndZero) {
  cArray a(tUshort, 3, 2, 1);
  a.ptr<unsigned short>()[5] = 77;
  // A copy gets its own block, so `zero` on `b` leaves `a` unchanged.
  cArray b = a;
  EXPECT_NE(b.data, a.data);
  EXPECT_EQ(b.ptr<unsigned short>()[5], 77);
  b.zero();
  EXPECT_EQ(b.ptr<unsigned short>()[5], 0);
  EXPECT_EQ(a.ptr<unsigned short>()[5], 77);
  // After the resize `b` holds 2 doubles, which is 16 bytes.
  b.resize(tDouble, 2, 1, 1);
  EXPECT_EQ(b.byteSize(), 16u);
  a = b;
  EXPECT_EQ(a.elemTag, tDouble);
  EXPECT_EQ(a.byteSize(), 16u);
}

TEST(PtreeValue, ElementIndexChecks) {
  pnt empty;
  // A node whose `varitype` has no payload is refused like an empty node.
  pnt withoutPayload(new varitype);
  pnt number = pnt::make(tInt);
  pnt list = pnt::make(tNameSpaceArray);
  list.rNsa().pushNew().add("k", 1);
  EXPECT_EQ(thrownText([&] { empty[0]; }), "MustBe nsa ");
  EXPECT_EQ(thrownText([&] { withoutPayload[0]; }), "MustBe nsa ");
  EXPECT_EQ(thrownText([&] { number[0]; }), "varitype::getv() type error!");
  // Both indexes outside 0..size-1 are rejected.
  EXPECT_EQ(thrownText([&] { list[1]; }), "index out of range");
  EXPECT_EQ(thrownText([&] { list[-1]; }), "index out of range");
  EXPECT_EQ(list[0]["k"].rInt(), 1);
  // Only namespace nodes may be pushed, so an int node throws.
  EXPECT_EQ(thrownText([&] { list.rNsa().push_back(number); }), "varitype::getv() type error!");
}

TEST(PtreeValue, SubtreeOutlivesItsRoot) {
  pnt child;
  {
    pnt root = newNameSpace();
    root.add("inner", cNameSpace());
    root["inner"].add("v", 5);
    // `child` holds its own reference, so it keeps the subtree alive after `root` is gone.
    child = root["inner"];
  }
  EXPECT_EQ(child.useCount(), 1);
  EXPECT_EQ(child["v"].rInt(), 5);
}

TEST(PtreeValue, AssigningADescendantToItsAncestorIsSafe) {
  pnt n = newNameSpace();
  n.add("k", cNameSpace());
  n["k"].add("leaf", 3);
  // The right side is a reference into `n`'s own value. The assignment must keep that value alive
  // until the copy is done, after which `n` is the only holder.
  n = n["k"];
  EXPECT_EQ(n["leaf"].rInt(), 3);
  EXPECT_EQ(n.useCount(), 1);

  pnt list = pnt::make(tNameSpaceArray);
  list.rNsa().pushNew().add("x", 4);
  list = list[0];
  EXPECT_EQ(list["x"].rInt(), 4);

  pnt m = newNameSpace();
  m.add("k", cNameSpace());
  // Moving from a descendant must work the same way.
  m = std::move(m["k"]);
  EXPECT_EQ(m.tag(), tNameSpace);
}

TEST(PtreeValue, VaritypeCopyIsOneLevel) {
  cNameSpace ns;
  ns.add("n", 1);
  varitype a(ns);
  varitype b(a);
  // Copying a `varitype` copies the namespace container, but the child nodes stay shared. A new
  // key added to `b` therefore does not appear in `a`.
  b.getv<cNameSpace>()["n"].rInt() = 2; // children are shared
  EXPECT_EQ(a.getv<cNameSpace>()["n"].rInt(), 2);
  b.getv<cNameSpace>().add("only", 1);
  EXPECT_FALSE(a.getv<cNameSpace>().exists("only"));

  varitype s(std::string("x"));
  varitype t(1.0);
  // A string value is copied, so changing `t` leaves `s` as it was.
  t = s;
  EXPECT_EQ(t.tag(), tString);
  t.getv<std::string>() = "y";
  EXPECT_EQ(s.getv<std::string>(), "x");
  const varitype& same = t;
  t = same; // self-assignment keeps the value
  EXPECT_EQ(t.getv<std::string>(), "y");
}

TEST(PtreeValue, NodePrintsItsValueAddress) {
  std::ostringstream os;
  // An empty node prints a null address, as "0".
  os << pnt();
  EXPECT_EQ(os.str(), "0");
}

} // namespace
