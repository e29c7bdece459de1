// readMeshFile: the -in path as a mesh file.
//
// The file name and its extension are not looked at: the path is tried as a
// property-tree file (one namespace record), then as a .3ds file, then as
// DirectX .x text, and the first attempt that does not fail is kept. The .3ds
// attempt prints what it throws as "Error: <text>"; the .x reader never
// fails, so every other file is read as .x text. The tree read is dumped to
// standard output with the prefix "namespace::". The path counts as a mesh
// file only when a node holding "meshes" is found: the root itself, or the
// first node with "meshes" down the chain of first child frames (at most ten
// steps) of an .x file. That node is then checked (validateMeshTree, and
// every vertex coordinate must be finite) and handed over. The path is opened
// once (RegularFile) and every attempt reads only through that descriptor.
#pragma once

#include "ptree.h"

#include <string>

// On a normal return root shares the node found. Throws a text when the path
// is no usable mesh file: "[frames] not found" when the descent finds neither
// "meshes" nor "frames", "index out of range" for an empty "frames", the mesh
// tree check's text for a tree it refuses. root is left untouched then.
void readMeshFile(pnt& root, const char* path);

// What readMeshFile saw of a regular file that is no usable mesh file.
struct MeshFileFailure {
  // Why, in words for the user, from the reader its first bytes point to
  // ("no meshes in it", "the .x reader stopped: ...", ...).
  std::string reason;
  // It begins like a property-tree record (a volume cache file or a
  // property-tree mesh file).
  bool treeRecordHead = false;
};

// The same; when the path is a regular file that is no usable mesh file,
// *failure is filled in (and left alone otherwise).
void readMeshFile(pnt& root, const char* path, MeshFileFailure* failure);

// The descent and check of readMeshFile on a tree already read: the node that
// holds "meshes", checked and repaired, or the thrown text.
pnt meshNodeOf(const pnt& tree);
