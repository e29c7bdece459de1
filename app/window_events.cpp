// The window callbacks and the dispatcher.
#include "window_events.h"

#include "dir_chooser.h"
#include "mess_box.h"
#include "options.h"
#include "ptree.h"
#include "read_failure.h"
#include "viewer.h"

#include <GL/freeglut.h>

#include <iostream>
#include <string>

namespace {

// GLUT's wheel buttons; a press moves through the slices like Up and Down.
constexpr int kWheelUpButton = 3;
constexpr int kWheelDownButton = 4;

pnt makeRecord(WindowEventCode code) {
  pnt record = pnt::make(tNameSpace);
  record.add("eventType", static_cast<int>(code));
  record.add("eventName", std::string(windowEventName(code)));
  return record;
}

void addPosition(const pnt& record, int x, int y) {
  record.add("x", x);
  record.add("y", y);
}

// A key record of either kind: "key", "x", "y" and the modifiers held now.
void dispatchKey(WindowEventCode code, int key, int x, int y) {
  const pnt record = makeRecord(code);
  record.add("key", key);
  addPosition(record, x, y);
  record.add("mod", glutGetModifiers());
  dispatchEvent(record);
}

// freeglut 3 also reports the modifier keys themselves (Shift, Ctrl, Alt:
// 112..117) as special keys, which older freeglut never did; the viewer's
// special keys are the function keys (1..12) and the arrow and page keys
// (100..108).
bool isViewerSpecialKey(int key) { return (key >= 1 && key <= 12) || (key >= 100 && key <= 108); }

// Runs one callback's work. When it fails, the operation may have left the
// progress box up (the dispatcher would then drop every later event) and the
// wait cursor set: both are restored and the program carries on.
template <class Body> void atCallbackEdge(Body&& body) {
  if (catchAtEdge(body))
    return;
  glutSetCursor(GLUT_CURSOR_INHERIT);
  if (!theMess)
    return;
  MessDestroy();
  glutPostRedisplay();
}

} // namespace

const char* windowEventName(int code) {
  switch (code) {
  case EVENT_DISPLAY:
    return "EVENT_DISPLAY";
  case EVENT_KEYBOARD:
    return "EVENT_KEYBOARD";
  case EVENT_SKEYBOARD:
    return "EVENT_SKEYBOARD";
  case EVENT_RESHAPE:
    return "EVENT_RESHAPE";
  case EVENT_MOUSE_BUTTON:
    return "EVENT_MOUSE_BUTTON";
  case EVENT_MOUSE_MOTION:
    return "EVENT_MOUSE_MOTION";
  case EVENT_DIAL:
    return "EVENT_DIAL";
  }
  return nullptr;
}

std::string caughtErrorText() { return currentExceptionText(); }

void reportCaught(const char* text) {
  std::cout << "\n catch \n" << (text ? text : "") << std::endl;
}

void onReshape(int w, int h) {
  atCallbackEdge([&] {
    // The viewer learns the size before the record goes out, so it is right
    // even while the progress box or the chooser takes the record.
    theViewer->width = w;
    theViewer->height = h;
    if (w != 0 && h != 0)
      theViewer->reshape(w, h);
    const pnt record = makeRecord(EVENT_RESHAPE);
    record.add("w", w);
    record.add("h", h);
    dispatchEvent(record);
  });
}

void onDisplay() {
  atCallbackEdge([] { dispatchEvent(makeRecord(EVENT_DISPLAY)); });
}

void onKeyboard(unsigned char key, int x, int y) {
  atCallbackEdge([&] { dispatchKey(EVENT_KEYBOARD, key, x, y); });
}

void onSpecial(int key, int x, int y) {
  if (!isViewerSpecialKey(key))
    return;
  atCallbackEdge([&] { dispatchKey(EVENT_SKEYBOARD, key, x, y); });
}

void onMotion(int x, int y) {
  atCallbackEdge([&] {
    const pnt record = makeRecord(EVENT_MOUSE_MOTION);
    addPosition(record, x, y);
    dispatchEvent(record);
  });
}

void onMouse(int button, int state, int x, int y) {
  atCallbackEdge([&] {
    if (state == GLUT_DOWN && (button == kWheelUpButton || button == kWheelDownButton)) {
      dispatchKey(EVENT_SKEYBOARD, button == kWheelUpButton ? GLUT_KEY_UP : GLUT_KEY_DOWN, x, y);
      return;
    }
    const pnt record = makeRecord(EVENT_MOUSE_BUTTON);
    record.add("button", button);
    record.add("state", state);
    addPosition(record, x, y);
    record.add("mod", glutGetModifiers());
    dispatchEvent(record);
  });
}

void onDial(int dial, int value) {
  atCallbackEdge([&] {
    const pnt record = makeRecord(EVENT_DIAL);
    record.add("dial", dial);
    record.add("val", value);
    dispatchEvent(record);
  });
}

void dispatchEvent(const pnt& record) {
  record.add("elapsed", glutGet(GLUT_ELAPSED_TIME));
  if (optDicomLog) {
    record.dump("event::");
    std::cout << "\n" << std::flush;
  }
  if (theMess) {
    // While a long operation runs, only redraws of the box get through.
    if (record["eventType"].rInt() == EVENT_DISPLAY)
      theMess->draw();
    return;
  }
  Viewer& viewer = *theViewer;
  if (theDirChooser) {
    // While the chooser is open it takes every record; once it is done it
    // closes and the chosen directory is loaded.
    theDirChooser->event(record);
    completeDirChooser(viewer);
    return;
  }
  switch (record["eventType"].rInt()) {
  case EVENT_DISPLAY:
    viewer.display();
    break;
  case EVENT_KEYBOARD:
    viewer.keyboard(record);
    break;
  case EVENT_SKEYBOARD:
    viewer.special(record);
    break;
  case EVENT_RESHAPE:
    viewer.reshape(record["w"].rInt(), record["h"].rInt());
    break;
  case EVENT_MOUSE_BUTTON:
    viewer.mouse(record["button"].rInt(), record["state"].rInt(), record["mod"].rInt(),
                 record["x"].rInt(), record["y"].rInt());
    break;
  case EVENT_MOUSE_MOTION:
    viewer.motion(record["x"].rInt(), record["y"].rInt());
    break;
  }
}
