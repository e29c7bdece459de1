// isoslab: a viewer for DICOM volumes and their surface meshes.
#include "handle.h"
#include "options.h"
#include "viewer.h"

#include <iostream>

int main(int argc, char** argv) {
  if (!readCommandLine(argc, argv, std::cerr))
    return kExitUsage;
  return runCatching([] {
    set_handles(Handle::createTable());
    Viewer viewer;
    theViewer = &viewer;
    viewer.run();
  });
}
