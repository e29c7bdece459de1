// The viewer's key commands and the help text that lists them. The mouse
// commands are in commands_mouse.cpp.
#include "viewer.h"

#include "image_storage.h"
#include "mesh_storage.h"
#include "mesh_writers.h"
#include "ptree.h"
#include "trace.h"

#include <GL/freeglut.h>

#include <cctype>
#include <cstdlib>

namespace {
// Control codes of the keys that arrive as characters.
constexpr int kCtrlD = 4;
constexpr int kCtrlS = 19;
constexpr int kEscape = 27;
constexpr int kDelete = 127;
} // namespace

// One line of the help per source line.
// clang-format off
const char* const helpText =
    " \n"
    "F1\t- help window\n"
    "F2\t- view junk window on/off \n"
    "F     \t- Full screen on/off \n"
    "Q    \t- exit from program \n"
    "Enter - Make mesh with current W/L \n"
    "S    \t- auto Sync center to Marker \n"
    "M    \t- Marker on/off \n"
    "A \t- switch Marker\n"
    "C \t- center = current Marker\n"
    "V \t- add Marker\n"
    "Ctrl-D - move all meshes outsize of screen to junk \n"
    "Ctrl-S - move all meshes outsize of selected mesh box  to junk \n"
    "D \t- move selected mesh to junk \n"
    "O \t- view mesh half transparent on/off \n"
    "Z    \t- truncate meshes by zero plane on/off \n"
    "P    \t- switch mesh polygon mode \n"
    "Esc \t- Deselect current mesh \n"
    "0    \t- reset rotation,translation,junk \n"
    "1    \t- reset rotation,translation  \n"
    "\n"
    "Image: \n"
    "PageUP,Up        - next Axial Image \n"
    "PageDown,Dow\t- prev Axial Image \n"
    "Tab\t- Image to Fron/back \n"
    "I \t- Image on/off \n"
    "N\t- Image denoise on/off \n"
    "L\t- switch Central Sphere view mode \n"
    "Space \t- Central Sphere view on/off \n"
    "Mouse:\t\n"
    "Mouse left \t- Rotate \n"
    "Mouse right \t- select point\n"
    "Mouse center \t- Window/Level \n"
    "Shift+Mouse left \t- Scale \n"
    "Control+Mouse left \t- Translate \n"
    "Control+Mouse right - select center of mesh object\n"
    "\n";
// clang-format on

// Each key record first goes through one widget pass of the panel, so that a
// widget sees the key at once; the viewer's own command follows.
void Viewer::keyboard(const pnt& record) {
  showHelp = false;
  const int key = record["key"].rInt();
  ui.keyboard(static_cast<unsigned char>(key), record["x"].rInt(), record["y"].rInt());
  drawPanel();
  runRequestedMeshBuild();
  switch (std::toupper(key)) {
  case kCtrlD:
    meshSt->junkOffScreen();
    break;
  case '\t':
    imageFront = !imageFront;
    break;
  case '\r':
    makeMesh(); // requests its own redraw
    return;
  case kCtrlS:
    meshSt->junkOutsideSelected();
    break;
  case kEscape:
    meshSt->selected = -1;
    break;
  case ' ':
    if (imageSt) {
      if (imageSt->isSliced())
        imageSt->slicedOff();
      else
        imageSt->slicedOn();
    }
    break;
  case '0':
    resetView(); // requests its own redraw
    return;
  case '1':
    resetCamera();
    zoom = 1;
    break;
  case 'A':
    if (markers.size() < 2)
      return;
    nextMarker();
    break;
  case 'C':
    center = markers[0];
    syncImagePoint();
    break;
  case 'D':
  case kDelete: {
    const int mod = record["mod"].rInt();
    TRACE(mod);
    if (mod & GLUT_ACTIVE_CTRL)
      meshSt->junkOffScreen();
    else
      meshSt->toggleSelectedJunk();
    break;
  }
  case 'F':
    toggleFullScreen();
    break;
  case 'I':
    if (!imageSt)
      return;
    imageSt->viewImage = !imageSt->viewImage;
    break;
  case 'L':
    volumeMode = (volumeMode + 1) % 5;
    break;
  case 'M':
    showMarkers = !showMarkers;
    break;
  case 'N':
    if (imageSt)
      imageSt->denoiseKNN = !imageSt->denoiseKNN;
    break;
  case 'O':
    opacity = !opacity;
    break;
  case 'P':
    cullMode = (cullMode + 1) % 3;
    break;
  case 'Q':
    std::exit(0);
  case 'S':
    syncCenter = !syncCenter;
    if (syncCenter)
      center = markers[0];
    break;
  case 'V':
    addMarker();
    break;
  case 'X':
    SaveAsX(meshSt->root, "res.x"); // reports its own failure
    return;
  case 'Z':
    zeroClip = !zeroClip;
    break;
  default:
    return;
  }
  glutPostRedisplay();
}

void Viewer::special(const pnt& record) {
  showHelp = false;
  const int key = record["key"].rInt();
  ui.specialKeyboard(key, record["x"].rInt(), record["y"].rInt());
  drawPanel();
  runRequestedMeshBuild();
  switch (key) {
  case GLUT_KEY_F1:
    showHelp = !showHelp;
    break;
  case GLUT_KEY_F2:
    meshSt->junkView = !meshSt->junkView;
    break;
  case GLUT_KEY_UP:
  case GLUT_KEY_PAGE_UP:
  case GLUT_KEY_DOWN:
  case GLUT_KEY_PAGE_DOWN:
    if (imageSt) {
      imageSt->moveSlice(key == GLUT_KEY_UP || key == GLUT_KEY_PAGE_UP ? 1 : -1);
      const volume::Vec3 p = imageSt->getPoint();
      moveCursor(gui::vec3{p[0], p[1], p[2]});
    }
    break;
  default:
    return;
  }
  glutPostRedisplay();
}

// markers[1..] are the placed markers; markers[0], the cursor, jumps to the
// next of them in turn.
void Viewer::nextMarker() {
  const int placed = int(markers.size()) - 1;
  currentMarker = (currentMarker + 1) % placed;
  moveCursor(markers[currentMarker + 1]);
  syncImagePoint();
}

void Viewer::addMarker() {
  markers.push_back(markers[0]);
  currentMarker = int(markers.size()) - 2;
  syncImagePoint();
}

// The cursor point moves; the rotation centre follows it when synchronised.
void Viewer::moveCursor(const gui::vec3& point) {
  markers[0] = point;
  if (syncCenter)
    center = point;
}

void Viewer::toggleFullScreen() {
  if (!fullScreen) {
    savedWidth = width;
    savedHeight = height;
    glutFullScreen();
  } else {
    // Without a window manager one resize may be undone by the position
    // change, hence the second one.
    glutReshapeWindow(savedWidth, savedHeight);
    glutPositionWindow(0, 0);
    glutReshapeWindow(savedWidth, savedHeight);
  }
  fullScreen = !fullScreen;
}
