// The GPU context: creation and refusal (in child processes), the known GL
// state, and the copy program drawing a texture.
#include "gl_harness.h"
#include "gpu_util.h"
#include "handle.h"
#include "process.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using GpuContextTest = GlTest;

// Runs the probe executable in a child process with the extra arguments, so creation and refusal
// are tested without touching this process's own context.
ProcessResult runProbe(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  std::vector<std::string> argv = {GPU_CONTEXT_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, options);
}

// Requires the newline right after the ending, so " str" does not match a line ending in " str1".
bool hasLineEndingWith(const std::string& text, const std::string& ending) {
  return text.find(ending + "\n") != std::string::npos;
}

TEST_F(GpuContextTest, CreationTracesAndOpensTheSmallWindow) {
  const ProcessResult r = runProbe({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(hasLineEndingWith(r.out, " str")) << r.out;
  EXPECT_NE(r.out.find("GL_ATI_texture_float"), std::string::npos);
  EXPECT_TRUE(hasLineEndingWith(r.out, " str1"));
  EXPECT_NE(r.out.find("       float ok \"float ok\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" this\n"), std::string::npos);
  EXPECT_NE(r.out.find("window glutFrame 10 x 10 at 0,0\n"), std::string::npos) << r.out;
}

TEST_F(GpuContextTest, CardWithoutFloatTexturesIsRefused) {
  ProcessOptions options;
  // Removes the float-texture extension through Mesa's override variable, so the child sees a card
  // without it and creation must throw.
  options.setEnv = {{"MESA_EXTENSION_OVERRIDE", "-GL_ATI_texture_float"}};
  const ProcessResult r = runProbe({}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "thrown: error init OGL\n");
  EXPECT_TRUE(hasLineEndingWith(r.out, " str")) << r.out;
  EXPECT_TRUE(hasLineEndingWith(r.out, " str1"));
  // The removed extension must not appear anywhere in the printed output either.
  EXPECT_EQ(r.out.find("GL_ATI_texture_float"), std::string::npos);
  EXPECT_NE(r.out.find(" error init OGL \"error init OGL\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("float ok"), std::string::npos);
}

TEST_F(GpuContextTest, ContextCanBeDestroyedAndCreatedAgain) {
  const ProcessResult r = runProbe({"recreate"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The destructor trace shows the first context was torn down before the second was created.
  EXPECT_NE(r.out.find("    ~GpuContext \"~GpuContext\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("window glutFrame"), std::string::npos) << r.out;
}

TEST_F(GpuContextTest, ContextIsRegisteredUnderKeyZero) {
  ASSERT_NE(getGpuContext(), nullptr);
  // Handle key 0 must resolve to the very object getGpuContext returns.
  EXPECT_EQ(Handle::getObject(0), getGpuContext());
  EXPECT_NE(getGpuContext()->copyProgram->program, 0u);
  EXPECT_NE(contextTrace().find("float ok"), std::string::npos);
}

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

TEST_F(GpuContextTest, ResetPutsTheGlIntoTheKnownState) {
  // Puts the GL into a state the reset must undo: capabilities on, rectangle textures off, 4-byte
  // unpack alignment, a red scale and a translated projection.
  for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_DITHER, GL_FOG, GL_LOGIC_OP})
    glEnable(capability);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelTransferf(GL_RED_SCALE, 3);
  glMatrixMode(GL_PROJECTION);
  glTranslatef(5, 5, 5);

  resetGPGPUState();

  for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_DITHER, GL_FOG, GL_ALPHA_TEST,
                            GL_STENCIL_TEST, GL_LOGIC_OP, GL_MULTISAMPLE})
    EXPECT_FALSE(glIsEnabled(capability)) << std::hex << capability;
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
  EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);
  EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  GLfloat redScale = 0;
  glGetFloatv(GL_RED_SCALE, &redScale);
  EXPECT_EQ(redScale, 1.0f);

  // ortho(0, 1, 0, 1, -1, 1) maps the unit square onto the viewport.
  const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  // Modelview must be identity, whose diagonal lies at indices 0, 5, 10 and 15, the ones with i %
  // 5 == 0.
  float projection[16], modelview[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(projection[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuContextTest, CopyProgramDrawsTheTextureScaled) {
  constexpr int kWidth = 16, kHeight = 8;
  // The window matches the texture's size, so each texel covers one pixel and read-back pixel i
  // corresponds to texel i.
  ASSERT_TRUE(resizeWindow(kWidth, kHeight));
  GpuContext* context = getGpuContext();
  TextureSet set(kWidth, kHeight, 1, 8);
  std::vector<unsigned short> texels(kWidth * kHeight);
  // Texel i holds i * 200, so the largest, texel 127, is 25400, and doubled that is about 0.78 of
  // full scale: the clamp at 1 never applies here.
  for (int i = 0; i < kWidth * kHeight; ++i)
    texels[i] = static_cast<unsigned short>(i * 200);
  // Bound before the upload because glTexSubImage2D writes to the texture currently bound.
  context->bindTexture(set.slots[0].get());
  glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, kWidth, kHeight, GL_LUMINANCE,
                  GL_UNSIGNED_SHORT, texels.data());

  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  context->copyProgram->bind();
  context->copyProgram->setUniform1i("Image", 0);
  context->copyProgram->setUniform1f("Scale", 2.0f);
  context->bindTexture(set.slots[0].get());
  context->drawQuad();
  context->copyProgram->unbind();
  // Checked before reading back, so a GL error fails the test instead of showing up as wrong
  // pixels.
  ASSERT_EQ(checkGLError(__FILE__, __LINE__), 0);

  const std::vector<unsigned char> pixels = readPixels(0, 0, kWidth, kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // Texel 100 holds 20000; 2 * 20000 / 65535 is about 0.610, times 255 about 155.6, and the
    // pixel may be off by one either way.
    const double expected = std::min(1.0, 2.0 * texels[i] / 65535.0) * 255.0;
    EXPECT_NEAR(pixels[4 * i], expected, 1.0) << "pixel " << i;
    // Red and green must agree, the single luminance value landing in both.
    EXPECT_EQ(pixels[4 * i], pixels[4 * i + 1]) << "pixel " << i;
  }
}

} // namespace
