// The small maths of the camera and the volume views: vectors, quaternions
// and 4x4 matrices in OpenGL's column-major layout.
//
// quaternion: x, y, z and the scalar part w; a default one is the identity.
// matrix4: element (row r, column c) at m[4c + r]; a default one is the
// identity. inverse() returns the identity for a singular matrix (callers rely
// on always getting a matrix). transformPoint applies the upper three rows
// without a perspective divide.
#pragma once

namespace gui {

struct vec3 {
  float x = 0, y = 0, z = 0;
  vec3() = default;
  vec3(float x, float y, float z) : x(x), y(y), z(z) {}
};

struct quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  quaternion() = default;
  quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  // Rotation by `angle` radians about `axis` (any length); a zero axis gives
  // the identity.
  quaternion(const vec3& axis, float angle);
};

// Hamilton product: the rotation q followed by p.
quaternion operator*(const quaternion& p, const quaternion& q);

struct matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& operator()(int row, int column) { return m[4 * column + row]; }
  float operator()(int row, int column) const { return m[4 * column + row]; }
};

matrix4 operator*(const matrix4& a, const matrix4& b);

// Gauss-Jordan elimination with scaled partial pivoting.
matrix4 inverse(const matrix4& m);

// p = the upper three rows of m times (p, 1).
void transformPoint(vec3& p, const matrix4& m);

} // namespace gui
