// MeshStorage::draw: the meshes on show from vertex buffers made on their first
// draw.
//
// Buffers of a mesh: "vboi", an element buffer of its "verti" (unsigned 32-bit
// indices), and, for a mesh with its own "vert", "vbo", an array buffer of all
// its vertex floats followed by as many normal floats. A mesh without "vert"
// (a split piece) draws from the "vbo" of the last mesh before it that has one,
// with that mesh's vertex count for the normals' offset.
#include "gl_entry_points.h"
#include "mesh_arrays.h"
#include "mesh_normals.h"
#include "mesh_selection.h"
#include "mesh_storage.h"
#include "mesh_tree.h"

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace {

// The GL state the pass changes, put back however the pass ends.
struct DrawStateRestore {
  ~DrawStateRestore() {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_LINE_STIPPLE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    gl::BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    gl::BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
};

GLuint newBuffer(GLenum target, const void* data, size_t bytes) {
  GLuint name = 0;
  gl::GenBuffersARB(1, &name);
  gl::BindBufferARB(target, name);
  gl::BufferDataARB(target, GLsizeiptrARB(bytes), data, GL_STATIC_DRAW_ARB);
  return name;
}

// Uploads the mesh's buffers. `vertexCount` is that of the vertex set it uses.
void uploadMesh(const pnt& mesh, int vertexCount) {
  const TriangleView triangles = triangleView(mesh[meshkey::verti].rCa(), vertexCount);
  GLuint array = 0;
  if (mesh.exists(meshkey::vert)) {
    if (!normalsFit(mesh))
      throw "mesh: \"norm\" does not hold one normal per vertex";
    const cArray& vert = mesh[meshkey::vert].rCa();
    const size_t bytes = vert.byteSize();
    std::vector<unsigned char> block(2 * bytes);
    std::copy(vert.data, vert.data + bytes, block.data());
    std::copy(mesh[meshkey::norm].rCa().data, mesh[meshkey::norm].rCa().data + bytes,
              block.data() + bytes);
    array = newBuffer(GL_ARRAY_BUFFER_ARB, block.data(), block.size());
    gl::BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  }
  const GLuint elements = newBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, triangles.index,
                                    triangles.cornerCount() * sizeof(int));
  if (array)
    mesh.add(meshkey::vbo, int(array));
  mesh.add(meshkey::vboi, int(elements));
}

} // namespace

void MeshStorage::draw(bool colourEdit) {
  if (!root.exists(meshkey::meshes))
    return;
  try {
    DrawStateRestore restore;
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    int carriedVbo = 0; // none yet
    walkMeshes(root, [&](int index, const pnt& mesh, const cArray* vertexSet) {
      unsigned char rgb[3];
      meshColor(mesh, rgb);
      program->setUniform1i("Selected", 0);
      if (index == selected) {
        if (colourEdit)
          program->setUniform1i("Selected", 1);
        else
          rgb[0] = 200, rgb[1] = 16, rgb[2] = 90;
      }
      glColor3ub(rgb[0], rgb[1], rgb[2]);
      const int vertexCount = vertexSet ? vertexSet->ny : 0;
      if (!mesh.exists(meshkey::vboi))
        uploadMesh(mesh, vertexCount);
      if (mesh.exists(meshkey::vbo))
        carriedVbo = mesh[meshkey::vbo].rInt();
      const int triangleCount = mesh[meshkey::verti].rCa().ny;
      if (mesh[meshkey::disablePaint].rInt() != int(junkView) || triangleCount <= minMeshSize ||
          carriedVbo == 0)
        return;
      gl::BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(mesh[meshkey::vboi].rInt()));
      gl::BindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(carriedVbo));
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_NORMAL_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, nullptr);
      glNormalPointer(GL_FLOAT, 0,
                      reinterpret_cast<const void*>(uintptr_t(12) * uintptr_t(vertexCount)));
      glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_INT, nullptr);
    });
  } catch (const char*) {
  }
}
