// 4x4 inverse, the voxel box, index steps and the clamped float-to-int
// conversion of the volume geometry.
#include "volume_geometry.h"

#include <cmath>

namespace volume {

// The inverse is built as the adjugate: each inv entry is a full cofactor of m, expanded from its
// 3x3 minors. The formulas read the same for row-major and column-major storage, because the
// inverse of a transpose is the transpose of the inverse.
Mat4 inverse(const Mat4& m) {
  Mat4 inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

  // This is a Laplace expansion along m[0..3] that reuses the cofactors above. Only an exact zero
  // counts as singular, so a nearly singular matrix gives very large entries rather than the zero
  // matrix.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f)
    return Mat4{};
  for (float& v : inv)
    v /= det;
  return inv;
}

Box voxelBox(const Mat4& pixelToWorld, int w, int h, int n) {
  // c1 and c2 are the centres of the first and last voxels. With the identity and a 4x2x1 volume,
  // c1 = (0.5, 0.5, 0.5) and c2 = (3.5, 1.5, 0.5), so the centre is (2, 1, 0.5) and the extent is
  // (3, 1, 0).
  const Vec3 c1 = transformPoint(pixelToWorld, 0.5f, 0.5f, 0.5f);
  const Vec3 c2 = transformPoint(pixelToWorld, w - 0.5f, h - 0.5f, n - 0.5f);
  Box box;
  for (int i = 0; i < 3; ++i) {
    box.center[i] = (c1[i] + c2[i]) / 2;
    // fabs keeps the extent positive when an axis is flipped. A single slice gives extent 0 along
    // its axis.
    box.extent[i] = std::fabs(c1[i] - c2[i]);
  }
  return box;
}

float indexStep(const Mat4& m, int axis) {
  // Column `axis` is where one index step along that axis moves to, and the fourth row is ignored.
  // For example, a column of (0.6, 0.8, 0) gives a step of 1.
  const float* column = &m[size_t(4 * axis)];
  return std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
}

int truncClamped(float v, int lo, int hi) {
  // Any comparison with NaN is false, so the negated test sends NaN, and every v <= lo, to lo.
  if (!(v > float(lo))) // NaN included
    return lo;
  if (v >= float(hi))
    return hi;
  // Here lo < v < hi, so int(v) truncates toward zero within range. For example,
  // truncClamped(-0.7, -5, 5) gives 0.
  return int(v);
}

} // namespace volume
