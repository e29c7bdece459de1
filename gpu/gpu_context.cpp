// GpuContext: window, GL capability check, known GL state and copy program.
#include "gpu_context.h"

#include "gl_check.h"
#include "gl_entry_points.h"
#include "handle.h"
#include "texture.h"
#include "trace.h"

#include <GL/freeglut.h>

#include <cstring>
#include <initializer_list>

namespace {

// Passes each vertex through unchanged, so drawQuad's corners at -1 and 1 cover the whole
// viewport.
const char* const kCopyVertex = "void main() { gl_Position = gl_Vertex; }";
// Rectangle textures take pixel coordinates, so each fragment reads the texel at its own position,
// scaled by Scale.
const char* const kCopyFragment =
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform sampler2DRect Image;\n"
    "uniform float Scale;\n"
    "void main() {\n"
    "  gl_FragColor = texture2DRect(Image, gl_FragCoord.xy) * Scale;\n"
    "}\n";

// freeglut may be initialised only once per process; a second context (after
// destroyGpuContext) opens its window on the same connection.
void initGlutOnce() {
  static bool initialised = false;
  if (initialised)
    return;
  static char name[] = "single4";
  static char empty[] = "";
  // Static so the argument array outlives the glutInit call; argc 1 passes only the name.
  static char* argv[] = {name, empty, nullptr};
  int argc = 1;
  glutInit(&argc, argv);
  initialised = true;
}

} // namespace

// The window comes first: its context must be current before glGetString and the GL calls below
// answer.
GpuContext::GpuContext() {
  TRACE(this);
  initGlutOnce();
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(10, 10);
  glutInitWindowPosition(0, 0);
  window = glutCreateWindow("glutFrame");

  const char* str = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* str1 = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // TRACE of a null char* would be undefined; a missing string reads as "(null)".
  TRACE_AS(str ? str : "(null)", "str");
  TRACE_AS(str1 ? str1 : "(null)", "str1");
  // Float textures are required; without them construction throws a const char* before any entry
  // point is checked.
  if (!str1 || !std::strstr(str1, "GL_ATI_texture_float")) {
    TRACE("error init OGL");
    throw "error init OGL";
  }
  TRACE("float ok");
  // Throws when a needed version, extension or pointer is missing, before any state is set or
  // program built.
  gl::verifyEntryPoints(str, str1);

  resetGPGPUState();
  copyProgram = std::make_unique<gpuProgram>();
  copyProgram->Compile(kCopyVertex, kCopyFragment);
  CHECK_GL();
}

// Releases the copy program's GL objects while the window's context still exists, then destroys
// the window.
GpuContext::~GpuContext() {
  TRACE("~GpuContext");
  copyProgram->release();
  glutDestroyWindow(window);
}

// Four clip-space corners as a strip, two triangles filling the viewport.
void GpuContext::drawQuad() {
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(-1, -1);
  glVertex2f(-1, 1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glEnd();
}

// Always binds on unit 0; Handle::record turns the texture's handle into its GL name.
void GpuContext::bindTexture(const Texture* t) {
  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(t->target, Handle::record(t->handle)->value);
}

// The context lives as Handle object 0, which getGpuContext reads back.
GpuContext* createGpuContext() {
  Handle::setObject(new GpuContext, 0);
  return getGpuContext();
}

GpuContext* getGpuContext() { return static_cast<GpuContext*>(Handle::getObject(0)); }

// The slot is erased before the delete, so the context is no longer reachable while it is torn
// down.
void destroyGpuContext() {
  GpuContext* context = getGpuContext();
  Handle::eraseObject(0);
  delete context;
}

// Sets state so a drawn quad writes texel values unchanged: no blending, depth, dither, fog,
// lighting or stencil; identity pixel transfer; replace texturing.
void resetGPGPUState() {
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_FALSE);
  glShadeModel(GL_FLAT);

  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  for (GLenum capability :
       {GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_LOGIC_OP, GL_STENCIL_TEST})
    glDisable(capability);

  glPixelTransferi(GL_MAP_COLOR, 0);
  glPixelTransferi(GL_MAP_STENCIL, 0);
  const GLenum scaleAndBias[][2] = {{GL_RED_SCALE, GL_RED_BIAS},
                                    {GL_GREEN_SCALE, GL_GREEN_BIAS},
                                    {GL_BLUE_SCALE, GL_BLUE_BIAS},
                                    {GL_ALPHA_SCALE, GL_ALPHA_BIAS}};
  for (const auto& [scale, bias] : scaleAndBias) {
    glPixelTransferf(scale, 1);
    glPixelTransferf(bias, 0);
  }

  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glDisable(GL_MULTISAMPLE);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  // Alignment 1 lets tightly packed rows of any width upload without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
