// The viewer's key commands and the help text that lists them.
#include "viewer.h"

#include "image_storage.h"
#include "ptree.h"

#include <GL/freeglut.h>

#include <cctype>
#include <cstdlib>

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

void Viewer::keyboard(const pnt& record) {
  showHelp = false;
  const int key = record["key"].rInt();
  ui.keyboard(static_cast<unsigned char>(key), record["x"].rInt(), record["y"].rInt());
  drawPanel();
  switch (std::toupper(key)) {
  case 'F':
    toggleFullScreen();
    break;
  case 'Q':
    std::exit(0);
  case ' ':
    if (imageSt) {
      if (imageSt->isSliced())
        imageSt->slicedOff();
      else
        imageSt->slicedOn();
    }
    break;
  case 'L':
    volumeMode = (volumeMode + 1) % 5;
    break;
  default:
    // The other key commands plug in here.
    return;
  }
  glutPostRedisplay();
}

void Viewer::special(const pnt& record) {
  showHelp = false;
  const int key = record["key"].rInt();
  ui.specialKeyboard(key, record["x"].rInt(), record["y"].rInt());
  drawPanel();
  switch (key) {
  case GLUT_KEY_F1:
    showHelp = !showHelp;
    glutPostRedisplay();
    break;
  default:
    // The other special keys (junk view, slices) plug in here.
    break;
  }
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
