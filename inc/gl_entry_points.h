// The GL entry points beyond OpenGL 1.1, looked up by name at run time.
//
// gl::X(...) stands for the GL function glX(...) with the same arguments and
// result. The first call looks the function up (freeglut's glutGetProcAddress)
// and keeps the pointer for the process; a lookup that finds nothing throws
// "GL entry point not found: glX" instead of calling through null. The
// wrappers live in the namespace gl so they never clash with the GL headers'
// own prototypes or interpose libGL's exported symbols.
//
// Mesa hands out a dispatch stub for any name, also for functions its driver
// lacks, so a non-null pointer proves nothing. verifyEntryPoints() therefore
// checks, once a context is current, that the GL version or extension that
// provides each entry point the program uses is present.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// X(result, name, (parameters), (arguments), provider): provider is the GL
// version ("2.0") or extension that offers the function, or nullptr for the
// entry points nothing in the program calls (they are not verified).
#define ISOSLAB_GL_ENTRY_POINTS(X)                                                                 \
  X(void, UniformMatrix4fv,                                                                        \
    (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),                    \
    (location, count, transpose, value), "2.0")                                                    \
  X(void, ProgramStringARB, (GLenum target, GLenum format, GLsizei len, const void* string),       \
    (target, format, len, string), nullptr)                                                        \
  X(void, GetProgramInfoLog,                                                                       \
    (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog),                         \
    (program, bufSize, length, infoLog), "2.0")                                                    \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * infoLog),  \
    (shader, bufSize, length, infoLog), "2.0")                                                     \
  X(void, ShaderSource,                                                                            \
    (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length),              \
    (shader, count, string, length), "2.0")                                                        \
  X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1), "2.0")          \
  X(void, Uniform4iv, (GLint location, GLsizei count, const GLint* value),                         \
    (location, count, value), "2.0")                                                               \
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value),                       \
    (location, count, value), "2.0")                                                               \
  X(void, ProgramParameteriEXT, (GLuint program, GLenum pname, GLint value),                       \
    (program, pname, value), nullptr)                                                              \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params), (program, pname, params),  \
    "2.0")                                                                                         \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params), (shader, pname, params),     \
    "2.0")                                                                                         \
  X(void, DeleteProgramsARB, (GLsizei n, const GLuint* programs), (n, programs), nullptr)          \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name), "2.0")       \
  X(void, GenProgramsARB, (GLsizei n, GLuint * programs), (n, programs), nullptr)                  \
  X(void, BindProgramARB, (GLenum target, GLuint program), (target, program), nullptr)             \
  X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0), "2.0")                          \
  X(void, AttachShader, (GLuint program, GLuint shader), (program, shader), "2.0")                 \
  X(GLuint, CreateProgram, (), (), "2.0")                                                          \
  X(void, DeleteProgram, (GLuint program), (program), "2.0")                                       \
  X(void, UseProgram, (GLuint program), (program), "2.0")                                          \
  X(void, LinkProgram, (GLuint program), (program), "2.0")                                         \
  X(void, DeleteShader, (GLuint shader), (shader), "2.0")                                          \
  X(GLuint, CreateShader, (GLenum type), (type), "2.0")                                            \
  X(void, CompileShader, (GLuint shader), (shader), "2.0")                                         \
  X(GLboolean, UnmapBufferARB, (GLenum target), (target), nullptr)                                 \
  X(void, BufferDataARB, (GLenum target, GLsizeiptrARB size, const void* data, GLenum usage),      \
    (target, size, data, usage), "GL_ARB_vertex_buffer_object")                                    \
  X(void*, MapBufferARB, (GLenum target, GLenum access), (target, access), nullptr)                \
  X(void, BindBufferARB, (GLenum target, GLuint buffer), (target, buffer),                         \
    "GL_ARB_vertex_buffer_object")                                                                 \
  X(void, DeleteBuffersARB, (GLsizei n, const GLuint* buffers), (n, buffers),                      \
    "GL_ARB_vertex_buffer_object")                                                                 \
  X(void, MultiTexCoord2f, (GLenum target, GLfloat s, GLfloat t), (target, s, t), nullptr)         \
  X(void, GenBuffersARB, (GLsizei n, GLuint * buffers), (n, buffers),                              \
    "GL_ARB_vertex_buffer_object")                                                                 \
  X(void, LinkProgramARB, (GLhandleARB programObj), (programObj), "GL_ARB_shader_objects")         \
  X(void, AttachObjectARB, (GLhandleARB containerObj, GLhandleARB obj), (containerObj, obj),       \
    "GL_ARB_shader_objects")                                                                       \
  X(GLhandleARB, CreateProgramObjectARB, (), (), "GL_ARB_shader_objects")                          \
  X(void, CompileShaderARB, (GLhandleARB shaderObj), (shaderObj), "GL_ARB_shader_objects")         \
  X(void, ShaderSourceARB,                                                                         \
    (GLhandleARB shaderObj, GLsizei count, const GLcharARB** string, const GLint* length),         \
    (shaderObj, count, string, length), "GL_ARB_shader_objects")                                   \
  X(GLhandleARB, CreateShaderObjectARB, (GLenum shaderType), (shaderType),                         \
    "GL_ARB_shader_objects")                                                                       \
  X(void, GetInfoLogARB,                                                                           \
    (GLhandleARB obj, GLsizei maxLength, GLsizei * length, GLcharARB * infoLog),                   \
    (obj, maxLength, length, infoLog), "GL_ARB_shader_objects")                                    \
  X(void, GetObjectParameterivARB, (GLhandleARB obj, GLenum pname, GLint * params),                \
    (obj, pname, params), "GL_ARB_shader_objects")                                                 \
  X(GLint, GetUniformLocationARB, (GLhandleARB programObj, const GLcharARB* name),                 \
    (programObj, name), "GL_ARB_shader_objects")                                                   \
  X(void, GenFramebuffersEXT, (GLsizei n, GLuint * framebuffers), (n, framebuffers), nullptr)      \
  X(void, DeleteFramebuffersEXT, (GLsizei n, const GLuint* framebuffers), (n, framebuffers),       \
    nullptr)                                                                                       \
  X(void, DeleteObjectARB, (GLhandleARB obj), (obj), "GL_ARB_shader_objects")                      \
  X(void, Uniform1iARB, (GLint location, GLint v0), (location, v0), "GL_ARB_shader_objects")       \
  X(void, Uniform1fARB, (GLint location, GLfloat v0), (location, v0), "GL_ARB_shader_objects")     \
  X(void, UseProgramObjectARB, (GLhandleARB programObj), (programObj), "GL_ARB_shader_objects")    \
  X(void, TexSubImage3D,                                                                           \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,       \
     GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels),               \
    (target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels), "1.2") \
  X(void, TexImage3D,                                                                              \
    (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,              \
     GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels),                 \
    (target, level, internalformat, width, height, depth, border, format, type, pixels), "1.2")    \
  X(void, FramebufferTexture3DEXT,                                                                 \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level,              \
     GLint zoffset),                                                                               \
    (target, attachment, textarget, texture, level, zoffset), nullptr)                             \
  X(void, FramebufferTexture2DEXT,                                                                 \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),             \
    (target, attachment, textarget, texture, level), nullptr)                                      \
  X(void, BindFramebufferEXT, (GLenum target, GLuint framebuffer), (target, framebuffer), nullptr) \
  X(void, BlendEquation, (GLenum mode), (mode), "1.4")                                             \
  X(void, ActiveTexture, (GLenum texture), (texture), "1.3")

namespace gl {

#define ISOSLAB_GL_DECLARE(result, name, parameters, arguments, provider) result name parameters;
ISOSLAB_GL_ENTRY_POINTS(ISOSLAB_GL_DECLARE)
#undef ISOSLAB_GL_DECLARE

// Number of entry points in the list above.
int entryPointCount();
// "glX" of entry point i (0 <= i < entryPointCount()), in the order above.
const char* entryPointName(int i);
// Looks entry point i up now (if not yet done) and returns its pointer; throws
// "GL entry point not found: glX" when the lookup finds nothing.
void* resolveEntryPoint(int i);

// Throws "GL entry point not found: glX" for the first entry point the program
// uses whose provider is missing from the context's version and extension
// strings (either may be null) or whose lookup finds nothing.
void verifyEntryPoints(const char* version, const char* extensions);

// True when `extensions` (a blank-separated list, may be null) holds `name`
// as a whole word.
bool hasExtension(const char* extensions, const char* name);

} // namespace gl
