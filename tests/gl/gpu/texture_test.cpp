// Textures and texture sets against a real context: formats, handles, GL
// names, filling and reading back, failures that free what they made.
#include "gl_harness.h"
#include "gpu_util.h"
#include "handle.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TextureTest = GlTest;

// The handle the next Handle::alloc will return.
int nextHandle() {
  // Allocating and at once releasing puts the handle back, so the next alloc returns the same one,
  // as the tests below rely on.
  const int h = Handle::alloc();
  Handle::release(h);
  return h;
}

// The handle record's value holds the texture's GL name.
GLuint nameOf(const Texture& t) { return static_cast<GLuint>(Handle::record(t.handle)->value); }

GLint levelParameter(const Texture& t, GLenum name) {
  // Leaves the texture bound as a side effect.
  glBindTexture(t.target, nameOf(t));
  GLint value = 0;
  glGetTexLevelParameteriv(t.target, 0, name, &value);
  return value;
}

TEST_F(TextureTest, SliceSetHoldsTwoLuminance16Textures) {
  const int first = nextHandle();
  int slotHandle = 0, extraHandle = 0;
  GLuint names[2] = {};
  {
    // Code 8 with one slot: the expectations below require one 5 x 7 16-bit luminance rectangle
    // texture in the slot plus an extra one.
    TextureSet set(5, 7, 1, 8);
    ASSERT_EQ(set.slots.size(), 1u);
    ASSERT_NE(set.slots[0], nullptr);
    ASSERT_NE(set.extra, nullptr);
    EXPECT_EQ(set.copyProgram, getGpuContext()->copyProgram.get());
    for (const Texture* t : {set.slots[0].get(), set.extra.get()}) {
      EXPECT_TRUE(glIsTexture(nameOf(*t)));
      EXPECT_EQ(t->target, static_cast<GLenum>(GL_TEXTURE_RECTANGLE_ARB));
      EXPECT_EQ(levelParameter(*t, GL_TEXTURE_WIDTH), 5);
      EXPECT_EQ(levelParameter(*t, GL_TEXTURE_HEIGHT), 7);
      EXPECT_EQ(levelParameter(*t, GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE16);
    }
    slotHandle = set.slots[0]->handle;
    extraHandle = set.extra->handle;
    names[0] = nameOf(*set.slots[0]);
    names[1] = nameOf(*set.extra);
    // The slot took the handle nextHandle predicted, so it was allocated before the extra texture.
    EXPECT_EQ(slotHandle, first);
    EXPECT_NE(extraHandle, slotHandle);
  }
  // Slots go first, so the extra texture's handle is the most recently freed.
  EXPECT_EQ(Handle::alloc(), extraHandle);
  EXPECT_EQ(Handle::alloc(), slotHandle);
  // Gives both handles back so the free list is as it was before the test.
  Handle::release(slotHandle);
  Handle::release(extraHandle);
  // Leaving the set's scope also deleted both GL textures.
  EXPECT_FALSE(glIsTexture(names[0]));
  EXPECT_FALSE(glIsTexture(names[1]));
}

TEST_F(TextureTest, CodesWithoutAClassGiveNullSlotsAndNoHandles) {
  const int first = nextHandle();
  // These codes have no texture class: the set still holds as many slots as asked, each null, and
  // no extra texture.
  for (int code : {0, 11, 16, -3}) {
    TextureSet set(4, 4, 3, code);
    EXPECT_EQ(set.slots.size(), 3u) << code;
    for (const auto& slot : set.slots)
      EXPECT_EQ(slot, nullptr) << code;
    EXPECT_EQ(set.extra, nullptr) << code;
  }
  // A negative count gives no slots and a count of 0, but the extra texture is still made and
  // takes the first free handle.
  TextureSet negative(4, 4, -2, 8);
  EXPECT_TRUE(negative.slots.empty());
  EXPECT_EQ(negative.count, 0);
  ASSERT_NE(negative.extra, nullptr);
  EXPECT_EQ(negative.extra->handle, first);
}

// Components per texel of a pixel format.
int components(GLenum format) {
  // Anything other than RGBA or luminance-alpha is counted as one component per texel.
  switch (format) {
  case GL_RGBA:
    return 4;
  case GL_LUMINANCE_ALPHA:
    return 2;
  default:
    return 1;
  }
}

class TextureFormatTest : public GlTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextureFormatTest, IsCreatedFilledAndReadBack) {
  const int code = GetParam();
  constexpr int kWidth = 3, kHeight = 2;
  TextureSet set(kWidth, kHeight, 1, code);
  ASSERT_NE(set.slots[0], nullptr);
  const Texture& t = *set.slots[0];
  // For RGBA at 3 x 2, n is 24 and values run 1/25 to 24/25, all distinct and inside 0 to 1, so no
  // clamping can hide a wrong read.
  const int n = kWidth * kHeight * components(t.format);
  std::vector<float> written(n), read(n, -1.0f);
  for (int i = 0; i < n; ++i)
    written[i] = static_cast<float>(i + 1) / static_cast<float>(n + 1);
  glBindTexture(t.target, nameOf(t));
  glTexSubImage2D(t.target, 0, 0, 0, kWidth, kHeight, t.format, GL_FLOAT, written.data());
  // Alignment 1 keeps the read-back free of row padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(t.target, 0, t.format, GL_FLOAT, read.data());
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The driver must report the same internal format the texture claims.
  EXPECT_EQ(levelParameter(t, GL_TEXTURE_INTERNAL_FORMAT), t.internalFormat);
  // Within the rounding of an 8-bit channel, the coarsest of the formats.
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(read[i], written[i], 0.5 / 255 + 1e-6) << "component " << i;
}

// Codes 2 to 15 except 11, which gives null slots; code 1 is tested separately because it fails.
INSTANTIATE_TEST_SUITE_P(EveryCodeButOne, TextureFormatTest,
                         ::testing::Values(2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15),
                         [](const auto& info) { return "Code" + std::to_string(info.param); });

TEST_F(TextureTest, NvOnlyFormatFailsLoudlyAndLeaksNoHandle) {
  const int first = nextHandle();
  ::testing::internal::CaptureStdout();
  // The set is built inside the lambda, so its unwinding is part of what is checked; the printed
  // error report is discarded.
  const std::string thrown = thrownText([] { TextureSet set(4, 4, 2, 1); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown.rfind("glError in file texture.cpp @ line ", 0), 0u) << thrown;
  // The next handle is unchanged, so the failed build kept none.
  EXPECT_EQ(nextHandle(), first);
}

TEST_F(TextureTest, SetFailingPartWayFreesTheTexturesItMade) {
  // Leave two free handles: the third texture of the set cannot get one.
  std::vector<int> taken;
  // Takes handles from the shared table until exactly two are left free.
  while (handles->freeHandles.size() > 2)
    taken.push_back(Handle::alloc());
  ASSERT_EQ(handles->freeHandles.size(), 2u);
  // The third texture's allocation throws; the free count back at two shows the two textures
  // already made gave their handles back.
  EXPECT_EQ(thrownText([] { TextureSet set(4, 4, 3, 8); }), "Handle::no free handle!!!");
  EXPECT_EQ(handles->freeHandles.size(), 2u);
  // Returns the taken handles so later tests see the full table.
  for (int h : taken)
    Handle::release(h);
}

} // namespace
