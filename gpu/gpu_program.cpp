// gpuProgram: compiling, linking, binding and uniforms of a GLSL program.
#include "gpu_program.h"

#include "gl_check.h"
#include "gl_entry_points.h"
#include "regular_file.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace {

// A new[] copy including the terminator, freed by freeSources' delete[].
char* copyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

// Compiles one shader object from `text`; returns its compile status.
GLint compileShader(gpuProgram& p, GLhandleARB shader, const char* text) {
  gl::ShaderSourceARB(shader, 1, &text, nullptr);
  gl::CompileShaderARB(shader);
  CHECK_GL();
  GLint compiled = 0;
  gl::GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  p.printInfoLog(shader);
  return compiled;
}

// Deletes the objects of a failed build, prints the failure text and throws it.
[[noreturn]] void fail(gpuProgram& p, const char* text) {
  // Deletes each nonzero object and zeroes its handle, so a later release deletes nothing twice.
  // The thrown text is a string literal.
  for (GLhandleARB* object : {&p.program, &p.vertex, &p.fragment}) {
    if (*object)
      gl::DeleteObjectARB(*object);
    *object = 0;
  }
  std::fputs(text, stdout);
  throw text;
}

void printSource(const char* text) { std::printf("\n%s\n", text); }

} // namespace

gpuProgram::~gpuProgram() { freeSources(); }

// Pointers are nulled after the delete, so a second call, or the destructor after release, deletes
// nothing.
void gpuProgram::freeSources() {
  delete[] vertexSource;
  delete[] fragmentSource;
  vertexSource = nullptr;
  fragmentSource = nullptr;
}

void gpuProgram::setSources(const char* vertexText, const char* fragmentText) {
  freeSources();
  vertexSource = copyText(vertexText);
  fragmentSource = copyText(fragmentText);
}

// After freeSources, a file readTextFile cannot read leaves its pointer null.
void gpuProgram::loadSources(const char* vertexPath, const char* fragmentPath) {
  freeSources();
  readTextFile(&vertexSource, vertexPath);
  readTextFile(&fragmentSource, fragmentPath);
}

// Builds from its arguments, not from the stored sources. Both shaders compile before either
// status is checked, so both logs print; a vertex failure is reported first. On success the three
// objects stay held until release.
void gpuProgram::Compile(const char* vertexText, const char* fragmentText) {
  vertex = gl::CreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  fragment = gl::CreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  const GLint vertexCompiled = compileShader(*this, vertex, vertexText);
  const GLint fragmentCompiled = compileShader(*this, fragment, fragmentText);
  if (!vertexCompiled) {
    printSource(vertexText);
    fail(*this, "gpuProgram::Compile Vert Error");
  }
  if (!fragmentCompiled) {
    printSource(fragmentText);
    fail(*this, "gpuProgram::Compile Frag Error");
  }
  program = gl::CreateProgramObjectARB();
  gl::AttachObjectARB(program, vertex);
  gl::AttachObjectARB(program, fragment);
  gl::LinkProgramARB(program);
  CHECK_GL();
  GLint linked = 0;
  gl::GetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  printInfoLog(program);
  if (!linked)
    fail(*this, "gpuProgram::Link Error");
}

void gpuProgram::printInfoLog(GLhandleARB object) {
  CHECK_GL();
  GLint length = 0;
  gl::GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  CHECK_GL();
  // The length counts the terminator, so only a value above 1 means there is log text.
  if (length > 1) {
    std::unique_ptr<char[]> log(new (std::nothrow) char[length + 1]);
    if (!log) {
      std::puts("ERROR: Could not allocate InfoLog buffer");
      throw "ERROR: Could not allocate InfoLog buffer\n";
    }
    GLsizei written = 0;
    gl::GetInfoLogARB(object, length, &written, log.get());
    log[written] = '\0';
    std::printf("InfoLog:\n%s\n\n", log.get());
  }
  CHECK_GL();
}

void gpuProgram::bind() {
  gl::UseProgramObjectARB(program);
  CHECK_GL();
}

void gpuProgram::unbind() {
  gl::UseProgramObjectARB(0);
  CHECK_GL();
}

// A missing uniform gives -1 and a printed note; GL ignores uniform calls at location -1. The
// setters below act on the program in use, so bind must come first.
GLint gpuProgram::locate(const char* name) {
  const GLint location = gl::GetUniformLocationARB(program, name);
  if (location == -1)
    std::printf("No such uniform named \"%s\"\n", name);
  return location;
}

void gpuProgram::setUniform1f(const char* name, float v) { gl::Uniform1fARB(locate(name), v); }

void gpuProgram::setUniform1i(const char* name, int v) { gl::Uniform1iARB(locate(name), v); }

void gpuProgram::setUniformMatrix4(const char* name, const float m[16]) {
  gl::UniformMatrix4fv(locate(name), 1, GL_FALSE, m);
}

GLint gpuProgram::getUniformLocation(const char* name) {
  const GLint location = locate(name);
  CHECK_GL();
  return location;
}

// Deletes whichever objects exist and zeroes the handles, so the program can be built again with
// Compile.
void gpuProgram::release() {
  freeSources();
  for (GLhandleARB object : {program, vertex, fragment})
    if (object)
      gl::DeleteObjectARB(object);
  CHECK_GL();
  program = vertex = fragment = 0;
}

// Returns 1 and a new[] buffer, ending in a terminator, through `out`; returns 0 on a failed open,
// allocation or short read, leaving `out` untouched.
int readTextFile(char** out, const char* path) {
  // Opened without blocking and read through the descriptor checked as a
  // regular file (a pipe would block, a directory opens too on Linux).
  const RegularFile file(path);
  if (!file.isOpen())
    return 0;
  const size_t size = size_t(file.size());
  // One byte beyond the file for the terminator, so even an empty file yields an empty string.
  std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
  if (!text || file.readAt(0, text.get(), size) != size)
    return 0;
  text[size] = '\0';
  *out = text.release();
  return 1;
}
