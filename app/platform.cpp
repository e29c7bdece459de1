// X11 implementation of the desktop services.
#include "platform.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

const char* const kNoDisplayText =
    "isoslab needs an X display; set DISPLAY or run it under xvfb-run\n";

DisplayProbe::DisplayProbe() : display(XOpenDisplay(nullptr)) {}

DisplayProbe::~DisplayProbe() {
  if (display)
    XCloseDisplay(display);
}

namespace {

void setPid(Display* display, Window window) {
  // _NET_WM_PID is one 32-bit CARDINAL, and Xlib takes format-32 data as an array of long, so the
  // pid is held in a long.
  const long pid = static_cast<long>(getpid());
  const Atom atom = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

// The text as lines, tabs widened to the next multiple of 8 columns.
std::vector<std::string> boxLines(const char* text) {
  // Starts with one empty line, so an empty text gives one line and a trailing newline gives a
  // final empty line.
  std::vector<std::string> lines(1);
  // A tab at column 3 appends 5 spaces to reach column 8, and a tab at column 8 appends a full 8.
  for (const char* c = text; *c; ++c) {
    if (*c == '\n')
      lines.emplace_back();
    else if (*c == '\t')
      lines.back().append(8 - lines.back().size() % 8, ' ');
    else
      lines.back() += *c;
  }
  return lines;
}

// Owns the connection, the font and the window of the box.
class MessageWindow {
public:
  MessageWindow(Display* display, const char* caption, std::vector<std::string> lines)
      : display(display), lines(std::move(lines)) {
    font = XLoadQueryFont(display, "fixed");
    const int screen = DefaultScreen(display);
    // Without the fixed font, 14 pixels a line and 7 a character are assumed.
    lineHeight = font ? font->ascent + font->descent : 14;
    size_t longest = 0;
    for (const std::string& line : this->lines)
      longest = std::max(longest, line.size());
    const int charWidth = font ? font->max_bounds.width : 7;
    // For example, a longest line of 40 characters at width 6 gives 40 * 6 + 2 * 16 = 272 pixels.
    const int w = static_cast<int>(longest) * charWidth + 2 * kMargin;
    const int h = static_cast<int>(this->lines.size()) * lineHeight + 2 * kMargin;
    // The box is centred on the screen, with its corner clamped to 0 when the box is larger than
    // the screen.
    const int x = std::max(0, (DisplayWidth(display, screen) - w) / 2);
    const int y = std::max(0, (DisplayHeight(display, screen) - h) / 2);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, w, h, 1,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, caption);
    setPid(display, window);
    // Registering WM_DELETE_WINDOW makes the close button arrive as a ClientMessage that
    // runUntilClosed can handle.
    deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteAtom, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask);
    gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if (font)
      XSetFont(display, gc, font->fid);
    // The window is mapped last, after the GC and its font are set, so the first Expose can draw.
    XMapRaised(display, window);
  }
  // The display is not closed here; fatalBox closes it after the box is gone.
  ~MessageWindow() {
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    if (font)
      XFreeFont(display, font);
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Draws on exposure; returns on a click, a key or a close request.
  void runUntilClosed() {
    for (;;) {
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
      case Expose:
        draw();
        break;
      case KeyPress:
      case ButtonPress:
        return;
      case ClientMessage:
        // For WM_PROTOCOLS messages, data.l[0] carries the protocol atom.
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom)
          return;
        break;
      }
    }
  }

private:
  static constexpr int kMargin = 16;

  void draw() {
    // The first baseline sits one ascent below the top margin.
    int baseline = kMargin + (font ? font->ascent : 12);
    for (const std::string& line : lines) {
      XDrawString(display, window, gc, kMargin, baseline, line.c_str(),
                  static_cast<int>(line.size()));
      baseline += lineHeight;
    }
  }

  Display* display;
  std::vector<std::string> lines;
  XFontStruct* font = nullptr;
  int lineHeight = 0;
  Window window = 0;
  Atom deleteAtom = 0;
  GC gc = nullptr;
};

} // namespace

void tagCurrentWindowWithPid() {
  // With no current GL context or drawable, nothing is tagged.
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable)
    return;
  setPid(display, drawable);
  // Flushed so the property reaches the server without waiting for the next request.
  XFlush(display);
}

void fatalBox(const char* caption, const char* text) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s\n", caption);
    std::fflush(stderr);
    return;
  }
  {
    MessageWindow box(display, caption, boxLines(text));
    box.runUntilClosed();
  }
  XCloseDisplay(display);
}

} // namespace platform
