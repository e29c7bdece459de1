// ImageStorage slice view: the current slice in a square at the right edge of
// the window, with window and level, optionally denoised on the processor (the
// wavelet) or in the fragment shader (KNN), and the markers of the slice.
//
// Both programs draw one quad over the view square and map each window pixel
// onto the image through gl_FragCoord: image pixel ((x - offset) * imageS,
// imageH - y * imageS), row 0 at the top, so the square shows height x height
// image pixels from column 0 whatever the image's aspect.
#include "image_storage.h"

#include "gpu_util.h"
#include "texture.h"
#include "wavelet_denoise.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const char* const kPassVertex = R"(void main() {
  gl_Position = gl_Vertex;
}
)";

#define SLICE_FRAGMENT_HEAD                                                                        \
  "#extension GL_ARB_texture_rectangle : enable\n"                                                 \
  "uniform sampler2DRect Image;\n"                                                                 \
  "uniform float scale;\n"                                                                         \
  "uniform float level;\n"                                                                         \
  "uniform float imageH;\n"                                                                        \
  "uniform float imageS;\n"                                                                        \
  "uniform float offset;\n"                                                                        \
  "vec2 imageCoord() {\n"                                                                          \
  "  return vec2((gl_FragCoord.x - offset) * imageS, imageH - gl_FragCoord.y * imageS);\n"         \
  "}\n"

const char* const kView2DFragment = SLICE_FRAGMENT_HEAD R"(void main() {
  float pixel = texture2DRect(Image, imageCoord()).r;
  float val = (pixel - level) * scale + 0.5;
  gl_FragColor = vec4(val, val, val, 1.0);
}
)";

// Weights fall with the grey difference (times Noise) and the distance. Where
// enough neighbours weigh in (a flat region) the filtered value wins with
// 1 - lerpC, elsewhere (an edge) the original keeps 1 - lerpC. With bImage 0
// the view shows the removed noise around mid-grey.
const char* const kKnnFragment = SLICE_FRAGMENT_HEAD R"(uniform int knn_window_radius;
uniform float INV_KNN_WINDOW_AREA;
uniform float KNN_WEIGHT_THRESHOLD;
uniform float KNN_LERP_THRESHOLD;
uniform float Noise;
uniform float lerpC;
uniform float bImage;
void main() {
  vec2 center = imageCoord();
  float clr00 = texture2DRect(Image, center).r;
  float clr = 0.0;
  float sumWeights = 0.0;
  float fCount = 0.0;
  for (int i = -knn_window_radius; i <= knn_window_radius; i++) {
    for (int j = -knn_window_radius; j <= knn_window_radius; j++) {
      float clrIJ = texture2DRect(Image, center + vec2(float(i), float(j))).r;
      float weightIJ = exp(-(abs(clr00 - clrIJ) * Noise + float(i * i + j * j) * INV_KNN_WINDOW_AREA));
      clr += clrIJ * weightIJ;
      sumWeights += weightIJ;
      if (weightIJ > KNN_WEIGHT_THRESHOLD)
        fCount += INV_KNN_WINDOW_AREA;
    }
  }
  clr = clr / sumWeights;
  float flag = step(KNN_LERP_THRESHOLD, fCount);
  float lerpQ = lerpC * flag + (1.0 - lerpC) * (1.0 - flag);
  float clrN = mix(clr, clr00, lerpQ);
  float pixel = bImage * clrN + (1.0 - bImage) * (clr00 - clrN + level);
  float val = (pixel - level) * scale + 0.5;
  gl_FragColor = vec4(val, val, val, 1.0);
}
)";

#undef SLICE_FRAGMENT_HEAD

// Larger KNN windows would stall the card ((2r + 1)^2 samples per fragment);
// the panel offers 1 to 5.
constexpr int kMaxKnnKernel = 8;
const float kKnnLerpC = 0.2f;

// The low 16 bits of trunc(v + 32768): out-of-range results wrap around as
// 16-bit samples do; a value that is not finite shows as pixel value 0.
uint16_t wrappedSample(float v) {
  const double t = std::trunc(double(v) + 32768.0);
  if (!std::isfinite(t))
    return 0x8000;
  return uint16_t(int64_t(std::fmod(t, 65536.0)) & 0xFFFF);
}

// Pops the projection pushed by drawSlice2D and switches the view's texturing
// off also when a GL error is thrown on the way, so that the stack never grows
// from frame to frame.
struct SliceViewStateGuard {
  ~SliceViewStateGuard() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
  }
};

} // namespace

gpuProgram* ImageStorage::view2DProgram = nullptr;
gpuProgram* ImageStorage::knnProgram = nullptr;

void ImageStorage::createSliceViewPrograms() {
  if (!view2DProgram)
    view2DProgram = compileProgram(kPassVertex, kView2DFragment);
  if (!knnProgram)
    knnProgram = compileProgram(kPassVertex, kKnnFragment);
}

const uint16_t* ImageStorage::sliceViewSamples() {
  if (!loaded() || slice < 0 || slice >= imageCount())
    return nullptr;
  const uint16_t* samples = sliceData(slice);
  if (!denoiseWLT || wltLevels <= 0)
    return samples;
  const size_t pixels = size_t(width) * size_t(height);
  if (denoisedSlice.size() != pixels) {
    for (std::vector<float>& plane : wltBuffers)
      plane.assign(pixels, 0.0f);
    denoisedSlice.assign(pixels, 0);
  }
  float* planes[3] = {wltBuffers[0].data(), wltBuffers[1].data(), wltBuffers[2].data()};
  for (size_t i = 0; i < pixels; ++i)
    planes[0][i] = float(samples[i]) - 32768.0f;
  waveletDenoise(planes, width, height, wltNoise, wltLow, wltLevels);
  for (size_t i = 0; i < pixels; ++i)
    denoisedSlice[i] = wrappedSample(planes[0][i]);
  return denoisedSlice.data();
}

void ImageStorage::drawSlice2D(const std::vector<gui::vec3>& markers) {
  if (viewHeight <= 0 || viewWidth <= 0 || !viewImage || !loaded() || !sliceTexture ||
      !glContextCurrent())
    return;
  const uint16_t* samples = sliceViewSamples();
  if (!samples)
    return;
  createSharedGpuObjects();
  const Texture* texture = sliceTexture->slots[0].get();

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  const SliceViewStateGuard restore;

  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows of odd widths are not padded
  getGpuContext()->bindTexture(texture);
  glTexSubImage2D(texture->target, 0, 0, 0, texture->width, texture->height, texture->format,
                  GL_UNSIGNED_SHORT, samples);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

  // Image pixel units: the square shows columns 0 to height, rows 0 (top) to height.
  glViewport(viewWidth - viewHeight, 0, viewHeight, viewHeight);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glLoadIdentity();
  glOrtho(0, height, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  gpuProgram* program = denoiseKNN ? knnProgram : view2DProgram;
  program->bind();
  if (denoiseKNN) {
    const int kernel = std::clamp(knnKernel, 0, kMaxKnnKernel);
    const float side = float(2 * kernel + 1);
    program->setUniform1f("bImage", showNoise ? 0.0f : 1.0f);
    program->setUniform1f("KNN_WEIGHT_THRESHOLD", knnWeightThreshold);
    program->setUniform1f("KNN_LERP_THRESHOLD", knnLerpThreshold);
    program->setUniform1f("lerpC", kKnnLerpC);
    program->setUniform1i("knn_window_radius", kernel);
    program->setUniform1f("INV_KNN_WINDOW_AREA", 1.0f / (side * side));
    // A noise level of 0 means no grey difference is noise: no smoothing.
    program->setUniform1f("Noise", knnNoise > 0 ? 1.0f / knnNoise : FLT_MAX);
  }
  program->setUniform1f("scale", scaleUniform());
  program->setUniform1f("level", levelUniform());
  program->setUniform1f("imageS", float(height) / float(viewHeight));
  program->setUniform1f("imageH", float(height));
  program->setUniform1f("offset", float(viewWidth - viewHeight));
  getGpuContext()->bindTexture(texture);
  program->setUniform1i("Image", 0);
  getGpuContext()->drawQuad();
  program->unbind();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);

  drawSliceMarkers(markers);
}

void ImageStorage::drawSliceMarkers(const std::vector<gui::vec3>& markers) const {
  const volume::Mat4 inv = volume::inverse(pixelToWorld);
  // The shapes are sized in half view sides; only x and y are scaled to image
  // pixels, so that their depth stays well inside the view's depth range of
  // +-1 at any image size.
  const float viewUnit = float(height) / 2; // image pixels per half view side
  // The region-of-interest disc: sliceRadius in pixels.
  const float ringRadius = (volume::transformPoint(inv, 2 * sliceRadius, 0, 0)[0] -
                            volume::transformPoint(inv, 0, 0, 0)[0]) /
                           2 / viewUnit;

  // Plain colours whatever lighting and depth state the caller left.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  for (const gui::vec3& p : markers) {
    const volume::Vec3 index = volume::transformPoint(inv, p.x, p.y, p.z);
    const int c = volume::truncClamped(index[0], 0, width - 1);
    const int r = volume::truncClamped(index[1], 0, height - 1);
    const int s = volume::truncClamped(index[2], 0, imageCount() - 1);
    if (s != slice)
      continue;
    glPushMatrix();
    glTranslatef(float(c), float(r), 0);
    glScalef(viewUnit, viewUnit, 1);
    if (c == pixelX && r == pixelY) {
      glColor3ub(255, 0, 0);
      glutSolidTorus(0.001, ringRadius, 10, 200);
    } else {
      glColor3ub(0, 255, 0);
      glutWireCube(0.06);
    }
    glPopMatrix();
  }
  glPopAttrib();
}
