// Junk moves and edits of the selected mesh.
#include "mesh_selection.h"

#include "mesh_tree.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdlib>

namespace {

bool onShow(const pnt& mesh, bool junkView) {
  return mesh[meshkey::disablePaint].rInt() == int(junkView);
}

void flip(const pnt& mesh) {
  int& flag = mesh[meshkey::disablePaint].rInt();
  flag = flag == 0 ? 1 : 0;
}

// Reads six fields from the mesh; a missing one throws the tree's text, which the junk functions
// catch.
struct Box {
  float center[3], size[3];
  explicit Box(const pnt& mesh)
      : center{mesh[meshkey::centerX].rFloat(), mesh[meshkey::centerY].rFloat(),
               mesh[meshkey::centerZ].rFloat()},
        size{mesh[meshkey::sizeX].rFloat(), mesh[meshkey::sizeY].rFloat(),
             mesh[meshkey::sizeZ].rFloat()} {}
};

int* colorInts(const pnt& mesh) {
  const cArray& color = mesh[meshkey::color].rCa();
  // Checked before the pointer is handed out, so the three writes in setSelectedColor and the
  // three reads in meshColor stay inside the array.
  if (color.count() < 3)
    throw "mesh: \"color\" holds fewer than 3 values";
  return color.ptr<int>();
}

} // namespace

void junkOutsideSelected(const pnt& root, bool junkView, int selected) {
  if (selected < 0)
    return;
  try {
    cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
    const Box chosen(meshes[size_t(selected)]);
    for (size_t i = 0; i < meshes.size(); ++i) {
      if (int(i) == selected || !onShow(meshes[i], junkView))
        continue;
      const Box box(meshes[i]);
      bool inside = true;
      for (int a = 0; a < 3; ++a) {
        // Example: a chosen size of 10 gives half 5. A mesh centred 4 away with size 10 stays
        // inside (4 < 5, 4.9 <= 5), while size 10.3 fails (5.047 > 5).
        const float half = chosen.size[a] * 0.5f;
        inside = inside && std::fabs(box.center[a] - chosen.center[a]) < half &&
                 box.size[a] * 0.49f <= half;
      }
      if (!inside)
        flip(meshes[i]);
    }
  } catch (const char*) {
  }
}

void junkOffScreen(const pnt& root, bool junkView, const ViewMatrices& view) {
  try {
    walkMeshes(root, [&](int, const pnt& mesh, const cArray*) {
      if (!onShow(mesh, junkView))
        return;
      const Box box(mesh);
      double x, y, z;
      // When the centre cannot be projected, the mesh stays where it is.
      if (!gluProject(box.center[0], box.center[1], box.center[2], view.modelview, view.projection,
                      view.viewport, &x, &y, &z))
        return;
      // Only strict comparisons move a mesh, so a centre exactly on a border stays.
      if (x < view.viewport[0] || x > view.viewport[2] || y < view.viewport[1] ||
          y > view.viewport[3])
        flip(mesh);
    });
  } catch (const char*) {
  }
}

void toggleSelectedJunk(const pnt& root, int selected) {
  if (selected >= 0)
    flip(root[meshkey::meshes][selected]);
}

void setSelectedColor(const pnt& root, int selected, int red, int green, int blue) {
  if (selected == -1)
    return;
  int* color = colorInts(root[meshkey::meshes][selected]);
  color[0] = red;
  color[1] = green;
  color[2] = blue;
}

void meshColor(const pnt& mesh, unsigned char rgb[3]) {
  if (!mesh.exists(meshkey::color)) {
    int c[3];
    c[0] = std::rand() & 255;
    c[1] = std::rand() & 255;
    c[2] = std::rand() % 64;
    // The three draws above are still consumed, so a large mesh advances rand six steps and others
    // three, which shifts the colours of every later mesh.
    if (mesh[meshkey::sizeX].rFloat() > 150 && mesh[meshkey::sizeY].rFloat() > 130) {
      c[0] = std::rand() % 128;
      c[1] = std::rand() % 128;
      c[2] = 255;
    }
    // Stored, so the next call and setSelectedColor find a colour.
    cArray color(tInt, 3, 1, 1);
    std::copy(c, c + 3, color.ptr<int>());
    mesh.add(meshkey::color, std::move(color));
  }
  const int* color = colorInts(mesh);
  // & 255 wraps values setSelectedColor stored outside 0 .. 255: 256 gives 0, 300 gives 44, -1
  // gives 255.
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<unsigned char>(color[k] & 255);
}
