// GLSL programs: clean builds, the three failure reports, uniforms by name.
// glGetUniformfv (GL 2.0) is called directly to read uniforms back.
#define GL_GLEXT_PROTOTYPES
#include "gl_harness.h"
#include "gpu_util.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The fragment stage uses both uniforms, so neither can be dropped as unused and both have
// locations to read back.
const char* const kVertex = "void main() { gl_Position = gl_Vertex; }";
const char* const kFragment = "uniform float gain;\n"
                              "uniform mat4 tint;\n"
                              "void main() { gl_FragColor = tint * vec4(gain); }";

using GpuProgramTest = GlTest;

TEST_F(GpuProgramTest, CleanBuildIsSilentAndTakesUniforms) {
  gpuProgram p;
  ::testing::internal::CaptureStdout();
  p.Compile(kVertex, kFragment);
  p.bind();
  p.setUniform1f("gain", 0.25f);
  float m[16];
  // Element i holds i, so a transposed upload would show as a mismatch, for example element 1
  // reading back 4.
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<float>(i);
  p.setUniformMatrix4("tint", m);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(p.program, 0u);

  float gain = 0, tint[16] = {};
  // Read back with the GL call directly, bypassing the class, so the check is on what the driver
  // holds.
  glGetUniformfv(p.program, p.getUniformLocation("gain"), &gain);
  glGetUniformfv(p.program, p.getUniformLocation("tint"), tint);
  EXPECT_FLOAT_EQ(gain, 0.25f);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(tint[i], m[i]) << i; // column-major, not transposed
  p.unbind();
  // Releasing zeroes the program name.
  p.release();
  EXPECT_EQ(p.program, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct BuildFailure {
  const char* name;
  const char* vertex;
  const char* fragment;
  const char* text;
  const char* shownSource; // the source printed after the logs, or null
};

// A bad vertex stage, a bad fragment stage, both bad where only the vertex error is expected, and
// a fragment without main that compiles but fails to link and shows no source.
const BuildFailure kFailures[] = {
    {"VertexSyntax", "void main() { gl_Position = gl_Vertex }", kFragment,
     "gpuProgram::Compile Vert Error", "void main() { gl_Position = gl_Vertex }"},
    {"FragmentSyntax", kVertex, "void main() { gl_FragColor = vec4(1) }",
     "gpuProgram::Compile Frag Error", "void main() { gl_FragColor = vec4(1) }"},
    {"BothSyntax", "void main() { gl_Position = ; }", "void main() { float x = ; }",
     "gpuProgram::Compile Vert Error", "void main() { gl_Position = ; }"},
    {"FragmentWithoutMain", kVertex, "uniform float unused;", "gpuProgram::Link Error", nullptr},
};

// Gives the parameter its name in gtest failure output.
void PrintTo(const BuildFailure& f, std::ostream* os) { *os << f.name; }

class GpuProgramFailureTest : public GlTest, public ::testing::WithParamInterface<BuildFailure> {};

TEST_P(GpuProgramFailureTest, PrintsLogsAndSourceThenThrowsTheText) {
  const BuildFailure& f = GetParam();
  gpuProgram p;
  ::testing::internal::CaptureStdout();
  const std::string thrown = thrownText([&] { p.Compile(f.vertex, f.fragment); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown, f.text);
  // The thrown text must also end the printed output, after the info log and, for compile errors,
  // the failing source.
  ASSERT_GE(out.size(), thrown.size());
  EXPECT_EQ(out.substr(out.size() - thrown.size()), thrown) << out;
  EXPECT_NE(out.find("InfoLog:\n"), std::string::npos) << out;
  if (f.shownSource) {
    // The failing source must stand on its own line directly before the error text.
    EXPECT_NE(out.find("\n" + std::string(f.shownSource) + "\n" + f.text), std::string::npos)
        << out;
  }
  // After any failure all three GL names are zero, so nothing half-built is left behind.
  EXPECT_EQ(p.program, 0u);
  EXPECT_EQ(p.vertex, 0u);
  EXPECT_EQ(p.fragment, 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The name generator makes each case show as its name, such as VertexSyntax.
INSTANTIATE_TEST_SUITE_P(Builds, GpuProgramFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpuProgramTest, MissingUniformPrintsItsNameAndChangesNothing) {
  gpuProgram p;
  p.Compile(kVertex, kFragment);
  p.bind();
  ::testing::internal::CaptureStdout();
  p.setUniform1f("absent", 1.0f);
  p.setUniform1i("alsoAbsent", 3);
  // Asking for the location prints too, which is why "absent" appears twice in the captured text.
  const GLint location = p.getUniformLocation("absent");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No such uniform named \"absent\"\n"
                                                      "No such uniform named \"alsoAbsent\"\n"
                                                      "No such uniform named \"absent\"\n");
  // -1 is GL's location for a uniform the program does not have.
  EXPECT_EQ(location, -1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  p.unbind();
  p.release();
}

TEST_F(GpuProgramTest, StoredSourcesCompile) {
  gpuProgram p;
  p.setSources(kVertex, kFragment);
  // Compile is given the stored pointers; release then sets both back to null.
  p.Compile(p.vertexSource, p.fragmentSource);
  EXPECT_NE(p.program, 0u);
  p.release();
  EXPECT_EQ(p.vertexSource, nullptr);
  EXPECT_EQ(p.fragmentSource, nullptr);
}

} // namespace
