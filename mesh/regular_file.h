// Mesh files are read only from regular files: a directory, a pipe or a device
// (which could block or never end) reads like a missing file.
#pragma once

#include <sys/stat.h>

inline bool isRegularFile(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
