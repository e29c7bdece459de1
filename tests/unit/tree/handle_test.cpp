// The handle table: allocation order, checks, objects and the name codes.
#include "handle.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a fresh table, so numbering starts at 1 again; TearDown destroys the table
// through the global that set_handles filled, then clears it.
class HandleTest : public ::testing::Test {
protected:
  void SetUp() override { set_handles(Handle::createTable()); }
  void TearDown() override {
    Handle::destroyTable(handles);
    set_handles(nullptr);
  }
};

// Handle 0 is never given out, and released handles come back last released first: releasing 5
// then 3 gives 3, then 5, and only then 6.
TEST_F(HandleTest, AllocationIsAscendingAndReuseIsMostRecentFirst) {
  EXPECT_EQ(Handle::alloc(), 1);
  EXPECT_EQ(Handle::alloc(), 2);
  EXPECT_EQ(Handle::alloc(), 3);
  Handle::release(2);
  EXPECT_EQ(Handle::alloc(), 2);
  for (int i = 4; i <= 5; ++i)
    EXPECT_EQ(Handle::alloc(), i);
  Handle::release(5);
  Handle::release(3);
  EXPECT_EQ(Handle::alloc(), 3);
  EXPECT_EQ(Handle::alloc(), 5);
  EXPECT_EQ(Handle::alloc(), 6);
}

TEST_F(HandleTest, NewRecordIsZeroAndWordsAreKept) {
  const int h = Handle::alloc();
  EXPECT_EQ(Handle::record(h)->value, 0);
  EXPECT_EQ(Handle::getAux(h), 0);
  Handle::setValue(h, 42);
  Handle::setAux(h, 7);
  EXPECT_EQ(Handle::record(h)->value, 42);
  EXPECT_EQ(Handle::getAux(h), 7);
}

// Numbers out of range (0, negative, 2048) give "Invalid handle", while in-range numbers not
// allocated, up to 2047, give "zero handle"; swap(1, 77) fails on 77 because 1 is live.
TEST_F(HandleTest, CheckedOperationsThrowTheirTexts) {
  const int live = Handle::alloc();
  Handle::setValue(live, 9);
  const struct {
    void (*call)();
    const char* text;
  } cases[] = {
      {[] { Handle::release(0); }, "Handle::Invalid handle!!!"},
      {[] { Handle::release(2048); }, "Handle::Invalid handle!!!"},
      {[] { Handle::setValue(-1, 1); }, "Handle::Invalid handle!!!"},
      {[] { Handle::record(77); }, "Handle::zero handle!!!"},
      {[] { Handle::setAux(77, 1); }, "Handle::zero handle!!!"},
      {[] { Handle::getAux(2047); }, "Handle::zero handle!!!"},
      {[] { Handle::swap(1, 77); }, "Handle::zero handle!!!"},
      {[] { Handle::swap(0, 1); }, "Handle::Invalid handle!!!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thrownText(c.call), c.text);
  // A failed call changed nothing.
  EXPECT_EQ(Handle::record(live)->value, 9);
  // Once released, the same number reads as not allocated.
  Handle::release(live);
  EXPECT_EQ(thrownText([] { Handle::release(1); }), "Handle::zero handle!!!");
}

TEST_F(HandleTest, SwapExchangesRecords) {
  const int a = Handle::alloc(), b = Handle::alloc();
  Handle::setValue(a, 10);
  Handle::setValue(b, 20);
  Handle::swap(a, b);
  EXPECT_EQ(Handle::record(a)->value, 20);
  EXPECT_EQ(Handle::record(b)->value, 10);
}

// Numbers 1 to kHandleCount - 1 can all be allocated; once full, a released handle is again
// available.
TEST_F(HandleTest, ExhaustionThrows) {
  for (int i = 1; i < Handle::kHandleCount; ++i)
    ASSERT_EQ(Handle::alloc(), i);
  EXPECT_EQ(thrownText([] { Handle::alloc(); }), "Handle::no free handle!!!");
  Handle::release(100);
  EXPECT_EQ(Handle::alloc(), 100);
}

// Objects are kept by key apart from handles; key 0 is accepted, and erasing a key that was never
// set does not throw.
TEST_F(HandleTest, Objects) {
  int object = 0;
  EXPECT_EQ(Handle::getObject(0), nullptr);
  Handle::setObject(&object, 0);
  EXPECT_EQ(Handle::getObject(0), &object);
  Handle::eraseObject(0);
  EXPECT_EQ(Handle::getObject(0), nullptr);
  Handle::eraseObject(12345);
}

TEST(HandleWithoutTable, OperationsThrowInsteadOfCrashing) {
  // No fixture runs here, so the table is cleared explicitly.
  set_handles(nullptr);
  EXPECT_EQ(thrownText([] { Handle::alloc(); }), "Handle::no handle table!!!");
  EXPECT_EQ(thrownText([] { Handle::getObject(0); }), "Handle::no handle table!!!");
  EXPECT_EQ(thrownText([] { Handle::record(1); }), "Handle::no handle table!!!");
}

// A name is found inside longer text ("tex_f_1x32n_big" gives 3), "f_1x32n" gives 3 though it
// contains "f_1x32", and case matters: "F_1X32" gives 0.
TEST(NameCodes, TextureFormatCode) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"f_2x32", 15}, {"u_2x16", 14}, {"f_1x32n", 3}, {"f_4x16n", 5},
               {"f_4x32n", 7}, {"u_1x16n", 9}, {"f_1x16", 1},  {"f_1x32", 2},
               {"f_4x16", 4},  {"f_4x32", 6},  {"u_1x16", 8},  {"u_1x8", 10},
               {"u_4x8", 11},  {"f_2x16", 12}, {"", 0},        {"tex_f_1x32n_big", 3},
               {"F_1X32", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(textureFormatCode(c.name), c.code) << c.name;
  // Code 13 is never produced by any listed name.
  for (const char* name : {"f_2x32", "u_2x16", "f_1x32n", "f_4x16n", "f_4x32n", "u_1x16n", "f_1x16",
                           "f_1x32", "f_4x16", "f_4x32", "u_1x16", "u_1x8", "u_4x8", "f_2x16"})
    EXPECT_NE(textureFormatCode(name), 13);
}

TEST(NameCodes, ProcessorCode) {
  // "a GPU and a CPU" gives the code of CPU; "cpu" gives 0, so matching is case-sensitive.
  EXPECT_EQ(processorCode("CPU"), 1);
  EXPECT_EQ(processorCode("a GPU and a CPU"), 1);
  EXPECT_EQ(processorCode("myGPU"), 2);
  EXPECT_EQ(processorCode("cpu"), 0);
}

} // namespace
