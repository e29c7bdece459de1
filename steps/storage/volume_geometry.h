// Small column-major 4x4 float matrix helpers for the volume geometry: the
// element of row r and column c is m[4c + r]; points are mapped without a
// perspective divide (the volume matrices are affine).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace volume {

using Mat4 = std::array<float, 16>;
using Vec3 = std::array<float, 3>;

inline Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// m applied to (x, y, z, 1), the fourth row ignored.
inline Vec3 transformPoint(const Mat4& m, float x, float y, float z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}
inline Vec3 transformPoint(const Mat4& m, const Vec3& p) {
  return transformPoint(m, p[0], p[1], p[2]);
}

// The inverse of a general 4x4 matrix by cofactors; a singular matrix gives
// the zero matrix.
Mat4 inverse(const Mat4& m);

// The box of the voxel centres of a w x h x n volume placed by pixelToWorld
// (voxel (i, j, k) centred at index + 0.5): its centre and its size along
// each world axis.
struct Box {
  Vec3 center, extent;
};
Box voxelBox(const Mat4& pixelToWorld, int w, int h, int n);

// The world length of one index step along `axis` (0 to 2) of m.
float indexStep(const Mat4& m, int axis);

template <size_t N> bool allFinite(const std::array<float, N>& v) {
  for (const float x : v)
    if (!std::isfinite(x))
      return false;
  return true;
}

// Truncation toward zero of v, clamped to [lo, hi] before the conversion so
// that far-away values (and NaN, which gives lo) never overflow the int.
int truncClamped(float v, int lo, int hi);

} // namespace volume
