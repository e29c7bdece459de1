// libFuzzer entry over the .x text reader (see mesh_files_target.h).
#include "mesh_files_target.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader echoes templates and ends every parse with a line on stderr.
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xParseTarget(data, size);
  return 0;
}
