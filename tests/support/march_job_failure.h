// InjectedJobFailure: makes one job of the marching-cubes step throw, through
// the step's test seam, for the tests of failures inside a surface build.
#pragma once

#include "cpu_xcreate.h"

#include <cstddef>

// One job of the marching-cubes step, a run of slices (pass 1) or a slab
// (pass 2), throws while this lives.
class InjectedJobFailure {
public:
  InjectedJobFailure(int pass, size_t job, void (*raise)()) {
    target = {pass, job, raise};
    marchJobProbe = probe;
  }
  ~InjectedJobFailure() { marchJobProbe = nullptr; }
  InjectedJobFailure(const InjectedJobFailure&) = delete;
  InjectedJobFailure& operator=(const InjectedJobFailure&) = delete;

private:
  struct Target {
    int pass;
    size_t job;
    void (*raise)();
  };
  static inline Target target;
  static void probe(int pass, size_t job) {
    if (pass == target.pass && job == target.job)
      target.raise();
  }
};
