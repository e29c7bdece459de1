// Textures of every format code and texture sets.
#include "texture.h"

#include "gl_check.h"
#include "gpu_context.h"
#include "handle.h"

#include <algorithm>

namespace {

constexpr GLint kFloatR16NV = 0x8884;
constexpr GLint kFloatR32NV = 0x8885;
constexpr GLint kFloatRGBA32NV = 0x888B;

// Codes whose formats depend on the card's 3D texture limit.
bool dependsOn3DLimit(int code) { return code == 2 || code == 3 || code == 6 || code == 7; }

int max3DTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &size);
  return size;
}

template <int Code> std::unique_ptr<Texture> make(int width, int height) {
  return std::make_unique<TextureOfCode<Code>>(width, height);
}

} // namespace

// Worked example: with a 3D limit of 2048, code 6 gives GL_RGBA32F_ARB with GL_LINEAR; with a
// limit of exactly 512 it gives kFloatRGBA32NV with GL_NEAREST. Code 11 and any other unlisted
// code return the value-initialized format, which callers test through known.
TextureFormat textureFormat(int code, int max3D) {
  // Cards with a 3D limit above 512 take the ARB float formats; older ones the NV ones.
  const bool arb = max3D > 512;
  const GLenum oneChannel = arb ? GL_LUMINANCE : GL_RED;
  const GLint oneFloat32 = arb ? GL_LUMINANCE32F_ARB : kFloatR32NV;
  const GLint fourFloat32 = arb ? GL_RGBA32F_ARB : kFloatRGBA32NV;
  const GLint float32Filter = arb ? GL_LINEAR : GL_NEAREST;
  switch (code) {
  case 1:
    return {true, GL_RED, kFloatR16NV, GL_LINEAR};
  case 2:
    return {true, oneChannel, oneFloat32, float32Filter};
  case 3:
    return {true, oneChannel, oneFloat32, GL_NEAREST};
  case 4:
    return {true, GL_RGBA, GL_RGBA16F_ARB, GL_LINEAR};
  case 5:
    return {true, GL_RGBA, GL_RGBA16F_ARB, GL_NEAREST};
  case 6:
    return {true, GL_RGBA, fourFloat32, float32Filter};
  case 7:
    return {true, GL_RGBA, fourFloat32, GL_NEAREST};
  case 8:
    return {true, GL_LUMINANCE, GL_LUMINANCE16, GL_LINEAR};
  case 9:
    return {true, GL_LUMINANCE, GL_LUMINANCE16, GL_NEAREST};
  case 10:
    return {true, GL_LUMINANCE, GL_LUMINANCE8, GL_LINEAR};
  case 12:
    return {true, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, GL_LINEAR};
  case 13:
    return {true, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, GL_LINEAR};
  case 14:
    return {true, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, GL_LINEAR};
  case 15:
    return {true, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_LINEAR};
  default:
    return {};
  }
}

Texture::Texture(int width, int height, int code)
    : handle(Handle::alloc()), width(width), height(height) {
  GLuint name = 0;
  glGenTextures(1, &name);
  Handle::setValue(handle, static_cast<int>(name));
  // Only codes 2, 3, 6 and 7 query the card's 3D limit; the others pass 0, which textureFormat
  // ignores for them. The GL name is stored in the handle before allocate() so that a failure
  // there can free both.
  const TextureFormat f = textureFormat(code, dependsOn3DLimit(code) ? max3DTextureSize() : 0);
  format = f.format;
  internalFormat = f.internalFormat;
  filter = f.filter;
  // A throwing constructor never runs the destructor, so this catch frees the GL name and the
  // handle before rethrowing.
  try {
    allocate();
  } catch (...) {
    deleteNameAndHandle();
    throw;
  }
}

Texture::~Texture() { deleteNameAndHandle(); }

void Texture::allocate() {
  glBindTexture(target, Handle::record(handle)->value);
  CHECK_GL();
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
  // The null pixel pointer only sizes the level-0 storage; the texels stay undefined until
  // something renders or uploads into them.
  glTexImage2D(target, 0, internalFormat, width, height, 0, format, GL_FLOAT, nullptr);
  CHECK_GL();
}

// A zero name is skipped rather than passed to glDeleteTextures. Only thrown texts are caught, so
// the function can keep its noexcept.
void Texture::deleteNameAndHandle() noexcept {
  // The handle was live since construction; only a caller that released or
  // replaced the table behind our back makes the lookup throw.
  try {
    const GLuint name = static_cast<GLuint>(Handle::record(handle)->value);
    if (name)
      glDeleteTextures(1, &name);
    Handle::release(handle);
  } catch (const char*) {
  }
}

std::unique_ptr<Texture> makeTexture(int code, int width, int height) {
  using Maker = std::unique_ptr<Texture> (*)(int, int);
  // The table is indexed by code, and its null entries at 0 and 11 match the codes textureFormat
  // does not know. A code of 16 or more, or below 0, gets nullptr without a lookup.
  static const Maker kMakers[] = {nullptr,  make<1>,  make<2>,  make<3>, make<4>,  make<5>,
                                  make<6>,  make<7>,  make<8>,  make<9>, make<10>, nullptr,
                                  make<12>, make<13>, make<14>, make<15>};
  if (code < 0 || code >= static_cast<int>(std::size(kMakers)) || !kMakers[code])
    return nullptr;
  return kMakers[code](width, height);
}

namespace {

gpuProgram* requireCopyProgram() {
  GpuContext* context = getGpuContext();
  // Throwing here, in the member initializers, stops the TextureSet before any texture exists.
  if (!context)
    throw "TextureSet needs a GpuContext";
  return context->copyProgram.get();
}

} // namespace

// A negative count becomes 0. For a known format, count 4 creates five textures: four slots plus
// extra. An unknown format leaves every slot and extra null.
TextureSet::TextureSet(int width, int height, int count, int format)
    : copyProgram(requireCopyProgram()), count(std::max(count, 0)), format(format), width(width),
      height(height) {
  resetGPGPUState();
  slots.resize(this->count);
  // Passing 0 as the limit is enough here, because known does not depend on the 3D limit.
  if (!textureFormat(format, 0).known)
    return;
  for (auto& slot : slots)
    slot = makeTexture(format, width, height);
  extra = makeTexture(format, width, height);
}
