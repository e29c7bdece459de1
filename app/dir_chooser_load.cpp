// The end of the directory chooser: the -in path it leaves and the load of
// the chosen DICOM directory into the viewer.
#include "dir_chooser.h"

#include "image_storage.h"
#include "load_failure.h"
#include "mesh_storage.h"
#include "mess_box.h"
#include "options.h"
#include "read_failure.h"
#include "viewer.h"
#include "window_events.h"

#include <GL/freeglut.h>

#include <memory>

namespace {

// Reads the directory of optIn as series 1 into the viewer's volume (made
// here when there is none) and resets the view state around it. On failure
// the text is printed, a line naming the directory and the reason goes to
// standard error, and the volume is dropped: the viewer goes on without one.
void loadChosenDirectory(Viewer& viewer) {
  if (viewer.meshSt)
    viewer.meshSt->clear();
  if (!viewer.imageSt) {
    auto storage = std::make_unique<ImageStorage>();
    storage->entry = optDicomEntry;
    storage->reject = optReject;
    storage->mergeacc = optMergeAcc;
    storage->log = optDicomLog;
    storage->level = optStartLevel;
    viewer.imageSt = storage.release();
  }
  MessInit();
  MessSetText("Load Dicom!");
  ImageStorage& volume = *viewer.imageSt;
  volume.entry = 1;
  std::string failure;
  const bool read = catchAtEdge(
      [&] {
        glutSetCursor(GLUT_CURSOR_WAIT);
        // The chooser's "Reject" and "MergeAcc" boxes may have changed these.
        volume.reject = optReject;
        volume.mergeacc = optMergeAcc;
        volume.dicomRead(optIn.c_str(), nullptr, 0);
        viewer.resetState();
        const volume::Vec3 c = volume.center;
        viewer.center = gui::vec3(c[0], c[1], c[2]);
        viewer.syncImagePoint();
        viewer.reshape(viewer.width, viewer.height);
        if (viewer.meshSt && viewer.meshSt->minMeshSize == 0)
          viewer.meshSt->minMeshSize = optMinMeshSize;
      },
      &failure);
  if (!read) {
    reportLoadFailure(dicomFailureReason(optIn, failure, volume.reject, volume.entry), failure);
    delete viewer.imageSt;
    viewer.imageSt = nullptr;
  }
  glutSetCursor(GLUT_CURSOR_INHERIT);
  MessDestroy();
}

} // namespace

void completeDirChooser(Viewer& viewer) {
  if (!theDirChooser || !theDirChooser->done)
    return;
  optIn.clear();
  optOut.clear();
  if (theDirChooser->accepted)
    optIn = theDirChooser->text;
  theDirChooser.reset();
  glutPostRedisplay();
  if (!optIn.empty())
    loadChosenDirectory(viewer);
  glutPostRedisplay();
}
