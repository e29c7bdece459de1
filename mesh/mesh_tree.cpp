// The mesh tree's check for trees that come from outside.
#include "mesh_tree.h"

#include <cstring>

namespace {

// A per-element array of `components` values of `elemTag`: nx x ny x 1.
bool isElementArray(const pnt& node, uint32_t elemTag, int components) {
  // A node that is not an array is refused before rCa is reached. ny may be 0, so an empty mesh
  // passes.
  if (node.tag() != tArray)
    return false;
  const cArray& a = node.rCa();
  return a.elemTag == elemTag && a.nx == components && a.ny >= 0 && a.nz == 1;
}

void requireData(const cArray& a) {
  // An empty array may have null data. Only a non-empty array without data is refused.
  if (a.byteSize() > 0 && !a.data)
    throw "mesh tree: an array has no data";
}

bool sameArray(const cArray& a, const cArray& b) {
  // memcmp is skipped for zero bytes, so two empty arrays with null data still compare equal.
  return a.elemTag == b.elemTag && a.nx == b.nx && a.ny == b.ny && a.nz == b.nz &&
         (a.byteSize() == 0 || std::memcmp(a.data, b.data, a.byteSize()) == 0);
}

// Normals are kept only when they are one float triple per vertex of the mesh's
// own "vert", indexed like the vertices.
bool normalsFitVertices(const pnt& mesh) {
  // A mesh on shared vertices has no own "vert" and so loses its normals. For example, a "vert" of
  // 3 x 100 with a "norm" of 3 x 99 also fails.
  if (!mesh.exists(meshkey::vert) || !isElementArray(mesh[meshkey::norm], tFloat, 3))
    return false;
  const cArray& norm = mesh[meshkey::norm].rCa();
  requireData(norm);
  if (norm.ny != mesh[meshkey::vert].rCa().ny)
    return false;
  return !mesh.exists(meshkey::normi) ||
         sameArray(mesh[meshkey::normi].rCa(), mesh[meshkey::verti].rCa());
}

void repairMesh(const pnt& mesh) {
  mesh.erase(meshkey::vbo, false);
  mesh.erase(meshkey::vboi, false);
  if (mesh.exists(meshkey::color)) {
    const pnt& color = mesh[meshkey::color];
    if (color.tag() != tArray || color.rCa().elemTag != tInt || color.rCa().count() < 3 ||
        !color.rCa().data)
      mesh.erase(meshkey::color);
  }
  if (mesh.exists(meshkey::disablePaint) && mesh[meshkey::disablePaint].tag() != tInt)
    mesh.erase(meshkey::disablePaint);
  // Both keys go together, so a "norm" never stays without its "normi" or the other way round.
  if ((mesh.exists(meshkey::norm) || mesh.exists(meshkey::normi)) && !normalsFitVertices(mesh)) {
    mesh.erase(meshkey::norm, false);
    mesh.erase(meshkey::normi, false);
  }
}

} // namespace

void validateMeshTree(const pnt& root) {
  if (root.exists(meshkey::vert))
    throw "mesh tree: \"vert\" on the root";
  if (!root.exists(meshkey::meshes) || root[meshkey::meshes].tag() != tNameSpaceArray ||
      root[meshkey::meshes].rNsa().empty())
    throw "mesh tree: no meshes";
  // The walk repairs each mesh as it passes. A throw on a later mesh leaves the earlier meshes
  // already repaired.
  walkMeshes(root, [](int, const pnt& mesh, const cArray* vertexSet) {
    if (mesh.exists(meshkey::vert)) {
      if (!isElementArray(mesh[meshkey::vert], tFloat, 3))
        throw "mesh tree: \"vert\" is not 3 x n floats";
      requireData(*vertexSet);
    }
    if (!mesh.exists(meshkey::verti) || !isElementArray(mesh[meshkey::verti], tInt, 3))
      throw "mesh tree: a mesh without 3 x m ints \"verti\"";
    if (!vertexSet)
      throw "mesh tree: a mesh without vertices";
    const cArray& verti = mesh[meshkey::verti].rCa();
    requireData(verti);
    // For float 3 x n x 1 this is n. For example, a "vert" of count 12 gives 4, so indices 0..3
    // pass and 4 throws.
    const uint64_t vertexCount = vertexSet->count() / 3;
    const int* index = verti.ptr<int>();
    // The negative test comes first, so the cast to uint64_t only sees indices that are not
    // negative.
    for (uint64_t i = 0; i < verti.count(); ++i)
      if (index[i] < 0 || uint64_t(index[i]) >= vertexCount)
        throw "mesh tree: a vertex index outside the mesh's vertices";
    // Repair runs only after every index has passed, so a refused mesh keeps its keys.
    repairMesh(mesh);
  });
}
