// Texture: a 2D rectangle texture of one pixel format whose storage is
// reserved on the GPU when it is made; TextureSet: same-sized textures of one
// format chosen by a format code (textureFormatCode in handle.h).
//
// A texture owns one Handle whose record's word 0 holds its GL texture name;
// destroying it deletes the name and releases the handle (and never throws).
// A texture whose storage cannot be reserved frees both and throws the GL
// error text. Format codes 0, 11 and above 15 have no texture class: a set of
// such a code keeps null slots and no extra texture.
#pragma once

#include "gpu_program.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <vector>

// The GL formats and filter of one format code on a card whose 3D texture
// limit is max3D; `known` is false for codes without a texture class.
struct TextureFormat {
  bool known = false;
  GLenum format = 0;
  GLint internalFormat = 0;
  GLint filter = GL_LINEAR;
};
TextureFormat textureFormat(int code, int max3D);

class Texture {
public:
  virtual ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const int handle; // Handle index; word 0 of its record is the GL name
  const GLenum target = GL_TEXTURE_RECTANGLE_ARB;
  GLenum format = 0;
  GLint internalFormat = 0;
  GLint filter = GL_LINEAR;
  const int width;
  const int height;

protected:
  // A texture of format code `code` (one with a texture class).
  Texture(int width, int height, int code);

private:
  void allocate();
  void deleteNameAndHandle() noexcept;
};

// The texture class of one format code.
template <int Code> class TextureOfCode : public Texture {
public:
  TextureOfCode(int width, int height) : Texture(width, height, Code) {}
};

using Texture1x16 = TextureOfCode<1>;
using Texture1x32 = TextureOfCode<2>;
using Texture1x32n = TextureOfCode<3>;
using Texture4x16 = TextureOfCode<4>;
using Texture4x16n = TextureOfCode<5>;
using Texture4x32 = TextureOfCode<6>;
using Texture4x32n = TextureOfCode<7>;
using Texture_u1x16 = TextureOfCode<8>;
using Texture_u1x16n = TextureOfCode<9>;
using Texture_u1x8 = TextureOfCode<10>;
using Texture2x16 = TextureOfCode<12>;
using Texture_u2x8 = TextureOfCode<13>;
using Texture_u2x16 = TextureOfCode<14>;
using Texture2x32 = TextureOfCode<15>;

// A new texture of the class of `code`, or null for a code without one.
std::unique_ptr<Texture> makeTexture(int code, int width, int height);

class TextureSet {
public:
  // count textures (slot 0 first) and one extra of format code `format`, each
  // width x height. Needs the GpuContext (throws "TextureSet needs a
  // GpuContext" without it) and resets the GL state (resetGPGPUState). A
  // negative count counts as 0. When a texture fails, the ones made are freed
  // and the text is thrown on.
  TextureSet(int width, int height, int count, int format);
  TextureSet(const TextureSet&) = delete;
  TextureSet& operator=(const TextureSet&) = delete;

  gpuProgram* copyProgram; // the GpuContext's copy program (not owned)
  std::unique_ptr<Texture> extra;
  std::vector<std::unique_ptr<Texture>> slots; // destroyed before extra
  const int count;
  const int format;
  const int width;
  const int height;
};
