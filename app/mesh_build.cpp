// The mesh build: marching cubes over the loaded volume at the current window
// and level (retried at a coarser slice step while the result is too large),
// or, without a volume, the post-processing of the meshes of a mesh file.
// The progress box shows what it does. A build from a volume that fails
// leaves no part of a mesh behind (the store and the volume's result empty)
// and puts its reason on standard error; the callback edge then closes the
// box and restores the cursor.
#include "viewer.h"

#include "image_storage.h"
#include "mesh_build.h"
#include "mesh_storage.h"
#include "mess_box.h"
#include "read_failure.h"
#include "trace.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

int nextReductionFactor(uint64_t size, int factor) {
  return int(double(size * uint64_t(factor)) * 6.666666666666667e-9 + 1);
}

float fittingZoom(float largestExtent, float current) {
  constexpr float kSceneSpan = 500;
  return largestExtent > 0 ? kSceneSpan / largestExtent : current;
}

int marchHalfRangeFor(bool sliced, int slabDepth, int imageCount) {
  if (!sliced)
    return imageCount;
  const int half = std::abs(slabDepth / 2);
  return half == 0 ? 1 : half;
}

// Marching cubes with slice step 1, then coarser while the result tree is
// larger than kMaxMeshBytes. A step coarser than the series has slices can
// shrink it no further: the build gives up then.
void Viewer::marchWithinLimit() {
  int factor = 1;
  imageSt->March(factor);
  for (uint64_t size; (size = imageSt->Result.calcStoreSize()) > kMaxMeshBytes;) {
    TRACE_AS(size, "imageSt->Result.calcStoreSize()");
    MessSetText("Mesh too big");
    if (factor > imageSt->imageCount())
      throw "Mesh too big";
    factor = nextReductionFactor(size, factor);
    TRACE_AS(factor, "ReduceFactor");
    imageSt->March(factor);
  }
}

void Viewer::makeMesh() {
  MessInit();
  MessSetText("Process");
  glutSetCursor(GLUT_CURSOR_WAIT);
  if (imageSt) {
    meshSt->clear();
    imageSt->marchHalfRange =
        marchHalfRangeFor(imageSt->isSliced(), imageSt->slabDepth, imageSt->imageCount());
    try {
      marchWithinLimit();
      meshSt->root = imageSt->Result; // shared: clearing the store empties the result too
      meshSt->prepareMeshes(false, false, true);
    } catch (...) {
      std::cerr << "Mesh build failed: " << currentExceptionText() << "\n";
      meshSt->clear();
      imageSt->Result.rNs().clear();
      throw;
    }
    if (!imageSt->isSliced()) {
      const volume::Vec3& e = imageSt->extent;
      const float fmax = std::max({e[0], e[1], e[2]});
      TRACE_AS(fmax, "fmax");
      zoom = fittingZoom(fmax, zoom);
    }
    TRACE_AS(meshSt->root.calcStoreSize(), "meshSt->root.calcStoreSize()");
  } else {
    meshSt->prepareMeshes(false, false, false);
    const vec3f& s = meshSt->size;
    const float z = fittingZoom(std::max({s.x, s.y, s.z}), zoom);
    zoom = z;
    center = gui::vec3{meshSt->center.x, meshSt->center.y, meshSt->center.z};
    zoomMax = std::max(zoomMax, z);
    zoomMin = std::min(zoomMin, z);
  }
  if (imageSt && !imageSt->isSliced()) {
    const volume::Vec3& c = imageSt->center;
    center = markers[0] = gui::vec3{c[0], c[1], c[2]};
  }
  MessDestroy();
  syncImagePoint();
  glutSetCursor(GLUT_CURSOR_INHERIT);
  glutPostRedisplay();
}

void Viewer::runRequestedMeshBuild() {
  if (!meshBuildRequested)
    return;
  meshBuildRequested = false;
  makeMesh();
}
