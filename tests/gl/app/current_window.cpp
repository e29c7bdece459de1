/*
 * Waits until all GL drawing reaches the X server, then returns the current drawable's id as text.
 */
#include "current_window.h"

#include <GL/glx.h>

std::string currentWindowAfterFinish() {
  glFinish();
  // XSync also waits for pending X requests, which glFinish alone does not.
  XSync(glXGetCurrentDisplay(), False);
  return std::to_string(glXGetCurrentDrawable());
}
