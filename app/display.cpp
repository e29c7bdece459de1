// One redraw of the window: the slice view before or after the 3D scene, the
// scene itself (lit meshes, zero clip plane, volume view, marker cubes), the
// panel over everything, then the swap.
#include "viewer.h"

#include "gl_check.h"
#include "gl_entry_points.h"
#include "gpu_program.h"
#include "image_storage.h"
#include "mesh_storage.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295784f;
constexpr GLdouble kZeroClipPlane[4] = {0, 0, -100000, 1};
constexpr GLfloat kLightAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
constexpr GLfloat kLightDiffuse[4] = {1, 1, 1, 1};
constexpr GLfloat kLightSpecular[4] = {1, 1, 1, 1};
constexpr GLfloat kGlobalAmbient[4] = {0.3f, 0.3f, 0.3f, 1};

// The camera rotation as an angle in degrees and a unit axis; the view of a
// volume mode counter-rotates by it so that it faces the viewer.
void rotationAngleAxis(const gui::quaternion& q, float* degrees, gui::vec3* axis) {
  const float angle = 2 * std::acos(q.w);
  *degrees = angle * kDegreesPerRadian;
  if (angle == 0) {
    *axis = gui::vec3{0, 0, 1};
    return;
  }
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  *axis = length == 0 ? gui::vec3{0, 0, 0} : gui::vec3{q.x / length, q.y / length, q.z / length};
}

void setUpLighting() {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_AUTO_NORMAL);
  glEnable(GL_NORMALIZE);
  glDisable(GL_ALPHA_TEST);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glLightfv(GL_LIGHT0, GL_AMBIENT, kLightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kLightDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, kLightSpecular);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kGlobalAmbient);
}

} // namespace

void Viewer::display() {
  if (width == 0 || height == 0)
    return;
  glViewport(0, 0, width, height);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (useBackground)
    glClearColor(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 0);
  else
    glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (!imageFront) {
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    if (imageSt)
      imageSt->drawSlice2D(markers);
  }

  setProjection();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glShadeModel(GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  drawScene();
  gl::UseProgramObjectARB(0);
  CHECK_GL();
  glDisable(GL_BLEND);

  if (imageFront) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (imageSt)
      imageSt->drawSlice2D(markers);
  }

  setProjection();
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  drawPanel();
  glutSwapBuffers();
  runRequestedMeshBuild();
}

void Viewer::drawScene() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gpuProgram& meshProgram = *meshSt->program;
  meshProgram.bind();
  CHECK_GL();

  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  glFrontFace(GL_CCW);
  setUpLighting();

  if (opacity) {
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    gl::BlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
    meshProgram.setUniform1f("ampl", 0.1f);
  } else {
    glDisable(GL_BLEND);
    meshProgram.setUniform1f("ampl", 1.0f);
    if (cullMode == 0) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(cullMode == 1 ? GL_FRONT : GL_BACK);
    }
  }

  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  glPushMatrix();
  clipDepth = 0;
  const float dollyZ = camera().dolly.z;
  if (zeroClip) {
    // The plane runs through the point at the camera's dolly distance on the
    // view axis and hides everything nearer to the viewer.
    glTranslatef(0, 0, dollyZ);
    glClipPlane(GL_CLIP_PLANE0, kZeroClipPlane);
    glEnable(GL_CLIP_PLANE0);
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A plane at the eye (dolly 0) has no window depth: it stays 0 then.
    GLdouble winX, winY, winZ;
    if (gluProject(0, 0, 0, modelView, projection, viewport, &winX, &winY, &winZ) == GL_TRUE)
      clipDepth = winZ;
    glTranslatef(0, 0, -dollyZ);
  } else {
    glDisable(GL_CLIP_PLANE0);
  }

  // The light moves with the camera, not with the rotated scene.
  glTranslatef(0, 0, dollyZ);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glTranslatef(0, 0, -dollyZ);

  camera().applyTransform();
  glScalef(zoom, zoom, zoom);

  glPushMatrix();
  glTranslatef(-center.x, -center.y, -center.z);
  meshSt->draw(editMeshColor);
  // The volume view and the marker cubes keep their own colours.
  meshProgram.unbind();
  glPopMatrix();

  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_CLIP_PLANE0);

  drawVolumeView();
  if (showMarkers)
    drawMarkers();
  glPopMatrix();
}

// The volume's sliced view at the cursor point: translated to markers[0] -
// center and, for the modes other than axial, counter-rotated so that it
// faces the viewer whatever the camera rotation.
void Viewer::drawVolumeView() {
  if (!imageSt || !imageSt->isSliced())
    return;
  glPushMatrix();
  const gui::vec3& cursor = markers[0];
  glTranslatef(cursor.x - center.x, cursor.y - center.y, cursor.z - center.z);
  gui::matrix4 facing;
  if (volumeMode != 0) {
    float degrees;
    gui::vec3 axis;
    rotationAngleAxis(camera().rotation, &degrees, &axis);
    glRotatef(-degrees, axis.x, axis.y, axis.z);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(-degrees, axis.x, axis.y, axis.z);
    glGetFloatv(GL_MODELVIEW_MATRIX, facing.m);
    glPopMatrix();
  }
  imageSt->drawVolume(facing.m, unsigned(volumeMode));
  glPopMatrix();
}

void Viewer::drawMarkers() const {
  // The cubes are untextured, whatever texturing the volume's views left on.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  for (size_t j = 0; j < markers.size(); ++j) {
    glPushMatrix();
    glTranslatef(markers[j].x, markers[j].y, markers[j].z);
    glTranslatef(-center.x, -center.y, -center.z);
    if (j == 0)
      glColor3ub(255, 255, 255);
    else if (static_cast<int>(j) == currentMarker + 1)
      glColor3ub(255, 0, 0);
    else
      glColor3ub(0, 255, 255);
    glutWireCube(1.0);
    glutWireCube(10.0);
    glPopMatrix();
  }
}

void drawScreenRect(float x0, float x1, float y0, float y1) {
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(x0, y0);
  glVertex2f(x0, y1);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glEnd();
}

float pointDistance(const gui::vec3& a, const gui::vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
