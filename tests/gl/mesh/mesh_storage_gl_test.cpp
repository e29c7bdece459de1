// MeshStorage with a real GL context: the shader, buffers made on the first
// draw, what is drawn in which colour, picking in the drawn frame, clearing,
// and a damaged tree that leaves GL as it found it.
//
// The window is 64 x 64 with glOrtho(-1, 1, -1, 1, -1, 1): the eye looks from
// +z, window x = 32 (x + 1). The mesh program is bound as the scene binds it,
// with light 0 dark and "ampl" 2, so that a pixel shows the mesh's glColor
// exactly (the shader halves it as its ambient part).
#define GL_GLEXT_PROTOTYPES
#include "gl_harness.h"
#include "mesh_builders.h"
#include "mesh_storage.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using Rgb = std::array<int, 3>;

class MeshStorageGl : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(resizeWindow(64, 64));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    quietly([&] { store = std::make_unique<MeshStorage>(); });
    setLight(0);
    store->program->bind();
    store->program->setUniform1f("ampl", 2.0f);
  }
  void TearDown() override {
    if (!store)
      return;
    store->program->unbind();
    setLight(1);
    store->clear();
  }
  // Light 0's diffuse and specular parts (its ambient part stays 0, GL's default).
  static void setLight(float value) {
    const float rgba[4] = {value, value, value, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, rgba);
    glLightfv(GL_LIGHT0, GL_SPECULAR, rgba);
  }

  // Squares over [x0, x1] x [y0, y1] at z, counter-clockwise from the eye.
  static std::vector<float> squareVertices(float x0, float x1, float y0, float y1, float z) {
    return {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
  }
  static std::vector<int> squareTriangles(int first, int copies) {
    std::vector<int> t;
    for (int c = 0; c < copies; ++c) // the same two triangles again: more triangles, same area
      t.insert(t.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    return t;
  }

  // Left half: meshes[0] (4 triangles); right half: a split piece on its
  // vertices (4 triangles); top strip: a mesh of its own with 2 triangles.
  void buildScene() {
    std::vector<float> v = squareVertices(-1, 0, -1, 0.5f, 0);
    const std::vector<float> right = squareVertices(0, 1, -1, 0.5f, 0);
    v.insert(v.end(), right.begin(), right.end());
    store->root.add("meshes", cNameSpaceArray());
    cNameSpaceArray& meshes = store->root["meshes"].rNsa();
    meshes.push_back(makeMesh(v, squareTriangles(0, 2)));
    meshes.push_back(makeMesh({}, squareTriangles(4, 2), false));
    meshes.push_back(makeMesh(squareVertices(-1, 1, 0.6f, 1, 0), squareTriangles(0, 1)));
    quietly([&] { store->prepareMeshes(false, false, false); });
  }

  Rgb drawAndRead(int x, int y, bool colourEdit = false) {
    glClear(GL_COLOR_BUFFER_BIT);
    store->draw(colourEdit);
    const std::vector<unsigned char> p = readPixels(x, y, 1, 1);
    return {p[0], p[1], p[2]};
  }
  Rgb stored(int mesh) {
    const std::vector<int> c = intsOf(store->root["meshes"][mesh]["color"]);
    return {c[0] & 255, c[1] & 255, c[2] & 255};
  }

  std::unique_ptr<MeshStorage> store;
};

TEST_F(MeshStorageGl, CompilesTheShaderAndStartsEmpty) {
  EXPECT_NE(store->program->program, 0u);
  EXPECT_TRUE(store->root.rNs().empty());
  EXPECT_EQ(store->selected, -1);
  EXPECT_EQ(store->minMeshSize, 3);
  EXPECT_EQ(store->size.x, 1);
  EXPECT_EQ(store->pick(32, 32, 0, 0), -1);
  store->draw(false); // nothing to draw, nothing thrown
}

TEST_F(MeshStorageGl, FirstDrawMakesBuffersAndColoursThatStay) {
  buildScene();
  drawAndRead(0, 0);
  const cNameSpaceArray& meshes = store->root["meshes"].rNsa();
  for (size_t i = 0; i < meshes.size(); ++i) {
    EXPECT_TRUE(meshes[i].exists("color")) << i;
    EXPECT_TRUE(meshes[i].exists("vboi")) << i;
    EXPECT_EQ(meshes[i].exists("vbo"), meshes[i].exists("vert")) << i;
    EXPECT_TRUE(glIsBuffer(GLuint(meshes[i]["vboi"].rInt())));
  }
  const Rgb first = stored(0), piece = stored(1);
  EXPECT_EQ(drawAndRead(16, 16), first);
  EXPECT_EQ(drawAndRead(48, 16), piece);          // drawn from meshes[0]'s buffer
  EXPECT_EQ(drawAndRead(32, 60), Rgb({0, 0, 0})); // 2 triangles: below the minimum size
  store->minMeshSize = 1;
  EXPECT_EQ(drawAndRead(32, 60), stored(2));
  EXPECT_EQ(stored(0), first); // a second draw changes no colour

  // Clearing and building again gives the same colours.
  store->clear();
  buildScene();
  drawAndRead(0, 0);
  EXPECT_EQ(stored(0), first);
  EXPECT_EQ(stored(1), piece);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshStorageGl, PiecesDrawWhenTheirVertexOwnerIsHidden) {
  buildScene();
  store->root["meshes"][0]["disablePaint"].rInt() = 1;
  EXPECT_EQ(drawAndRead(16, 16), Rgb({0, 0, 0}));
  EXPECT_EQ(drawAndRead(48, 16), stored(1));
  store->junkView = true;
  EXPECT_EQ(drawAndRead(16, 16), stored(0));
  EXPECT_EQ(drawAndRead(48, 16), Rgb({0, 0, 0}));
}

TEST_F(MeshStorageGl, TheSelectedMeshIsRedOrInColourEditEveryOtherColumn) {
  buildScene();
  store->selected = 1;
  EXPECT_EQ(drawAndRead(48, 16), Rgb({200, 16, 90}));
  store->setSelectedColor(200, 100, 50);
  EXPECT_EQ(stored(1), Rgb({200, 100, 50}));

  EXPECT_EQ(drawAndRead(48, 16, true), Rgb({200, 100, 50}));
  EXPECT_EQ(drawAndRead(49, 16, true), Rgb({0, 0, 0}));
  EXPECT_EQ(drawAndRead(49, 16, false), Rgb({200, 16, 90}));
  EXPECT_EQ(drawAndRead(16, 16, true), stored(0)); // other meshes on every column
  EXPECT_EQ(drawAndRead(17, 16, true), stored(0));
}

TEST_F(MeshStorageGl, PicksInTheDrawnFrame) {
  buildScene();
  drawAndRead(0, 0);
  // Window y counts from the top: 47 from the top is 17 from the bottom.
  EXPECT_EQ(store->pick(48, 47, 0, 0), 1);
  EXPECT_NEAR(store->pickPoint.x, 0.5, 1e-6);
  EXPECT_NEAR(store->pickPoint.y, 17.0 / 32 - 1, 1e-6);
  EXPECT_EQ(store->pick(16, 47, 0, 0), 0);
  EXPECT_EQ(store->pick(16, 47, 1, 0), -1); // the front only faces the eye
  EXPECT_EQ(store->pick(32, 4, 0, 0), 2);   // too small to draw, picked all the same
}

TEST_F(MeshStorageGl, ClearReleasesTheBuffersAndEmptiesEveryHolder) {
  buildScene();
  pnt sharedResult = store->root;
  drawAndRead(0, 0);
  const GLuint vbo = GLuint(store->root["meshes"][0]["vbo"].rInt());
  store->junkView = true;
  store->selected = 2;
  store->clear();
  EXPECT_FALSE(glIsBuffer(vbo));
  EXPECT_TRUE(sharedResult.rNs().empty());
  EXPECT_FALSE(store->junkView);
  EXPECT_EQ(store->selected, -1);
  EXPECT_NE(store->size.x, 1); // the last union box stays
}

TEST_F(MeshStorageGl, ADamagedTreeDrawsNothingAndLeavesGlClean) {
  buildScene();
  drawAndRead(0, 0);
  // A piece past meshes[0]'s vertices, added after the first draw.
  store->root["meshes"].rNsa().push_back(
      makeMesh({}, {0, 1, 99, 0, 1, 2, 0, 1, 2, 0, 1, 2}, false));
  store->root["meshes"][3].add("disablePaint", 0);
  store->root["meshes"][3].add("sizeX", 0.0f);
  store->root["meshes"][3].add("sizeY", 0.0f);
  drawAndRead(0, 0);
  EXPECT_FALSE(store->root["meshes"][3].exists("vboi"));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
