// The few desktop services the viewer needs beyond freeglut, on X11: the
// display probe before any window, tagging our window with the process id,
// and the fatal message box of start-up.
#pragma once

struct _XDisplay;

namespace platform {

// The text printed when no X display can be opened.
extern const char* const kNoDisplayText;

// A connection to the X display, opened to learn whether there is one
// (freeglut would otherwise end the process with its own message before we
// could say anything) and kept while it lives: a server started without
// -noreset resets whenever its last client leaves, and would drop a
// connection made right after this one closed.
class DisplayProbe {
public:
  DisplayProbe();
  ~DisplayProbe();
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;
  explicit operator bool() const { return display != nullptr; }

private:
  _XDisplay* display;
};

// Sets _NET_WM_PID on the window of the current GL context, so tools (and
// our end-to-end tests) can find the window of this process.
void tagCurrentWindowWithPid();

// Shows `text` in a window captioned `caption` and returns when the user
// closes it (a click, a key or the window's close button). When no display
// can be opened it writes the caption and a newline to standard error
// instead, so the run still shows why it ended, and returns at once.
void fatalBox(const char* caption, const char* text);

} // namespace platform
