// Per-vertex vector helpers for triangle meshes.
//
// Points and vectors are interleaved float triples; a triangle is three int
// vertex indices, each below `count` (the caller's invariant). These are the
// mesh library's counterparts of the mesh store's own normal operations.
#pragma once

// values[v] becomes the sum, over the triangles at v, of the three corner
// values of each triangle (taken before the call); not normalised.
void smoothVertexVectors(int count, const int* triangles, int triangleCount, float* values);

// Divides v by the square root of the larger of its squared length and 1e-6, so
// a zero vector stays zero and a very short one comes out shorter than 1.
void normalizeVector(float* v);

// values[v] becomes the normalised sum, over the triangles at v, of the values
// (taken before the call) of v's two other corners.
void neighbourVectorSums(int count, const int* triangles, int triangleCount, float* values);

// Unit normal per vertex: the normalised sum of the unit face normals
// (P - Q) x (Q - R) of the triangles (P, Q, R) at the vertex.
void unitVertexNormals(const float* vertices, int count, const int* triangles, int triangleCount,
                       float* normals);
