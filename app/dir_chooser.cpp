// The directory chooser's screen: its construction, event handling and
// widget pass.
#include "dir_chooser.h"

#include "options.h"
#include "ptree.h"
#include "trace.h"
#include "viewer.h"
#include "window_events.h"

#include <GL/freeglut.h>

#include <cstring>
#include <iostream>

std::unique_ptr<DirChooser> theDirChooser;

namespace {

constexpr int kLabelLength = 24;       // a longer name shows its first 24 characters
constexpr int kPathReserve = 80;       // room under the columns for the path and the buttons
constexpr int kRowTopLeft = 0x554;     // horizontal, left, top, from the top left
constexpr int kColumn = 0x552;         // vertical, left, top, from the top left
constexpr int kRowTopRight = 0x664;    // horizontal, right, top, from the top right
constexpr int kRowBottomLeft = 0x994;  // horizontal, left, bottom, from the bottom left
constexpr int kRowBottomRight = 0xAA4; // horizontal, right, bottom, from the bottom right

// The view the widget pass draws into: the whole window.
void setWindowView(int w, int h) {
  glViewport(0, 0, w, h);
  glOrtho(-1, 1, -1, 1, -1, 1);
}

} // namespace

DirChooser::DirChooser(bool dirOnly) : dirOnly(dirOnly), dir(std::make_unique<DirModel>()) {
  dir->refresh(".");
  std::cout << "\nCurrent=" << dir->cwd;
  for (const std::string& name : dir->dirs)
    std::cout << "\n" << name;
  std::cout << std::flush;
  setText(dir->cwd);
}

void DirChooser::setText(const std::string& path) {
  // A path longer than the field keeps its first 511 characters.
  const size_t n = std::min(path.size(), sizeof text - 1);
  std::memcpy(text, path.data(), n);
  text[n] = '\0';
}

void DirChooser::reshape(int w, int h) {
  width = w;
  height = h;
  setWindowView(w, h);
  ui.reshape(w, h);
}

void DirChooser::event(const pnt& record) {
  switch (record["eventType"].rInt()) {
  case EVENT_DISPLAY:
    display();
    break;
  case EVENT_KEYBOARD:
    ui.keyboard(static_cast<unsigned char>(record["key"].rInt()), record["x"].rInt(),
                record["y"].rInt());
    glutPostRedisplay();
    break;
  case EVENT_SKEYBOARD:
    ui.specialKeyboard(record["key"].rInt(), record["x"].rInt(), record["y"].rInt());
    glutPostRedisplay();
    break;
  case EVENT_RESHAPE:
    reshape(record["w"].rInt(), record["h"].rInt());
    glutPostRedisplay();
    break;
  case EVENT_MOUSE_BUTTON:
    ui.glutMouse(record["button"].rInt(), record["state"].rInt(), record["mod"].rInt(),
                 record["x"].rInt(), record["y"].rInt());
    glutPostRedisplay();
    break;
  case EVENT_MOUSE_MOTION:
    // A pass into the back buffer, never swapped: a drag is seen by the
    // widgets at once and shown at the next display.
    ui.mouseMotion(record["x"].rInt(), record["y"].rInt());
    drawWidgets();
    break;
  }
}

void DirChooser::display() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.3f, 0.3f, 0.3f, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawWidgets();
  glutSwapBuffers();
}

int DirChooser::buttonColumns(const std::vector<std::string>& names, int limit) {
  int clicked = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string label = names[i].substr(0, kLabelLength);
    if (ui.button(gui::noRect, label.c_str()))
      clicked = static_cast<int>(i);
    if (limit < ui.groups[ui.groupIndex].rect.h) {
      ui.endGroup();
      ui.endFrame();
      ui.beginFrame(kColumn);
      ui.beginGroup(gui::GroupInherit);
    }
  }
  return clicked;
}

void DirChooser::drawWidgets() {
  const int b = optBorderWidth;
  const int limit = height - 2 * b - kPathReserve;
  ui.begin();
  ui.beginFrame(gui::GroupAbsolute, gui::Rect{b, b, width - 2 * b, height - 2 * b});

  ui.beginGroup(kRowTopLeft);
  ui.beginFrame(kColumn);
  ui.beginGroup(gui::GroupInherit);
  const int dirClicked = buttonColumns(dir->dirs, limit);
  ui.endGroup();
  ui.endFrame();
  // A click is acted on after the columns are declared, so that the lists
  // are never replaced while they are being walked.
  if (dirClicked >= 0) {
    dir->changeDir(std::string(dir->dirs[dirClicked]));
    setText(dir->cwd);
    glutPostRedisplay();
  }
  if (!dirOnly) {
    ui.beginFrame(kColumn);
    ui.beginGroup(gui::GroupInherit);
    const int fileClicked = buttonColumns(dir->files, limit);
    ui.endGroup();
    ui.endFrame();
    if (fileClicked >= 0) {
      setText(dir->cwd + "/" + dir->files[fileClicked]);
      glutPostRedisplay();
    }
  }
  ui.endGroup();

  ui.beginGroup(kRowTopRight);
  ui.beginFrame(kColumn);
  ui.beginGroup(gui::GroupInherit);
  const int placeClicked = buttonColumns(dir->places, limit);
  if (placeClicked >= 0) {
    dir->changeDir(std::string(dir->places[placeClicked]));
    setText(dir->cwd);
    glutPostRedisplay();
  }
  ui.endGroup();
  for (auto [name, option] : {std::pair{"Reject", &optReject}, {"MergeAcc", &optMergeAcc}}) {
    ui.beginGroup(gui::GroupInherit);
    if (ui.checkButton(gui::noRect, name, option))
      glutPostRedisplay();
    ui.endGroup();
  }
  ui.endFrame();
  ui.endGroup();

  ui.beginGroup(kRowBottomLeft);
  if (ui.lineEdit(gui::noRect, text, sizeof text - 1, &cn)) {
    TRACE(cn);
    TRACE(text);
    glutPostRedisplay();
  }
  ui.endGroup();

  ui.beginGroup(kRowBottomRight);
  ui.beginFrame(gui::GroupInherit);
  if (ui.button(gui::noRect, "OK"))
    done = accepted = true;
  if (ui.button(gui::noRect, "Cancel"))
    done = true;
  ui.endFrame();
  ui.endGroup();

  ui.endFrame();
  ui.end();
}

void openDirChooser(Viewer& viewer) {
  theDirChooser = std::make_unique<DirChooser>(true);
  theDirChooser->reshape(viewer.width, viewer.height);
  viewer.openMenu = 0;
  glutPostRedisplay();
}
