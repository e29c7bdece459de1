// The mesh store on the real head CT's skull surface, as the viewer builds it:
// post-processed with the split, drawn lit with the mesh shader in perspective,
// and picked at the middle of the view.
#include "ct_mesh.h"
#include "gl_harness.h"
#include "mesh_builders.h"
#include "mesh_storage.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using SkullSurfaceGl = GlTest;

TEST_F(SkullSurfaceGl, DrawsLitObjectsAndPicksTheSkull) {
  pnt surface;
  try {
    surface = headCtSurface(300);
  } catch (const char* text) {
    FAIL() << text;
  }
  ASSERT_TRUE(surface.exists("meshes"));
  ASSERT_TRUE(resizeWindow(256, 256));
  MeshStorage store;
  store.root = surface;
  quietly([&] { store.prepareMeshes(false, false, true); });
  store.minMeshSize = 0;

  glClearColor(0, 0, 0, 1);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40, 1, 10, 2000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float headLight[4] = {0, 0, 1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, headLight);
  const vec3f c = store.center;
  gluLookAt(c.x, c.y - 500, c.z, c.x, c.y, c.z, 0, 0, 1);
  store.program->bind();
  store.program->setUniform1f("ampl", 1.0f);
  store.draw(false);
  store.program->unbind();
  glDisable(GL_DEPTH_TEST);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Every object got its buffers; the lit skull covers the middle with shades.
  for (const pnt& mesh : store.root["meshes"].rNsa())
    ASSERT_TRUE(mesh.exists("vboi"));
  const std::vector<unsigned char> pixels = readPixels(96, 96, 64, 64);
  int covered = 0, darkest = 255, brightest = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const int green = pixels[i + 1];
    covered += green > 0;
    darkest = std::min(darkest, green);
    brightest = std::max(brightest, green);
  }
  EXPECT_GT(covered, 64 * 64 / 2);
  EXPECT_GT(brightest - darkest, 60);
  EXPECT_EQ(store.pick(128, 128, 0, 0), 0);
  EXPECT_LT(store.pickPoint.y, c.y); // on the side facing the eye
  store.clear();
}

} // namespace
