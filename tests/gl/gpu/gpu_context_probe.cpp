// Creates the GPU context in a process of its own, for the tests of what
// creation prints and refuses. Prints the window's title, size and position
// after a successful creation ("window <title> <w> x <h> at <x>,<y>"); with
// the argument "recreate" destroys the context and creates it once more
// first. Exit 0 on success; 1 with "thrown: <text>" on standard error.
#include "gpu_context.h"
#include "handle.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

void drawNothing() {}

std::string windowTitle() {
  char* name = nullptr;
  std::string title;
  if (XFetchName(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// The window system reports the size once the window is mapped (late, on a
// loaded machine).
void waitForWindowSize() {
  glutDisplayFunc(drawNothing);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (glutGet(GLUT_WINDOW_WIDTH) == 0 && std::chrono::steady_clock::now() < deadline) {
    glutMainLoopEvent();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace

int main(int argc, char** argv) {
  set_handles(Handle::createTable());
  try {
    createGpuContext();
    if (argc > 1 && std::strcmp(argv[1], "recreate") == 0) {
      destroyGpuContext();
      if (getGpuContext())
        throw "context still registered";
      createGpuContext();
    }
  } catch (const char* text) {
    std::fprintf(stderr, "thrown: %s\n", text);
    return 1;
  }
  waitForWindowSize();
  std::printf("window %s %d x %d at %d,%d\n", windowTitle().c_str(), glutGet(GLUT_WINDOW_WIDTH),
              glutGet(GLUT_WINDOW_HEIGHT), glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y));
  return 0;
}
