// MeshStorage: the viewer's store of surface meshes.
//
// It holds the mesh tree on show (root), the filters that decide which meshes
// are drawn (minMeshSize, junkView), the selection, the last pick point, the
// mesh shader and the GL matrices captured by the last draw. Meshes are
// post-processed once after a build or a load (prepareMeshes), uploaded to
// vertex buffers on their first draw and drawn from them with one
// glDrawElements each; pick and junkOffScreen work in the frame drawn last.
//
// The viewer reads and writes the public fields directly. Every operation that
// touches GL needs the window's context current. The interactive operations
// (draw, pick, the junk moves) catch their errors and end quietly;
// prepareMeshes, toggleSelectedJunk and setSelectedColor throw the tree's
// texts, and the constructor the shader's compile and link errors.
#pragma once

#include "gpu_program.h"
#include "mesh_boxes.h"
#include "mesh_pick.h"

#include <memory>

class MeshStorage {
public:
  // Compiles the mesh shader; throws "gpuProgram::Compile Vert Error",
  // "gpuProgram::Compile Frag Error" or "gpuProgram::Link Error".
  MeshStorage();
  MeshStorage(const MeshStorage&) = delete;
  MeshStorage& operator=(const MeshStorage&) = delete;

  // Releases every mesh's GL buffers and empties the tree in place (every
  // other holder of the tree sees it empty); leaves the junk view and drops
  // the selection. size, center, pickPoint and minMeshSize stay.
  void clear();
  // Normals, the optional weld and split, the boxes, union box into center and
  // size, "disablePaint" (see prepareMeshTree).
  void prepareMeshes(bool scale, bool weld, bool split);
  // Draws the meshes on show with their triangle count above minMeshSize; the
  // caller binds the mesh program and sets lights. colourEdit: the selected
  // mesh keeps its own colour on every other pixel column instead of being red.
  void draw(bool colourEdit);
  // The mesh under window point (x, y from the top), or -1 (see pickMesh).
  int pick(double x, double y, int cullMode, float startDepth);
  void junkOutsideSelected();
  void junkOffScreen();
  void toggleSelectedJunk();
  void setSelectedColor(int red, int green, int blue);

  pnt root;                            // the mesh tree
  vec3f size{1, 1, 1};                 // extents of the union box of all meshes
  vec3f center;                        // centre of the union box
  int minMeshSize = 3;                 // a mesh is drawn when its triangle count is above this
  bool junkView = false;               // the set on show: meshes whose "disablePaint" equals it
  int selected = -1;                   // index into "meshes"; -1: none
  vec3f pickPoint;                     // world point of the last successful pick
  std::unique_ptr<gpuProgram> program; // the mesh shader; its GL objects live for the process
  double projection[16] = {};          // captured by the last draw
  double modelview[16] = {};
  int viewport[4] = {};

private:
  ViewMatrices capturedView() const;
};

// Deletes the GL buffers named by each mesh's "vbo" and "vboi"; the keys stay.
void deleteMeshBuffers(const pnt& root);
