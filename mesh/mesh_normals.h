// Vertex normals of the mesh store: area-weighted face normal sums, smoothed
// twice over the triangles' corners (smoothVertexVectors), never normalised on
// the processor (the mesh shader normalises per fragment).
#pragma once

#include "ptree.h"

// out[v] = sum over the triangles (P0, P1, P2) at v of cross(P0 - P1, P1 - P2).
// All indices must be below vertexCount.
void faceNormalSums(const float* vert, int vertexCount, const int* verti, int triangleCount,
                    float* out);

// Computes "norm" of a mesh with its own "vert": face sums, then two smoothing
// passes. A "norm" that is not one float triple per vertex is replaced by a
// new one; a fitting one is overwritten. Refuses (throws) a mesh without
// "vert" or "verti" or with an index outside "vert".
void computeMeshNormals(const pnt& mesh);

// True when the mesh's "norm" holds one float triple per vertex of its "vert".
bool normalsFit(const pnt& mesh);
