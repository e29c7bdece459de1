// Console conventions shared by the whole program.
//
// TRACE(x) prints the value of x right-aligned in 15 columns, a blank, the
// text of the expression and a newline (no flush). TRACE_AS(x, "label") does
// the same with a given label, for trace lines whose text must not depend on
// how our own variables are named. ScopedTimer prints "<label> time <ms> ms"
// when its scope ends, also when it is left by an exception.
#pragma once

#include <chrono>
#include <iomanip>
#include <iostream>

#define TRACE(x) (std::cout << std::setw(15) << (x) << (" " #x "\n"))
#define TRACE_AS(x, label) (std::cout << std::setw(15) << (x) << " " << (label) << "\n")

class ScopedTimer {
public:
  explicit ScopedTimer(const char* label);
  ~ScopedTimer();
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
  std::chrono::steady_clock::time_point start;
  char name[256];
};

// Milliseconds of a steady wall clock; the program's one time stamp.
long long steadyMilliseconds();
