// The step chain's dispatch, default end handler, setNext and the reader's
// factory functions.
#include "dicom_reader.h"
#include "step_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The event code goes in as an int; a float code is refused (see
// RecordWithoutIntEventTypeThrowsTreeText), and RecordingStep::eventTypes reads it back with rInt.
pnt eventRecord(int type) {
  pnt record = newRecord();
  record.add("eventType", type, true);
  return record;
}

// The destructor increments through `deletions`, so a test must point it at a live counter before
// the object dies; the counter shows whether setNext deleted a step it dropped.
class CountingStep : public cChain {
public:
  ~CountingStep() override { ++*deletions; }
  void event(pnt&) override { ++events; }
  int events = 0;
  int* deletions = nullptr;
};

} // namespace

// Head and data codes stop at the base step; the end code prints a time line and goes on; a header
// data type code goes on with nothing printed.
TEST(StepChain, BaseForwardsOnlyEndAndUnknownCodes) {
  struct Case {
    int code;
    bool forwarded;
    const char* printed;
  };
  const Case cases[] = {
      {steps::EVENT_HEAD, false, ""},
      {steps::EVENT_DATA, false, ""},
      {steps::EVENT_END, true, "  StepBase time =          0 sec \n"},
      {steps::HEADER_DATA_TYPE, true, ""},
  };
  for (const Case& c : cases) {
    // A fresh step and spy per case, so neither the printed time nor the next pointer carries over
    // from the previous code.
    StepBase step;
    RecordingStep spy;
    step.setNext(&spy);
    pnt record = eventRecord(c.code);
    testing::internal::CaptureStdout();
    step.event(record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.code;
    ASSERT_EQ(spy.records.size(), c.forwarded ? 1u : 0u) << c.code;
    if (c.forwarded) {
      // Comparing namespace addresses shows the spy holds a share of the same record rather than a
      // copy.
      EXPECT_EQ(&spy.records[0].rNs(), &record.rNs()) << "the same record goes on";
    }
  }
}

// The name is right-aligned in ten columns: "CPUBase" (7 characters) gets three leading spaces,
// "marching" (8) gets two, and instName replaces the class name once set.
TEST(StepChain, EndLineUsesInstanceNameAndWorksWithoutNext) {
  CPUBase step;
  pnt end = eventRecord(steps::EVENT_END);
  testing::internal::CaptureStdout();
  step.event(end);
  step.instName = "marching";
  step.event(end);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "   CPUBase time =          0 sec \n  marching time =          0 sec \n");
  // An unknown code with no next step is simply dropped, with nothing printed and nothing thrown.
  pnt other = eventRecord(0x2000);
  step.event(other); // dropped without a next step
}

TEST(StepChain, HeaderZeroesTime) {
  StepBase step;
  step.time = 1234;
  pnt head = eventRecord(steps::EVENT_HEAD);
  step.event(head);
  EXPECT_EQ(step.time, 0);
}

// Both failures throw a const char*: a missing key names the key in brackets, and a float-valued
// eventType fails inside the variant's typed getter.
TEST(StepChain, RecordWithoutIntEventTypeThrowsTreeText) {
  StepBase step;
  pnt empty = newRecord();
  try {
    step.event(empty);
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "[eventType] not found");
  }
  pnt floating = newRecord();
  floating.add("eventType", 4097.0f, true);
  try {
    step.event(floating);
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "varitype::getv() type error!");
  }
}

// setNext only replaces the pointer: the old next step gets no event and is not deleted, so the
// caller keeps ownership of both.
TEST(StepChain, SetNextNeitherDeletesNorNotifiesOldNext) {
  int deletions = 0;
  CountingStep first, second;
  first.deletions = second.deletions = &deletions;
  StepBase step;
  step.setNext(&first);
  step.setNext(&second);
  pnt end = eventRecord(steps::EVENT_END);
  testing::internal::CaptureStdout();
  step.event(end);
  // Only the end line's text is discarded here; the test checks where the event went.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(first.events, 0);
  EXPECT_EQ(second.events, 1);
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(step.next, &second);
}

TEST(StepChain, NamesOfTheBaseClasses) {
  EXPECT_STREQ(cChain().name(), "cChain");
  EXPECT_STREQ(StepBase().name(), "StepBase");
  EXPECT_STREQ(CPUBase().name(), "CPUBase");
}

// The factory prints the class name on construction; the free type functions must report the same
// types as the instance's typeIn and typeOut.
TEST(StepChain, ReaderFactoryPrintsAndSetsTypes) {
  testing::internal::CaptureStdout();
  std::unique_ptr<cChain> reader(create_dicom1());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DicomReader1\n");
  EXPECT_STREQ(reader->name(), "DicomReader1");
  EXPECT_EQ(reader->typeIn, "CPU::ANY");
  EXPECT_EQ(reader->typeOut, "CPU::u_1x16");
  EXPECT_STREQ(getTypeIndicom1(), "CPU::ANY");
  EXPECT_STREQ(getTypeOutdicom1(), "CPU::u_1x16");
  EXPECT_EQ(reader->next, nullptr);
  testing::internal::CaptureStdout();
  // Deleting through the cChain pointer runs the reader's destructor, which prints the "~" line.
  reader.reset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "~DicomReader1\n");
}

TEST(StepChain, ReaderForwardsEverythingButTheRequest) {
  DicomReader1 reader;
  RecordingStep spy;
  reader.setNext(&spy);
  // Each code reaches the spy once, in the order sent.
  for (int code : {steps::EVENT_DATA, steps::EVENT_END, 0x1003}) {
    pnt record = eventRecord(code);
    reader.event(record);
  }
  EXPECT_EQ(spy.eventTypes(), (std::vector<int>{steps::EVENT_DATA, steps::EVENT_END, 0x1003}));
}
