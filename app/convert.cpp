// Conversion mode (-in directory -out file), without a window or GL context.
#include "convert.h"

#include "image_storage.h"
#include "mesh_file.h"
#include "options.h"
#include "temporary_output.h"
#include "trace.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

[[noreturn]] void failConversion(const std::string& reason) {
  std::cout << std::flush;
  std::cerr << "\nConversion of " << optIn << " into " << optOut << " failed: " << reason << "\n"
            << std::flush;
  std::exit(kExitFailure);
}

// Why the input cannot be converted, or "" when it is a directory.
std::string inputRefusal(const std::string& input) {
  if (input.empty())
    return "not file";
  struct stat info;
  if (stat(input.c_str(), &info) != 0)
    return input + " does not exist";
  if (!S_ISDIR(info.st_mode))
    return input + " is not a DICOM directory";
  return "";
}

// Why the output cannot be written, or "". An existing device, pipe or
// directory is never replaced by the cache file.
std::string outputRefusal(const std::string& output) {
  if (output.empty())
    return "no output file named";
  struct stat info;
  if (stat(output.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return output + " is not a regular file";
  return "";
}

} // namespace

void convertInput() {
  // The same attempts as a start with a window, so the console reads the same;
  // but here a mesh file or a cache file is a mistake, not an input.
  bool isMesh = true;
  try {
    pnt meshRoot = pnt::make(tNameSpace);
    readMeshFile(meshRoot, optIn.c_str());
  } catch (...) {
    isMesh = false;
  }
  if (isMesh)
    failConversion(optIn + " is a mesh file, not a DICOM directory");
  TRACE("Mesh Read Error");
  ImageStorage storage;
  bool isCache = true;
  try {
    storage.readCache(optIn.c_str());
  } catch (...) {
    isCache = false;
  }
  if (isCache)
    failConversion(optIn + " is a volume cache file, not a DICOM directory");

  for (const std::string& refusal : {inputRefusal(optIn), outputRefusal(optOut)})
    if (!refusal.empty())
      failConversion(refusal);
  // An interrupted conversion leaves nothing behind; a file size limit fails
  // the write with its reason instead of ending the process without a word.
  removeTemporariesOnSignals();
  std::signal(SIGXFSZ, SIG_IGN);
  storage.entry = optDicomEntry;
  storage.reject = optReject;
  storage.mergeacc = optMergeAcc;
  storage.log = optDicomLog;
  storage.dicomRead(optIn.c_str(), optOut.c_str(), 0);
  std::exit(0); // dicomRead with an output path does not return
}
