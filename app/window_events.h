// Window events: every freeglut callback turns its arguments into an event
// record (a namespace with "eventType", "eventName" and the callback's keys)
// and hands it to dispatchEvent, which stamps "elapsed", logs it with -v and
// routes it to the progress box or the viewer.
//
// The window codes share values with the pipeline's record codes; they are a
// separate enum so the two kinds are never mixed.
#pragma once

#include <string>

class pnt;

enum WindowEventCode {
  EVENT_DISPLAY = 0x1001,
  EVENT_KEYBOARD = 0x1003,
  EVENT_SKEYBOARD = 0x1005,
  EVENT_RESHAPE = 0x1007,
  EVENT_MOUSE_BUTTON = 0x1009,
  EVENT_MOUSE_MOTION = 0x1011,
  EVENT_DIAL = 0x1013,
};

// "EVENT_DISPLAY", ...; null for a code that is none of the above.
const char* windowEventName(int code);

// The callbacks, in the order start-up registers them.
void onReshape(int w, int h);
void onDisplay();
void onKeyboard(unsigned char key, int x, int y);
void onSpecial(int key, int x, int y);
void onMotion(int x, int y);
void onMouse(int button, int state, int x, int y);
void onDial(int dial, int value);

// Stamps, logs and routes one record.
void dispatchEvent(const pnt& record);

// Runs `body` and catches whatever it throws, so that nothing crosses into
// freeglut: a text (or an int, or a standard exception) is printed to
// standard output as "\n catch \n" and the text. Returns false when
// something was caught, and then stores its text in *caught when given.
template <class Body> bool catchAtEdge(Body&& body, std::string* caught = nullptr);
void reportCaught(const char* text);

// What is known of the exception being handled: its text, the number of an
// int, a standard exception's what(), else "unknown error". Call it only
// inside a catch handler.
std::string caughtErrorText();

template <class Body> bool catchAtEdge(Body&& body, std::string* caught) {
  try {
    body();
    return true;
  } catch (...) {
    const std::string text = caughtErrorText();
    reportCaught(text.c_str());
    if (caught)
      *caught = text;
  }
  return false;
}
