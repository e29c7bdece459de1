// The viewer's state and its small shared operations: camera presets, the
// reset of the view state, reshape and the cursor point of the volume.
#include "viewer.h"

#include "image_storage.h"
#include "mesh_storage.h"

#include <GL/freeglut.h>

Viewer* theViewer = nullptr;

namespace {
// The orientation the camera starts in and returns to on keys 0 and 1.
const gui::quaternion kStartRotation(-0.645169f, 0.0669568f, -0.758934f, -0.0573811f);
constexpr float kStartDolly = -1300;
// Every junk mesh returns to the scene; a mesh without "disablePaint" ends
// the walk quietly.
void showAllMeshes(const pnt& root) {
  if (!root.exists("meshes"))
    return;
  cNameSpaceArray& meshes = root["meshes"].rNsa();
  for (size_t i = 0; i < meshes.size(); ++i) {
    const pnt& mesh = meshes[i];
    if (!mesh.exists("disablePaint"))
      return;
    mesh["disablePaint"].rInt() = 0;
  }
}

} // namespace

Viewer::Viewer() = default;

void Viewer::resetCamera() {
  gui::ExamineManipulator& cam = camera();
  cam.dollySpeed = 1;
  cam.panSpeed = 1;
  cam.dolly.z = kStartDolly;
  cam.rotation = kStartRotation;
  cam.pan = gui::vec3{0, 0, 0};
}

void Viewer::setProjection() const {
  glViewport(0, 0, width, height);
  const double aspect = static_cast<float>(width) / height;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-100 * aspect, 100 * aspect, -100, 100, 500, 500000);
  glMatrixMode(GL_MODELVIEW);
}

void Viewer::reshape(int w, int h) {
  width = w;
  height = h;
  if (w == 0 || h == 0)
    return;
  ui.reshape(w, h);
  if (imageSt) {
    imageSt->viewWidth = w;
    imageSt->viewHeight = h;
  }
  setProjection();
  camera().reshape(w, h);
}

void Viewer::syncImagePoint() {
  if (imageSt)
    imageSt->setPoint({markers[0].x, markers[0].y, markers[0].z});
}

void Viewer::resetState() {
  markers.assign(1, gui::vec3{0, 0, 0});
  volumeMode = 0;
  cullMode = 0;
  opacity = wlDrag = imageFront = rotateDrag = showMarkers = useBackground = zeroClip = false;
  xyzOpen = minSizeOpen = windowOpen = levelOpen = false;
  editMeshColor = showHelp = syncCenter = false;
  background[0] = background[1] = background[2] = 0;
  currentMarker = 0;
}

void Viewer::resetView() {
  meshSt->junkView = false;
  showAllMeshes(meshSt->root);
  if (imageSt) {
    const volume::Vec3& c = imageSt->center;
    center = gui::vec3{c[0], c[1], c[2]};
  } else {
    center = gui::vec3{meshSt->center.x, meshSt->center.y, meshSt->center.z};
  }
  resetCamera();
  zoom = 1;
  syncImagePoint();
  cullMode = 0;
  glutPostRedisplay();
}
