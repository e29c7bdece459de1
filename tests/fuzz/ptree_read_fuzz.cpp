// libFuzzer entry over pnt::read from a byte buffer (see ptree_read_target.h).
// Built with clang by tests/fuzz/CMakeLists.txt; scripts/fuzz.sh runs it.
#include "ptree_read_target.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Entries of unknown tags print "error" lines; keep the fuzzer's output readable.
  std::cout.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = ptreeReadTarget(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
