// libFuzzer entry over the read of one DICOM file (see dicom_read_target.h).
// Built with clang by tests/fuzz/CMakeLists.txt; scripts/fuzz.sh runs it,
// seeded with the sample DICOM files of the repository.
#include "dicom_read_target.h"
#include "scratch_input.h"

#include "dcmtk_setup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Quiet: the reader's traces, the step's creation lines and the names of
  // refused deflated files.
  quietWithScratchFile("dicom-fuzz", ".dcm");
  setDcmtkLogging(false);
  requireDicomDictionary();
  static const JpegDecoders decoders;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  abortOnProblem(dicomReadTarget(data, size, scratchPath()));
  return 0;
}
