// Mesh writers: DirectX .x text (what the program saves) and Wavefront .obj.
//
// writeX / writeObj write the meshes of root as they are: every element of
// root["meshes"] in index order, or the root itself as the one mesh when it has
// no "meshes". Every written mesh needs its own "vert" and "verti"; "norm" is
// written when present. Coordinates take printf's %g form, indices are written
// as stored (0-based in .x, 1-based with a running base in .obj).
//
// The .x text: "xof 0302txt 0064", a comment line, the Header, one frame
// "Patient123" with an identity FrameTransformMatrix on a single line, one
// "Mesh Patient-k" block per mesh (k from 1) with an optional MeshNormals block
// that repeats the faces, and "} " closing the frame.
//
// Every mesh is checked before the file is opened, so a bad tree throws its
// text ("[vert] not found", ...) and leaves no file behind; a file that cannot
// be opened or written throws "cannot write <path>" and a partly written file
// is removed.
//
// SaveAsX / SaveAsObj write the junk set (meshes whose "disablePaint" is 1) as
// self-contained, welded copies made by reformatMeshes, then dump the copies
// with "SaveAsX::" / "SaveAsObj::". They throw nothing: a failure prints
// "SaveAsX: <text>" to standard error, writes no file and returns false. A
// tree without "meshes" (an empty store) is such a failure.
#pragma once

#include "ptree.h"

#include <string>

void writeX(const pnt& root, const std::string& path);
void writeObj(const pnt& root, const std::string& path);

bool SaveAsX(const pnt& root, const std::string& path);
bool SaveAsObj(const pnt& root, const std::string& path);
