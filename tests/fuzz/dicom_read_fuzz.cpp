// libFuzzer entry over the read of one DICOM file (see dicom_read_target.h).
// Built with clang by tests/fuzz/CMakeLists.txt; scripts/fuzz.sh runs it,
// seeded with the shared sample DICOM files.
#include "dicom_read_target.h"

#include "dcmtk_setup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::string scratchPath;

void removeScratch() { std::remove(scratchPath.c_str()); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's traces, the step's creation lines and the names of refused
  // deflated files; keep the output readable.
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
  setDcmtkLogging(false);
  requireDicomDictionary();
  static const JpegDecoders decoders;
  scratchPath = "/tmp/isoslab-dicom-fuzz-" + std::to_string(getpid()) + ".dcm";
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = dicomReadTarget(data, size, scratchPath);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
