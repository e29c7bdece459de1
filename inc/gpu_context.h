// GpuContext: the program's one window and its GL context.
//
// The constructor opens the window ("glutFrame", 10 x 10 at the top-left),
// traces the GL version and extension strings, refuses a context without
// "GL_ATI_texture_float" (or without the entry points the program calls) by
// throwing "error init OGL" (or the entry point's text), puts the GL into the
// known state of resetGPGPUState() and compiles the copy program. A refused
// context leaves its window open; the start-up ends the program anyway.
//
// The context is created once per process and registered in the Handle table
// under key 0, where every GPU object finds it.
#pragma once

#include "gpu_program.h"

#include <memory>

class Texture;

class GpuContext {
public:
  GpuContext();
  // Releases the copy program and destroys the window; the context must be current.
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // One triangle strip over (-1,-1)..(1,1); with identity matrices it covers
  // the viewport (fragment shaders read gl_FragCoord).
  void drawQuad();
  // Makes texture unit 0 active and binds t's GL name to t's target.
  void bindTexture(const Texture* t);

  int window = 0; // the GLUT window identifier
  // Draws "Image" (a rectangle sampler) at window coordinates times "Scale".
  std::unique_ptr<gpuProgram> copyProgram;
};

// Creates the context and registers it under Handle key 0; throws the
// constructor's text (nothing registered then).
GpuContext* createGpuContext();
// The registered context, or null before createGpuContext.
GpuContext* getGpuContext();
// Takes the context out of key 0 and destroys it (no-op when there is none).
void destroyGpuContext();

// Puts the GL into the known state for image processing: no blending, depth,
// lighting, dithering, fog, logic op, stencil or multisampling; neutral pixel
// transfer; GL_REPLACE texturing with rectangle textures on; unpack alignment
// 1; projection ortho(0,1,0,1,-1,1) and an identity modelview, current.
void resetGPGPUState();
