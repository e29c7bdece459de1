// The few desktop services the viewer needs beyond freeglut, on X11: the
// display check before any window, tagging our window with the process id,
// and the fatal message box of start-up.
#pragma once

namespace platform {

// The text printed when no X display can be opened.
extern const char* const kNoDisplayText;

// True when an X display can be opened (freeglut would otherwise end the
// process with its own message before we could say anything).
bool displayAvailable();

// Sets _NET_WM_PID on the window of the current GL context, so tools (and
// our end-to-end tests) can find the window of this process.
void tagCurrentWindowWithPid();

// Shows `text` in a window captioned `caption` and returns when the user
// closes it (a click, a key or the window's close button). When no display
// can be opened it writes the caption and a newline to standard error
// instead, so the run still shows why it ended, and returns at once.
void fatalBox(const char* caption, const char* text);

} // namespace platform
