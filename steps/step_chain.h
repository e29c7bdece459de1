// Step chain: the push pipeline of processing steps.
//
// A step is a cChain; it hands a record (a property-tree namespace with an int
// "eventType") to the step in `next` by calling next->event(record), which
// returns when the receiver and everything after it are done. A step never
// owns `next`. StepBase dispatches the three stream records to onHeader,
// onData and onEnd; any other code is passed on unchanged. CPUBase is the base
// of the steps that compute on the CPU.
//
// The step codes live in namespace steps: their values overlap the window
// event codes of the viewer, which are a different stream.
#pragma once

#include "ptree.h"

#include <cstdint>
#include <string>

namespace steps {
constexpr int EVENT_HEAD = 0x1001; // into the reader: the read request; out of it: a series header
constexpr int EVENT_END = 0x1004;  // end of the stream; carries results back
constexpr int EVENT_DATA = 0x1005; // one image (one slice)
constexpr int HEADER_DATA_TYPE = 0x1003; // the header's "dataType"; not an event code
} // namespace steps

class cChain {
public:
  virtual ~cChain() = default;
  virtual void event(pnt& record);
  virtual void setNext(cChain* step);
  virtual const char* name() const;

  std::string typeIn;     // data type the step accepts ("CPU::ANY", "CPU::u_1x16")
  std::string typeOut;    // data type it produces
  cChain* next = nullptr; // receives what this step emits; not owned
};

class StepBase : public cChain {
public:
  void event(pnt& record) override;
  const char* name() const override;
  virtual void onHeader(pnt& record);
  virtual void onData(pnt& record);
  // Prints the timing line, then forwards the record to next.
  virtual void onEnd(pnt& record);

  std::string instName; // display name of the timing line; name() when empty
  int64_t time = 0;     // microseconds; zeroed at every header
};

class CPUBase : public StepBase {
public:
  const char* name() const override;
};
