// DirModel: a listing of one directory for the directory chooser and the
// DICOM scan: its subdirectories, its other entries and places to jump to.
//
// refresh(path) lists path (relative to the working directory, or absolute)
// without ever changing the working directory. An entry counts as a directory
// when it opens as one (so symbolic links to directories do); "." is left
// out, as are hidden directories other than "..", while hidden files are
// kept. Both lists are sorted byte-wise. A path that cannot be opened gives
// empty lists; nothing is reported. changeDir(path) moves the process's
// working directory (a failure leaves it where it was) and lists it.
#pragma once

#include <string>
#include <vector>

struct DirModel {
  std::string cwd;                 // working directory at the last listing; empty if unknown
  std::vector<std::string> places; // drive names ("A:"), the user's folder, "/"
  std::vector<std::string> files;
  std::vector<std::string> dirs;

  void refresh(const std::string& path);
  void changeDir(const std::string& path);

  // Bit mask of the existing drive letters, bit 0 for A. Linux has none, so
  // the default returns 0; tests install their own.
  static unsigned (*driveMask)();
};
