// libFuzzer entry over the volume cache load (see cache_read_target.h).
// Built with clang by tests/fuzz/cache_files.cmake; scripts/fuzz.sh runs it,
// seeded with caches converted from the sample series of tests/data.
#include "cache_read_target.h"
#include "scratch_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quietWithScratchFile("cache-fuzz", ".cache"); // progress and "Image Read Error" lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  abortOnProblem(cacheReadTarget(data, size, scratchPath()));
  return 0;
}
