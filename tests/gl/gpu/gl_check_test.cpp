// The GL error check against a real context, and the entry points.
#include "gl_harness.h"
#include "gpu_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using GlCheckTest = GlTest;

// Builds the three bit-depth lines with the padding the check is expected to print, taking the
// values from this context so the expectation holds whatever the visual's depth.
std::string bitDepthLines() {
  GLint red = 0, green = 0, blue = 0;
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  return "GL_RED_BITS      " + std::to_string(red) + "\nGL_GREEN_BITS  " + std::to_string(green) +
         "\nGL_BLUE_BITS    " + std::to_string(blue) + "\n";
}

TEST_F(GlCheckTest, NoPendingErrorReturnsZeroAndPrintsNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(checkGLError("view.cpp", 7), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(GlCheckTest, PendingErrorIsPrintedWithBitDepthsAndThrown) {
  // Not a valid capability, so GL_INVALID_ENUM is left pending for the check to find.
  glEnable(0x1234);
  ::testing::internal::CaptureStdout();
  const std::string thrown = thrownText([] { checkGLError("/some/dir/render.cpp", 42); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Only the base name of the path appears in the message.
  const std::string message = "glError in file render.cpp @ line 42: GL_INVALID_ENUM\n";
  EXPECT_EQ(thrown, message);
  EXPECT_EQ(out, message + bitDepthLines());
  // Reading the error cleared it, so the next check finds nothing and returns 0.
  EXPECT_EQ(checkGLError("render.cpp", 43), 0);
}

// Mesa keeps one error flag, so queued errors come from an injected source.
GLenum gQueued[] = {GL_INVALID_VALUE, 0x1234, GL_NO_ERROR};
int gNextQueued = 0;
// Each call returns the next queued code; tests reset gNextQueued to 0 first, and the third call
// reaches GL_NO_ERROR.
GLenum queuedError() { return gQueued[gNextQueued++]; }

TEST_F(GlCheckTest, QueuedErrorsAreReportedOneCheckAtATime) {
  gNextQueued = 0;
  // The previous source is put back once output is captured, so later tests query the real context
  // again.
  const GLErrorSource previous = setGLErrorSource(queuedError);
  ::testing::internal::CaptureStdout();
  const std::string first = thrownText([] { checkGLError("a.cpp", 1); });
  const std::string second = thrownText([] { checkGLError("a.cpp", 2); });
  const int third = checkGLError("a.cpp", 3);
  ::testing::internal::GetCapturedStdout();
  setGLErrorSource(previous);
  EXPECT_EQ(first, "glError in file a.cpp @ line 1: GL_INVALID_VALUE\n");
  // A code the check has no name for is reported with the fallback text shown.
  EXPECT_EQ(second, "glError in file a.cpp @ line 2: UNKNOW ERROR\n");
  EXPECT_EQ(third, 0);
}

TEST_F(GlCheckTest, OverlongFileNameIsTruncatedToTheBuffer) {
  gNextQueued = 0;
  const GLErrorSource previous = setGLErrorSource(queuedError);
  const std::string longName(400, 'f');
  ::testing::internal::CaptureStdout();
  const std::string thrown = thrownText([&] { checkGLError(longName.c_str(), 5); });
  ::testing::internal::GetCapturedStdout();
  setGLErrorSource(previous);
  // A 400-character name cannot fit: the thrown text is cut to 255 characters and still begins
  // with the prefix and the name.
  EXPECT_EQ(thrown.size(), 255u);
  EXPECT_EQ(thrown.rfind("glError in file fff", 0), 0u);
}

TEST_F(GlCheckTest, EveryEntryPointResolvesAndForwards) {
  // Every index below entryPointCount must resolve; the failure message names the one that did
  // not.
  for (int i = 0; i < gl::entryPointCount(); ++i)
    EXPECT_NE(gl::resolveEntryPoint(i), nullptr) << gl::entryPointName(i);
  // A real shader name coming back and no error afterwards show the wrappers reach the driver.
  const GLuint shader = gl::CreateShader(GL_VERTEX_SHADER);
  EXPECT_NE(shader, 0u);
  gl::DeleteShader(shader);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlCheckTest, ThisContextOffersEveryEntryPointInUse) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // The verification reports by throwing, so an empty thrown text means this context's version and
  // extension strings offered everything.
  EXPECT_EQ(thrownText([&] { gl::verifyEntryPoints(version, extensions); }), "");
}

} // namespace
