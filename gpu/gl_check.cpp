// The GL error check and the texts of GL error codes.
#include "gl_check.h"

#include <cstdio>
#include <cstring>

namespace {

GLenum readGLError() { return glGetError(); }

// The function checkGLError takes its codes from; glGetError unless replaced through
// setGLErrorSource.
GLErrorSource gErrorSource = readGLError;

// Text after the last '/', e.g. "gpu/gl_check.cpp" gives "gl_check.cpp"; a path without a slash
// comes back whole.
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int framebufferBits(GLenum which) {
  GLint bits = 0;
  glGetIntegerv(which, &bits);
  return bits;
}

} // namespace

const char* glErrorString(GLenum code) {
  switch (code) {
  case GL_NO_ERROR:
    return "NO_ERROR";
  case GL_INVALID_ENUM:
    return "GL_INVALID_ENUM";
  case GL_INVALID_VALUE:
    return "GL_INVALID_VALUE";
  case GL_INVALID_OPERATION:
    return "GL_INVALID_OPERATION";
  case GL_STACK_OVERFLOW:
    return "GL_STACK_OVERFLOW";
  case GL_STACK_UNDERFLOW:
    return "GL_STACK_UNDERFLOW";
  case GL_OUT_OF_MEMORY:
    return "GL_OUT_OF_MEMORY";
  case 0x506:
    return "GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
  case 0x8031:
    return "GL_TABLE_TOO_LARGE";
  default:
    return "UNKNOW ERROR";
  }
}

// Returns 0 when the source reports no error; otherwise prints the message and the red, green and
// blue bit depths, then throws the message as a const char*.
int checkGLError(const char* file, int line) {
  const GLenum code = gErrorSource();
  if (code == GL_NO_ERROR)
    return 0;
  // Static so the thrown pointer stays valid after the throw; each later failure overwrites it,
  // and snprintf cuts it at 255 characters.
  static char message[256];
  std::snprintf(message, sizeof message, "glError in file %s @ line %d: %s\n", baseName(file), line,
                glErrorString(code));
  std::fputs(message, stdout);
  std::printf("GL_RED_BITS      %d\n", framebufferBits(GL_RED_BITS));
  std::printf("GL_GREEN_BITS  %d\n", framebufferBits(GL_GREEN_BITS));
  std::printf("GL_BLUE_BITS    %d\n", framebufferBits(GL_BLUE_BITS));
  throw static_cast<const char*>(message);
}

// Hands back the source it replaces, so a caller can put it back afterwards.
GLErrorSource setGLErrorSource(GLErrorSource source) {
  const GLErrorSource previous = gErrorSource;
  gErrorSource = source;
  return previous;
}
