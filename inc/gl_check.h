// The GL error check: turns a pending GL error into a printed report and a
// thrown text.
//
// checkGLError(file, line) reads one error code. None: returns 0 silently.
// Otherwise prints "glError in file <base name of file> @ line <line>: <text>"
// and the colour depths of the current framebuffer to standard output, then
// throws the first line as a const char* (valid until the next report).
// Further queued codes stay for the next check.
#pragma once

#include <GL/gl.h>

// Text of a GL error code; "UNKNOW ERROR" for codes outside the table.
const char* glErrorString(GLenum code);

int checkGLError(const char* file, int line);

#define CHECK_GL() checkGLError(__FILE__, __LINE__)

// Where checkGLError reads its error codes: glGetError unless a test swaps in
// its own source. Returns the source that was in place.
using GLErrorSource = GLenum (*)();
GLErrorSource setGLErrorSource(GLErrorSource source);
