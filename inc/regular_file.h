// Input files are read only when they are regular files: a pipe, a socket or
// a device could block for ever or never end, and a directory is no file. The
// readers treat anything else like a missing file.
#pragma once

#include <sys/stat.h>

inline bool isRegularFile(const char* path) {
  struct stat info;
  return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
