// libFuzzer entry over the .3ds import (see mesh_files_target.h).
#include "mesh_files_target.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cout.rdbuf(nullptr); // trace lines of the matrices
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mesh3dsTarget(data, size);
  return 0;
}
