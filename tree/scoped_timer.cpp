// Wall-clock timing of a named scope.
#include "trace.h"

#include <cstdio>

// Times a scope on the steady clock: the label is copied, cut to fit the name buffer and empty for
// null, and the destructor prints the whole milliseconds elapsed.
ScopedTimer::ScopedTimer(const char* label) : start(std::chrono::steady_clock::now()) {
  std::snprintf(name, sizeof name, "%s", label ? label : "");
}

ScopedTimer::~ScopedTimer() {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  std::cout << name << " time " << ms << " ms\n" << std::flush;
}

// Only the difference between two calls means anything, since the steady clock's epoch is
// unspecified.
long long steadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
