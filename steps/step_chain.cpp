// Dispatch and default handlers of the step chain.
#include "step_chain.h"

#include <iomanip>
#include <iostream>

// Gives cChain a handler that drops every record, and gives StepBase a dispatch on eventType: a
// header zeroes time and goes to onHeader, data goes to onData, the end record goes to onEnd, and
// any other code goes straight to next.
void cChain::event(pnt&) {}

void cChain::setNext(cChain* step) { next = step; }

const char* cChain::name() const { return "cChain"; }

void StepBase::event(pnt& record) {
  switch (record["eventType"].rInt()) {
  case steps::EVENT_HEAD:
    time = 0;
    onHeader(record);
    break;
  case steps::EVENT_DATA:
    onData(record);
    break;
  case steps::EVENT_END:
    onEnd(record);
    break;
  // Only unknown codes are forwarded here. The default onHeader and onData forward nothing, so
  // headers and data stop at this step unless a subclass passes them on.
  default:
    if (next)
      next->event(record);
  }
}

const char* StepBase::name() const { return "StepBase"; }

void StepBase::onHeader(pnt&) {}

void StepBase::onData(pnt&) {}

void StepBase::onEnd(pnt& record) {
  // time is in microseconds, so a time of 2500000 prints as 2.5 sec.
  std::cout << std::setw(10) << (instName.empty() ? std::string(name()) : instName)
            << " time = " << std::setw(10) << static_cast<float>(time * 1e-6) << " sec \n";
  if (next)
    next->event(record);
}

const char* CPUBase::name() const { return "CPUBase"; }
