// Quaternions, matrix inverse and point transformation of the camera maths.
#include "gui_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A float approximation of pi, so cos(kPi / 2) is a tiny nonzero value rather than 0, and the
// expected quaternions below carry that value.
constexpr float kPi = 3.14159265358979f;

// Compares each component separately within an absolute tolerance, defaulting to 1e-6, which is
// tight enough to tell -4.371139e-8 from a visibly wrong w.
void expectQuaternion(const gui::quaternion& q, float x, float y, float z, float w,
                      float tolerance = 1e-6f) {
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
  EXPECT_NEAR(q.w, w, tolerance);
}

TEST(Quaternion, FromAxisAndAngle) {
  const float h = std::sqrt(0.5f);
  // Each case gives an axis, an angle and the expected (x, y, z, w). For example, axis (0, 2, 0)
  // at pi / 2 has a half angle of pi / 4, so the normalised axis times sin gives y = h and w = cos
  // gives h.
  const struct {
    gui::vec3 axis;
    float angle;
    gui::quaternion expected;
  } kCases[] = {
      {{0, 0, 0}, 1.0f, {0, 0, 0, 1}},                // zero axis: identity
      {{1, 0, 0}, kPi, {1, 0, 0, std::cos(kPi / 2)}}, // unit axis
      {{0, 2, 0}, kPi / 2, {0, h, 0, h}},             // longer axis is normalised
      {{1, 0, 1}, kPi, {h, 0, h, -4.371139e-8f}},     // the "From Left" preset
      {{0, 0, 1}, 0, {0, 0, 0, 1}},
  };
  for (const auto& c : kCases)
    expectQuaternion(gui::quaternion(c.axis, c.angle), c.expected.x, c.expected.y, c.expected.z,
                     c.expected.w);
}

// i * j = k and j * i = -k fix the operand order. Traced for the x quarter turn times fromLeft, w
// = h * 0 - h * h = -0.5, and the cross product contributes y = -0.5.
TEST(Quaternion, HamiltonProductPinsTheOrder) {
  const gui::quaternion i(1, 0, 0, 0), j(0, 1, 0, 0);
  expectQuaternion(i * j, 0, 0, 1, 0);
  expectQuaternion(j * i, 0, 0, -1, 0);
  const gui::quaternion fromLeft(gui::vec3(1, 0, 1), kPi);
  expectQuaternion(gui::quaternion(gui::vec3(1, 0, 0), kPi / 2) * fromLeft, 0.5f, -0.5f, 0.5f,
                   -0.5f);
  expectQuaternion(gui::quaternion(gui::vec3(1, 0, 0), -kPi / 2) * fromLeft, 0.5f, 0.5f, 0.5f,
                   0.5f);
}

// Writes the values into m in the order given. Elements not listed keep the default matrix's
// values, so matrixOf({}) is the default matrix itself.
gui::matrix4 matrixOf(std::initializer_list<float> columnMajor) {
  gui::matrix4 m;
  int i = 0;
  for (float v : columnMajor)
    m.m[i++] = v;
  return m;
}

void expectMatrix(const gui::matrix4& a, const gui::matrix4& b, float tolerance) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// The fixed seed 7 makes the 20 random trials repeat exactly; m(d, d) addresses the matrix by row
// and column.
TEST(Inverse, TimesTheMatrixGivesTheIdentity) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int trial = 0; trial < 20; ++trial) {
    gui::matrix4 m;
    for (float& v : m.m)
      v = value(random);
    for (int d = 0; d < 4; ++d)
      m(d, d) += 3.0f; // diagonally dominant: well conditioned
    expectMatrix(m * gui::inverse(m), gui::matrix4(), 1e-5f);
  }
  // A pixel-to-world style matrix: scale, then translation.
  const gui::matrix4 m = matrixOf({0.7f, 0, 0, 0, 0, 0.7f, 0, 0, 0, 0, 2.5f, 0, -120, -90, 40, 1});
  expectMatrix(gui::inverse(m) * m, gui::matrix4(), 1e-5f);
}

// In zeroRow, elements 1, 5, 9 and 13 (row 1 in column-major order) are all zero. In equalRows,
// rows 0 and 1 match in every column. A tolerance of 0 demands the exact default matrix back.
TEST(Inverse, SingularMatricesGiveTheIdentity) {
  const gui::matrix4 zeroRow = matrixOf({1, 0, 3, 0, 2, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 1});
  const gui::matrix4 equalRows = matrixOf({1, 1, 3, 0, 2, 2, 4, 0, 5, 5, 6, 0, 7, 7, 8, 1});
  expectMatrix(gui::inverse(zeroRow), gui::matrix4(), 0);
  expectMatrix(gui::inverse(equalRows), gui::matrix4(), 0);
  expectMatrix(gui::inverse(matrixOf({})), gui::matrix4(), 0);
  gui::matrix4 zero;
  for (float& v : zero.m)
    v = 0;
  expectMatrix(gui::inverse(zero), gui::matrix4(), 0);
}

// Row r has its single 1 in column columnOfRow[r]. The inverse contains only 0 and 1, so it is
// compared exactly.
TEST(Inverse, OfAPermutationIsItsTranspose) {
  // Rows 0..3 take columns 2, 0, 3, 1.
  gui::matrix4 p;
  const int columnOfRow[4] = {2, 0, 3, 1};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      p(r, c) = c == columnOfRow[r] ? 1.0f : 0.0f;
  const gui::matrix4 inverse = gui::inverse(p);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(inverse(r, c), p(c, r)) << r << "," << c;
}

// The bottom row (elements 3, 7 and 11 set to 5, element 15 set to 9) would change the result if
// it were used or divided by. For example, x = 2 * 1 + 1 * 3 + 10 = 15 ignores it.
TEST(TransformPoint, AppliesTheUpperRowsWithoutDivide) {
  const gui::matrix4 m = matrixOf({2, 0, 0, 5, 0, 3, 0, 5, 1, 0, 4, 5, 10, 20, 30, 9});
  gui::vec3 p(1, 2, 3);
  gui::transformPoint(p, m);
  EXPECT_FLOAT_EQ(p.x, 2 * 1 + 0 * 2 + 1 * 3 + 10);
  EXPECT_FLOAT_EQ(p.y, 0 * 1 + 3 * 2 + 0 * 3 + 20);
  EXPECT_FLOAT_EQ(p.z, 0 * 1 + 0 * 2 + 4 * 3 + 30);
}

} // namespace
