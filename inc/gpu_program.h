// gpuProgram: one GLSL program of a vertex and a fragment shader, built with
// the ARB shader-object entry points, with uniforms set by name.
//
// Created empty, given its sources, compiled and linked once, then bound
// around drawing. Compile and link failures print the compiler's logs, the
// failing source and the failure text ("gpuProgram::Compile Vert Error",
// "gpuProgram::Compile Frag Error", "gpuProgram::Link Error") to standard
// output and throw the text; the shader objects of a failed build are deleted.
// A uniform the program lacks prints "No such uniform named \"<name>\"" and
// is otherwise ignored. GL objects are freed only by release(), which must run
// while the context is current; destroying the object frees the source copies.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct gpuProgram {
  GLhandleARB program = 0;      // the linked program; 0 until linked
  GLhandleARB vertex = 0;       // the vertex shader object
  GLhandleARB fragment = 0;     // the fragment shader object
  char* vertexSource = nullptr; // owned copy of the vertex source, or null
  char* fragmentSource = nullptr;

  gpuProgram() = default;
  ~gpuProgram();
  gpuProgram(const gpuProgram&) = delete;
  gpuProgram& operator=(const gpuProgram&) = delete;

  // Replaces the stored source copies with copies of the two texts.
  void setSources(const char* vertexText, const char* fragmentText);
  // Replaces the stored source copies with the two files' contents (not
  // compiled); a file that cannot be read leaves its copy null.
  void loadSources(const char* vertexPath, const char* fragmentPath);
  // Compiles both texts and links them into `program`; throws on failure.
  void Compile(const char* vertexText, const char* fragmentText);
  // Prints "InfoLog:\n<log>\n\n" when the object's log is not empty.
  void printInfoLog(GLhandleARB object);

  void bind();
  void unbind();
  // The program must be bound.
  void setUniform1f(const char* name, float v);
  void setUniform1i(const char* name, int v);
  void setUniformMatrix4(const char* name, const float m[16]);
  GLint getUniformLocation(const char* name);

  // Deletes the GL objects and the source copies and zeroes every field.
  void release();

private:
  GLint locate(const char* name);
  void freeSources();
};

// Reads the file at `path` whole into a new NUL-terminated array (delete[])
// stored in *out and returns 1; returns 0 and leaves *out unchanged when the
// path is no regular file that opens (a pipe is refused without blocking) or
// the file cannot be read whole.
int readTextFile(char** out, const char* path);
