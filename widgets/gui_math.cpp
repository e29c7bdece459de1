// Quaternions, matrix products, the matrix inverse and point transformation.
#include "gui_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gui {

quaternion::quaternion(const vec3& axis, float angle) {
  const float s = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
  // A zero axis returns before any member is set, leaving the members as construction had them.
  if (s == 0)
    return;
  float h = std::sin(angle * 0.5f);
  // Dividing the sine by the axis length normalises the axis on the fly: for axis (0,0,2) and
  // angle π, h = 1/2, so z = 1 and w ≈ 0.
  if (s != 1)
    h /= std::sqrt(s);
  x = axis.x * h;
  y = axis.y * h;
  z = axis.z * h;
  w = std::cos(angle * 0.5f);
}

// Hamilton product; read as rotations, p * q applies q first, then p.
quaternion operator*(const quaternion& p, const quaternion& q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
      p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

matrix4 operator*(const matrix4& a, const matrix4& b) {
  matrix4 product;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += a(r, k) * b(k, c);
      product(r, c) = sum;
    }
  return product;
}

// Gauss-Jordan elimination with scaled partial pivoting; a singular matrix, including one with an
// all-zero row, yields the identity.
matrix4 inverse(const matrix4& m) {
  const matrix4 identity;
  // Each row holds the matrix row and the row of the identity beside it; the
  // rows are swapped through pointers, their scales travel with them.
  float storage[4][8];
  float* row[4];
  float scale[4];
  for (int r = 0; r < 4; ++r) {
    row[r] = storage[r];
    scale[r] = 0;
    for (int c = 0; c < 4; ++c) {
      row[r][c] = m(r, c);
      row[r][4 + c] = identity(r, c);
      scale[r] = std::max(scale[r], std::fabs(m(r, c)));
    }
    if (scale[r] == 0)
      return identity;
  }
  for (int k = 0; k < 3; ++k) {
    int pivot = k;
    // The pivot is chosen by its size relative to its row's largest original entry, so a row does
    // not win just by being scaled up.
    float best = std::fabs(row[k][k] / scale[k]);
    for (int i = k + 1; i < 4; ++i) {
      const float candidate = std::fabs(row[i][k] / scale[i]);
      if (candidate > best) {
        best = candidate;
        pivot = i;
      }
    }
    std::swap(row[k], row[pivot]);
    std::swap(scale[k], scale[pivot]);
    if (row[k][k] == 0)
      return identity;
    for (int i = k + 1; i < 4; ++i) {
      const float f = row[i][k] / row[k][k];
      row[i][k] = 0;
      for (int j = k + 1; j < 8; ++j)
        row[i][j] -= row[k][j] * f;
    }
  }
  if (row[3][3] == 0)
    return identity;
  // Clears the entries above the diagonal from the bottom up; the diagonal is divided out only
  // when the result is copied.
  for (int k = 3; k > 0; --k)
    for (int i = k - 1; i >= 0; --i) {
      const float f = row[i][k] / row[k][k];
      for (int j = k; j < 8; ++j)
        row[i][j] -= row[k][j] * f;
    }
  matrix4 result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      result(r, c) = row[r][4 + c] / row[r][r];
  return result;
}

void transformPoint(vec3& p, const matrix4& m) {
  const vec3 q = p;
  // m.m is read column by column with the translation in m[12..14]; the fourth row is ignored, so
  // there is no perspective divide.
  p.x = m.m[0] * q.x + m.m[4] * q.y + m.m[8] * q.z + m.m[12];
  p.y = m.m[1] * q.x + m.m[5] * q.y + m.m[9] * q.z + m.m[13];
  p.z = m.m[2] * q.x + m.m[6] * q.y + m.m[10] * q.z + m.m[14];
}

} // namespace gui
