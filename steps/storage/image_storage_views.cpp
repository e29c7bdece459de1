// ImageStorage volume views: the process-wide GL objects, the slab upload
// into the 3D texture and the slice, disc and projection views drawn in the
// 3D scene around the current point.
//
// The views sample a 3D texture holding only the slices a sphere of
// sliceRadius around the point can reach. O2Text maps a world offset from the
// point to slab texture coordinates; Matt (the caller's) carries the view's
// local plane to a world offset. The blend function (ONE_MINUS_SRC_ALPHA,
// SRC_ALPHA) makes "alpha" the weight kept of what is already drawn.
#include "image_storage.h"

#include "gpu_util.h"
#include "handle.h"
#include "texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const char* const kPlanarVertex = R"(uniform mat4 O2Text;
uniform mat4 Matt;
varying vec3 PixelCoord;
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  PixelCoord = (O2Text * (Matt * gl_Vertex)).xyz;
}
)";

// Each disc point carries the entry (+h) and exit (-h) of the chord of the
// sphere of radius fMipRadius that runs through it perpendicular to the disc.
const char* const kRayVertex = R"(uniform float fMipRadius;
uniform mat4 Matt;
uniform mat4 O2Text;
varying vec3 PixelCoord;
varying vec3 PixelCoordMax;
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  float h = sqrt(max(fMipRadius * fMipRadius - (gl_Vertex.x * gl_Vertex.x + gl_Vertex.y * gl_Vertex.y), 0.0));
  PixelCoord = (O2Text * (Matt * vec4(gl_Vertex.x, gl_Vertex.y, h, gl_Vertex.w))).xyz;
  PixelCoordMax = (O2Text * (Matt * vec4(gl_Vertex.x, gl_Vertex.y, -h, gl_Vertex.w))).xyz;
}
)";

#define VOLUME_FRAGMENT_UNIFORMS                                                                   \
  "uniform sampler3D image3d;\n"                                                                   \
  "uniform float scale;\n"                                                                         \
  "uniform float level;\n"                                                                         \
  "uniform float alpha;\n"                                                                         \
  "varying vec3 PixelCoord;\n"

const char* const kOneSampleFragment = VOLUME_FRAGMENT_UNIFORMS R"(void main() {
  float pixel = texture3D(image3d, PixelCoord).x;
  float val = (pixel - level) * scale + 0.5;
  gl_FragColor = vec4(val, val, val, alpha);
}
)";

// 255 samples from the entry point on; the exit point itself is not sampled.
const char* const kMaxFragment = VOLUME_FRAGMENT_UNIFORMS R"(varying vec3 PixelCoordMax;
void main() {
  vec3 D = (PixelCoordMax - PixelCoord) / 255.0;
  vec3 position = PixelCoord;
  float pixel = texture3D(image3d, position).x;
  for (int i = 1; i < 255; i++) {
    position += D;
    pixel = max(pixel, texture3D(image3d, position).x);
  }
  float val = (pixel - level) * scale + 0.5;
  gl_FragColor = vec4(val, val, val, alpha);
}
)";

const char* const kMinFragment = VOLUME_FRAGMENT_UNIFORMS R"(varying vec3 PixelCoordMax;
void main() {
  vec3 D = (PixelCoordMax - PixelCoord) / 255.0;
  float pixel = texture3D(image3d, PixelCoord).x;
  for (int i = 1; i < 255; i++)
    pixel = min(pixel, texture3D(image3d, PixelCoord + float(i) * D).x);
  float val = (pixel - level) * scale + 0.5;
  gl_FragColor = vec4(val, val, val, alpha);
}
)";

// Counts strict crossings of the level along the ray. Where there is none the
// alpha of 1 (plus a term that keeps "scale" in use) shows what was drawn before.
const char* const kIsoCountFragment = VOLUME_FRAGMENT_UNIFORMS R"(varying vec3 PixelCoordMax;
void main() {
  vec3 D = (PixelCoordMax - PixelCoord) / 255.0;
  float pixel = texture3D(image3d, PixelCoord).x;
  float summ = 0.0;
  for (int i = 1; i < 255; i++) {
    float npix = texture3D(image3d, PixelCoord + float(i) * D).x;
    if ((npix > level && pixel < level) || (npix < level && pixel > level))
      summ += 1.0;
    pixel = npix;
  }
  float grey = 0.1 * summ;
  gl_FragColor = vec4(grey, grey, grey, summ > 0.0 ? alpha : 1.0 + scale * 0.000001);
}
)";

#undef VOLUME_FRAGMENT_UNIFORMS

constexpr int kDiscStrips = 256;

// The disc of radius r in the plane z = 0: 256 horizontal strips, each a
// triangle strip of 257 vertex pairs; the outermost strips keep a small width.
void drawDisc(float r) {
  for (int i = 0; i < kDiscStrips; ++i) {
    const float y0 = float(i) / 128.0f - 1.0f, y1 = float(i + 1) / 128.0f - 1.0f;
    const float w = std::max(std::sqrt(1.001f - y0 * y0), std::sqrt(1.001f - y1 * y1));
    const float step = 2.0f * w / 256.0f;
    glBegin(GL_TRIANGLE_STRIP);
    float x = -w;
    for (int j = 0; j <= 256; ++j, x += step) {
      glVertex3f(r * x, r * y0, 0.0f);
      glVertex3f(r * x, r * y1, 0.0f);
    }
    glEnd();
  }
}

} // namespace

unsigned ImageStorage::volumeTexture = 0;
gpuProgram* ImageStorage::minipProgram = nullptr;
gpuProgram* ImageStorage::mipProgram = nullptr;
gpuProgram* ImageStorage::isoCountProgram = nullptr;
gpuProgram* ImageStorage::sliceProgram = nullptr;
gpuProgram* ImageStorage::currentVolumeProgram = nullptr;

bool ImageStorage::glContextCurrent() { return handles && getGpuContext(); }

gpuProgram* ImageStorage::compileProgram(const char* vertex, const char* fragment) {
  std::unique_ptr<gpuProgram> program = std::make_unique<gpuProgram>();
  program->setSources(vertex, fragment);
  program->Compile(program->vertexSource, program->fragmentSource);
  return program.release();
}

void ImageStorage::createSharedGpuObjects() {
  if (knnProgram)
    return;
  if (!volumeTexture) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_3D, 0);
    CHECK_GL();
    volumeTexture = name;
  }
  // A program that exists is kept, so that a retry after a failed compile
  // makes only the missing ones.
  if (!minipProgram)
    minipProgram = compileProgram(kRayVertex, kMinFragment);
  if (!mipProgram)
    mipProgram = compileProgram(kRayVertex, kMaxFragment);
  if (!isoCountProgram)
    isoCountProgram = compileProgram(kRayVertex, kIsoCountFragment);
  if (!sliceProgram)
    sliceProgram = compileProgram(kPlanarVertex, kOneSampleFragment);
  createSliceViewPrograms(); // makes knnProgram last: it marks the set complete
}

float ImageStorage::scaleUniform() const {
  return window != 0 ? 65535.0f / float(window) : 65535.0f;
}

float ImageStorage::levelUniform() const { return float(level) / 65535.0f + 0.5f; }

std::unique_ptr<TextureSet> ImageStorage::makeSliceTexture(int w, int h) {
  if (!glContextCurrent())
    return nullptr;
  return std::make_unique<TextureSet>(w, h, 1, 8);
}

void ImageStorage::uploadSlab() {
  if (!loaded() || !glContextCurrent())
    return;
  createSharedGpuObjects();
  GLint maxDepth = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxDepth);
  const SlabRange range = slabRange(std::max(1, int(maxDepth)));
  slabFirst = range.first;
  slabDepth = range.depth;

  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows of odd widths are not padded
  glEnable(GL_TEXTURE_3D);
  glBindTexture(GL_TEXTURE_3D, volumeTexture);
  gl::TexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE16, width, height, slabDepth, 0, GL_LUMINANCE,
                 GL_UNSIGNED_SHORT, nullptr);
  std::vector<uint16_t> fill; // pixel value 0 for the layers beyond the series
  for (int i = 0; i < slabDepth; ++i) {
    const int k = slabFirst + i;
    const uint16_t* source = nullptr;
    if (k >= 0 && k < imageCount()) {
      source = sliceData(k);
    } else {
      fill.resize(size_t(width) * size_t(height), 0x8000);
      source = fill.data();
    }
    gl::TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, i, width, height, 1, GL_LUMINANCE, GL_UNSIGNED_SHORT,
                      source);
  }
  glBindTexture(GL_TEXTURE_3D, 0);
  glDisable(GL_TEXTURE_3D);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  CHECK_GL();
  calcRoiStats();
}

void ImageStorage::drawVolume(const float matt[16], unsigned mode) {
  if (!loaded() || !glContextCurrent())
    return;
  createSharedGpuObjects();
  gpuProgram* const programs[5] = {sliceProgram, sliceProgram, mipProgram, minipProgram,
                                   isoCountProgram};
  gpuProgram* program = mode < 5 ? programs[mode] : currentVolumeProgram;
  if (!program)
    program = sliceProgram;
  currentVolumeProgram = program;
  program->bind();

  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
  glEnable(GL_TEXTURE_3D);
  gl::ActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_3D, volumeTexture);

  const volume::Mat4 o2Text = objectToTexture();
  program->setUniform1i("image3d", 1);
  program->setUniform1f("alpha", sliceBlend);
  program->setUniformMatrix4("O2Text", o2Text.data());
  program->setUniform1f("scale", scaleUniform());
  program->setUniform1f("level", levelUniform());
  program->setUniformMatrix4("Matt", matt);

  const float r = sliceRadius;
  if (mode == 0) {
    glBegin(GL_QUADS);
    glVertex3f(-r, -r, 0);
    glVertex3f(-r, r, 0);
    glVertex3f(r, r, 0);
    glVertex3f(r, -r, 0);
    glEnd();
  } else {
    if (mode >= 2 && mode <= 4)
      program->setUniform1f("fMipRadius", r);
    drawDisc(r);
  }

  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, 0);
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_BLEND);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHTING);
  program->unbind();
}
