// The X window of the current GL context, once everything drawn so far has
// reached the X server (kept apart: Xlib's macros clash with GoogleTest's).
#pragma once

#include <string>

std::string currentWindowAfterFinish();
