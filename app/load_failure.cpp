// Load failure lines.
#include "load_failure.h"

#include "read_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

// Checks run in order: stat failure gives the system's error text, then directory, non-regular,
// empty, cache and mesh, so the first match decides the sentence.
std::string loadFailureText(const std::string& input, const LoadAttempts& attempts, bool reject,
                            int entry) {
  struct stat info;
  if (stat(input.c_str(), &info) != 0)
    return input + ": " + std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return dicomFailureReason(input, attempts.dicom, reject, entry);
  if (!S_ISREG(info.st_mode))
    return input + " is not a regular file or a directory";
  // An empty regular file is named as empty before any reader's reason is used.
  if (info.st_size == 0)
    return input + " is empty";
  // A tree file whose first record is no event record is no cache at all.
  if (attempts.mesh.treeRecordHead && attempts.cache != "[eventType] not found")
    return input + " is not a volume cache: " + cacheFailureReason(attempts.cache);
  // Every remaining regular file, including a tree file whose replay stopped at its first record,
  // gets the mesh reason.
  return input + " is not a mesh file: " + attempts.mesh.reason;
}

void reportLoadFailure(const std::string& text, const std::string& thrown) {
  std::cerr << (thrown == "No images Error" ? "\n" : "") << text << "\n" << std::flush;
}
