// The viewer's mouse commands: the left button drives the camera (rotate,
// Ctrl pans, Shift zooms) unless the panel took it, the middle button drags
// window and level, the right button picks a point on the slice view or a mesh.
#include "viewer.h"

#include "image_storage.h"
#include "mesh_storage.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeftButton = 0, kMiddleButton = 1, kRightButton = 2;
constexpr int kPressed = 0; // GLUT_DOWN
// The zoom changes by a factor e per 1000 pixels of a Shift drag.
constexpr float kZoomPerPixel = 0.001f;

} // namespace

void Viewer::mouse(int button, int state, int mod, int x, int y) {
  switch (button) {
  case kLeftButton:
    leftButton(state, mod, x, y);
    break;
  case kMiddleButton:
    middleButton(state, x, y);
    break;
  case kRightButton:
    if (state == kPressed)
      rightPress(mod, x, y);
    break;
  default: // the wheel's releases
    break;
  }
}

void Viewer::leftButton(int state, int mod, int x, int y) {
  rotateDrag = zoomDrag = false;
  const bool pressed = state == kPressed;
  ui.mouse(0, pressed, gui::buttonBitsFromGlutModifiers(mod), x, y);
  // A press first goes through one widget pass, as a key does: a widget under
  // it takes the button at once. Otherwise the camera would get the press of
  // a drag on the panel, turn with the motion that comes before the next
  // redraw, and miss the release, so that its next pan also turned.
  if (pressed)
    drawPanel();
  if (!ui.focusTaken) {
    if (pressed) {
      pressX = x;
      pressY = y;
      if (mod & GLUT_ACTIVE_SHIFT) {
        zoomDrag = true;
        pressZoom = zoom;
      }
      rotateDrag = true;
    }
    camera().mouse(ManipButtonLeft, gui::manipModifierCode(mod), pressed, x, y);
  }
  glutPostRedisplay();
}

void Viewer::middleButton(int state, int x, int y) {
  if (state != kPressed) {
    wlDrag = false;
    return;
  }
  pressX = x;
  pressY = y;
  if (imageSt) {
    pressWindow = imageSt->window;
    pressLevel = imageSt->level;
  }
  wlDrag = true;
}

// With the slice view in front the image is picked first, else a mesh and
// then the image. Ctrl on a mesh takes the centre of its box; Ctrl on the
// image also places a marker there.
void Viewer::rightPress(int mod, int x, int y) {
  const bool ctrl = mod & GLUT_ACTIVE_CTRL;
  if (!(imageSt && imageFront)) {
    const int hit = meshSt->pick(x, y, opacity ? 0 : cullMode, float(clipDepth));
    if (hit >= 0) {
      meshSt->selected = hit;
      gui::vec3 point{meshSt->pickPoint.x, meshSt->pickPoint.y, meshSt->pickPoint.z};
      if (meshSt->junkView)
        meshSt->toggleSelectedJunk();
      meshSt->junkView = false;
      if (ctrl) {
        const pnt mesh = meshSt->root["meshes"][hit];
        point =
            gui::vec3{mesh["centerX"].rFloat(), mesh["centerY"].rFloat(), mesh["centerZ"].rFloat()};
      }
      moveCursor(point);
      syncImagePoint();
      glutPostRedisplay();
      return;
    }
    meshSt->selected = -1;
    if (!imageSt) {
      glutPostRedisplay();
      return;
    }
  }
  if (!imageSt->pickPixel(float(x), float(y)))
    return;
  const volume::Vec3 p = imageSt->getPoint();
  moveCursor(gui::vec3{p[0], p[1], p[2]});
  if (ctrl)
    addMarker();
  glutPostRedisplay();
}

void Viewer::motion(int x, int y) {
  ui.mouseMotion(x, y);
  if (!ui.focusTaken && rotateDrag) {
    if (zoomDrag) {
      const float f = std::log(pressZoom) + float(y - pressY) * kZoomPerPixel;
      zoom = std::exp(std::clamp(f, std::log(zoomMin), std::log(zoomMax)));
    } else {
      camera().motion(x, y);
    }
  }
  if (wlDrag && imageSt) {
    imageSt->window = (x - pressX) / 4 + pressWindow;
    imageSt->level = (y - pressY) / 4 + pressLevel;
  }
  glutPostRedisplay();
}
