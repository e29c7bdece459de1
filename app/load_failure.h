// The one line on standard error for a failed load of an input: which input,
// and a reason a user can act on. The readers' own texts stay as they are.
#pragma once

#include "mesh_file.h"

#include <string>

// What each attempt said about the input.
struct LoadAttempts {
  MeshFileFailure mesh; // what readMeshFile saw, for a regular file
  std::string cache;    // the text that ended the cache replay
  std::string dicom;    // the text the DICOM read threw
};

// The sentence for a failed load of `input`, from the attempt that fits what
// the input is: a directory gets the DICOM reason, a file that begins like a
// property-tree record the cache reason (unless it is no cache at all), any
// other file the mesh reason. `reject` and `entry` are the DICOM read's -r
// and -e.
std::string loadFailureText(const std::string& input, const LoadAttempts& attempts, bool reject,
                            int entry);

// Writes the line (the text and a newline) to standard error, on a line of
// its own: when the read ended with `thrown` "No images Error", the storage
// has just written "Image Read Error" there without a line end.
void reportLoadFailure(const std::string& text, const std::string& thrown);
