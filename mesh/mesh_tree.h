// The mesh tree: the one shape every surface mesh of the program takes.
//
// A root namespace holds "meshes", a namespace array with one namespace per
// mesh, walked from index 0 up. Per-vertex and per-triangle arrays are nx
// components x ny elements x 1: "vert" 3 x vertices floats, "verti" 3 x
// triangles ints, "norm" 3 x vertices floats. A mesh without "vert" uses the
// last "vert" met before it, the root's first, then meshes[0], meshes[1], ...
// (the shared-vertex rule; the split into objects makes such meshes).
#pragma once

#include "ptree.h"

#include <string_view>

namespace meshkey {
constexpr std::string_view name = "name";     // "ROOT" on a root
constexpr std::string_view meshes = "meshes"; // tNameSpaceArray
constexpr std::string_view vert = "vert";     // float 3 x n x 1
constexpr std::string_view verti = "verti";   // int 3 x m x 1
constexpr std::string_view norm = "norm";     // float 3 x n x 1, not normalised
constexpr std::string_view normi = "normi";   // int 3 x m x 1, file normal indices
constexpr std::string_view text = "text";     // float 2 x n x 1, texture coordinates
constexpr std::string_view texi = "texi";     // int 1 x m x 1, material per face
constexpr std::string_view numberOfMaterials = "numberOfMaterials"; // int
constexpr std::string_view material = "material";         // tNameSpaceArray {"name", "matprop"}
constexpr std::string_view color = "color";               // int 3 x 1 x 1, 0..255
constexpr std::string_view disablePaint = "disablePaint"; // int: 1 = in the junk set
constexpr std::string_view centerX = "centerX", centerY = "centerY", centerZ = "centerZ";
constexpr std::string_view sizeX = "sizeX", sizeY = "sizeY", sizeZ = "sizeZ";
constexpr std::string_view maxSize = "maxSize";
constexpr std::string_view vbo = "vbo";             // int GL array buffer (meshes with own "vert")
constexpr std::string_view vboi = "vboi";           // int GL element buffer
constexpr std::string_view ftm = "ftm";             // float 16 x 1 x 1, column-major 4 x 4 matrix
constexpr std::string_view frames = "frames";       // .x child frames
constexpr std::string_view frameTabs = "FRAMETABS"; // .x reader bookkeeping
} // namespace meshkey

// Calls visit(index, mesh, vertexSet) for every mesh of root["meshes"] in index
// order, carrying the vertex set by the shared-vertex rule: vertexSet is the
// "vert" array the mesh uses, or null when there is none yet. A root without
// "meshes" visits nothing. visit must not erase or replace a "vert".
template <class Visit> void walkMeshes(const pnt& root, Visit&& visit) {
  const cArray* vertexSet = root.exists(meshkey::vert) ? &root[meshkey::vert].rCa() : nullptr;
  if (!root.exists(meshkey::meshes))
    return;
  cNameSpaceArray& meshes = root[meshkey::meshes].rNsa();
  for (size_t i = 0; i < meshes.size(); ++i) {
    pnt& mesh = meshes[i];
    if (mesh.exists(meshkey::vert))
      vertexSet = &mesh[meshkey::vert].rCa();
    visit(int(i), mesh, vertexSet);
  }
}

// Checks a mesh tree that came from outside (a file) before anything uses it,
// and brings what can be repaired into line. Refuses, by throwing a text: no or
// an empty "meshes", a "vert" on the root, a mesh without "verti", a "verti"
// that is not int 3 x m x 1, a "vert" that is not float 3 x n x 1, a mesh
// without a vertex set, an index outside its vertex set, an array whose data is
// missing. Drops: "vbo" and "vboi" (GL names of another process), a "color"
// that is not at least 3 ints, a "disablePaint" that is not an int, and "norm"
// and "normi" unless "norm" holds one float triple per vertex of the mesh's own
// "vert" and "normi" (when present) equals "verti".
void validateMeshTree(const pnt& root);
