// OpenGL drawing of the widgets: GL objects, shapes, text and the paint
// operations.
#include "gl_ui_painter.h"

#include "gl_entry_points.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace gui {

namespace {

// Lists reserved for the font: a glyph for each code below 128, and empty
// lists above, so a byte >= 128 in a text draws nothing instead of calling
// some other list that happens to follow the font.
constexpr GLsizei fontListCount = 256;
// Init compiles glyphs only for codes 0 to 127; the lists from fontBase + 128 up to fontBase + 255
// are reserved but never filled.
constexpr int glyphCount = 128;
// Pixels between the rows of drawTextLines: with three lines, the first sits at y + 4 + 32, the
// second at y + 20 and the last at y + 4.
constexpr int lineStep = 16;

// Shared by both programs. It keeps the fixed pipeline's matrices and hands texture unit 0's
// coordinates to the fragment shaders, which read them as distances rather than texture positions.
const char* const vertexShaderSource = R"(#version 120
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// (s, t) is the distance into a corner, or across a stroke; r bends the
// shape into a ring of radius |r| above t = 0. Fill up to zones.y, border
// over the next pixel, fade out beyond zones.x.
const char* const widgetFragmentSource = R"(#version 120
uniform vec4 fillColor = vec4(1.0, 0.0, 0.0, 1.0);
uniform vec4 borderColor = vec4(1.0, 1.0, 1.0, 1.0);
uniform vec2 zones;
void main() {
  vec3 c = gl_TexCoord[0].stp;
  float offset = (c.t > 0.0 ? 1.0 : 0.0) * abs(c.p);
  vec2 uv = vec2(c.s + sign(c.p) * offset, c.t);
  float l = abs(length(uv) - offset);
  float a = clamp(l - zones.x, 0.0, 2.0);
  float b = clamp(l - zones.y, 0.0, 2.0);
  float w = exp2(-2.0 * b * b);
  vec4 colour = fillColor * w + borderColor * (1.0 - w);
  colour.a *= exp2(-2.0 * a * a);
  gl_FragColor = colour;
}
)";

// GLSL 1.20 offers texture2DLod to fragment shaders only through the extension.
const char* const textureViewFragmentSource = R"(#version 120
#extension GL_ARB_shader_texture_lod : enable
uniform float mipLevel = 0.0;
uniform vec4 texelScale = vec4(1.0, 1.0, 1.0, 1.0);
uniform vec4 texelOffset = vec4(0.0, 0.0, 0.0, 0.0);
uniform ivec4 texelSwizzling = ivec4(0, 1, 2, 3);
uniform sampler2D samp;
void main() {
  vec2 uv = gl_TexCoord[0].st;
  vec4 texel = mipLevel > 0.0 ? texture2DLod(samp, uv, mipLevel) : texture2D(samp, uv);
  texel = texel * texelScale + texelOffset;
  gl_FragColor = vec4(texel[texelSwizzling.x], texel[texelSwizzling.y], texel[texelSwizzling.z],
                      texel[texelSwizzling.w]);
}
)";

// Character widths for SizingPainter, taken from the same GLUT bitmap font that the display lists
// draw, so layout matches what appears.
int helvetica12Width(int c) { return glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, c); }

// Turns 0 to 255 channel values into GL's 0 to 1 floats, for example 89 to about 0.349, with alpha
// given directly.
void setColour(float (&entry)[4], int r, int g, int b, float alpha) {
  entry[0] = r / 255.0f;
  entry[1] = g / 255.0f;
  entry[2] = b / 255.0f;
  entry[3] = alpha;
}

// A linked program of the two shaders, or 0 after printing the link log.
GLuint linkProgram(GLuint vertexShader, GLuint fragmentShader) {
  // A log length above 1 means real text, because the length counts the closing NUL. The log is
  // printed even after a successful link, so warnings show too. A failed program is deleted here;
  // the shaders stay the caller's to delete.
  const GLuint program = gl::CreateProgram();
  gl::AttachShader(program, vertexShader);
  gl::AttachShader(program, fragmentShader);
  gl::LinkProgram(program);
  GLint logLength = 0;
  gl::GetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 1) {
    std::vector<char> log(logLength);
    gl::GetProgramInfoLog(program, logLength, nullptr, log.data());
    std::fputs(log.data(), stdout);
  }
  GLint linked = 0;
  gl::GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    gl::DeleteProgram(program);
    return 0;
  }
  return program;
}

// compileShader already prints the driver's log; this adds the caller's own line and passes the 0
// on.
GLuint compileOrReport(GLenum type, const char* source, const char* failure) {
  const GLuint shader = GLUIPainter::compileShader(type, source);
  if (!shader)
    std::fputs(failure, stderr);
  return shader;
}

// Moves inner into outer's frame but keeps inner's size: inner {3, 4, 10, 5} in outer {100, 200,
// ...} gives {103, 204, 10, 5}.
Rect offsetBy(const Rect& inner, const Rect& outer) {
  return {outer.x + inner.x, outer.y + inner.y, inner.w, inner.h};
}

} // namespace

// Slots 0 to 3 are the translucent box fills that paintButton picks by isHover + 2 * isDown: idle,
// hover, down, and down while hovered. Alphas below 1 let the scene show through under the
// blending set up by the setup list.
GLUIPainter::GLUIPainter() : SizingPainter(helvetica12Width) {
  setColour(palette[0], 89, 89, 89, 0.7f);
  setColour(palette[1], 166, 166, 166, 0.8f);
  setColour(palette[2], 212, 228, 60, 0.5f);
  setColour(palette[3], 227, 237, 127, 0.5f);
  setColour(palette[8], 99, 37, 35, 1.0f);
  setColour(palette[9], 149, 55, 53, 1.0f);
  setColour(palette[10], 212, 228, 60, 1.0f);
  setColour(palette[11], 227, 237, 127, 1.0f);
  setColour(palette[16], 255, 255, 255, 1.0f);
  setColour(palette[20], 255, 255, 255, 1.0f);
  setColour(palette[25], 79, 129, 189, 1.0f);
  setColour(palette[26], 128, 100, 162, 1.0f);
  setColour(palette[27], 128, 100, 162, 1.0f);
}

// Frees only the names that init and buildPrograms made, since each is nonzero only once created.
GLUIPainter::~GLUIPainter() {
  if (fontBase)
    glDeleteLists(fontBase, fontListCount);
  for (GLuint list : {setupList, restoreList, overlayList})
    if (list)
      glDeleteLists(list, 1);
  for (GLuint program : {widgetProgram, textureViewProgram})
    if (program)
      gl::DeleteProgram(program);
}

// Returns 0 when the shader cannot be created or fails to compile, deleting a failed one. The
// zeroed 256-byte buffer keeps the printed log NUL-terminated even when the driver's log is
// longer.
GLuint GLUIPainter::compileShader(GLenum type, const char* source) {
  const GLuint shader = gl::CreateShader(type);
  if (!shader)
    return 0;
  gl::ShaderSource(shader, 1, &source, nullptr);
  gl::CompileShader(shader);
  GLint compiled = 0;
  gl::GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled)
    return shader;
  char log[256] = {};
  gl::GetShaderInfoLog(shader, sizeof log, nullptr, log);
  std::fprintf(stderr, "Compile failed:\n%s\n", log);
  gl::DeleteShader(shader);
  return 0;
}

// programsTried is set first, so a failed build is not tried again on each init. When a program
// stays 0, useShape falls back to glColor and paintImageView to plain fixed-pipeline texturing.
void GLUIPainter::buildPrograms() {
  programsTried = true;
  const GLuint vertex =
      compileOrReport(GL_VERTEX_SHADER, vertexShaderSource, "Vertex shader compile failed\n");
  const GLuint widgetFragment =
      compileOrReport(GL_FRAGMENT_SHADER, widgetFragmentSource, "Fragment shader compile failed\n");
  if (vertex && widgetFragment) {
    widgetProgram = linkProgram(vertex, widgetFragment);
    if (widgetProgram) {
      fillColorLocation = gl::GetUniformLocation(widgetProgram, "fillColor");
      borderColorLocation = gl::GetUniformLocation(widgetProgram, "borderColor");
      zonesLocation = gl::GetUniformLocation(widgetProgram, "zones");
    }
  }
  // The texture fragment shader is tried only after the widget program linked, which means vertex
  // is valid for the link below.
  const GLuint textureFragment =
      widgetProgram ? compileOrReport(GL_FRAGMENT_SHADER, textureViewFragmentSource,
                                      "Fragment shader compile failed\n")
                    : 0;
  if (textureFragment) {
    textureViewProgram = linkProgram(vertex, textureFragment);
    if (textureViewProgram) {
      mipLevelLocation = gl::GetUniformLocation(textureViewProgram, "mipLevel");
      texelScaleLocation = gl::GetUniformLocation(textureViewProgram, "texelScale");
      texelOffsetLocation = gl::GetUniformLocation(textureViewProgram, "texelOffset");
      texelSwizzlingLocation = gl::GetUniformLocation(textureViewProgram, "texelSwizzling");
    }
  }
  // Attached shaders live on with their programs; the names are not needed.
  for (GLuint shader : {vertex, widgetFragment, textureFragment})
    if (shader)
      gl::DeleteShader(shader);
}

// Each GL object is made once, the first time init runs, and reused afterwards; begin calls this
// before every frame.
void GLUIPainter::init() {
  if (!programsTried)
    buildPrograms();
  if (!setupList) {
    setupList = glGenLists(1);
    glNewList(setupList, GL_COMPILE);
    // Pushed here and popped first in restoreList, so the blend, depth, stencil and enable state
    // the scene had comes back at end().
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_STENCIL_TEST);
    // With both write masks off, the widgets leave the scene's stencil and depth buffers
    // untouched; the pushed bits restore the masks.
    glStencilMask(0);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // Alpha blending makes the palette's alphas and the shader's faded edges show the scene
    // underneath.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(1, 1, 1, 1);
    // What the scene may leave on would tint or drop the widgets: a bound
    // rectangle texture would colour the text, culling would drop strips.
    for (GLenum cap : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE_ARB,
                       GL_LIGHTING, GL_CULL_FACE, GL_ALPHA_TEST, GL_FOG, GL_SCISSOR_TEST})
      glDisable(cap);
    // The modelview matrix is saved and reset inside the list; the last pop in restoreList undoes
    // this.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEndList();
  }
  if (!restoreList) {
    restoreList = glGenLists(1);
    glNewList(restoreList, GL_COMPILE);
    // The pops run in reverse order of the pushes: attributes, then the projection pushed in
    // begin, then the modelview pushed in setupList, leaving MODELVIEW current.
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEndList();
  }
  if (!fontBase) {
    // 256 consecutive names, so glListBase plus any byte value lands inside the font.
    // glutBitmapCharacter also moves the raster position, so calling a run of lists draws a whole
    // string.
    fontBase = glGenLists(fontListCount);
    for (int c = 0; c < glyphCount; ++c) {
      glNewList(fontBase + c, GL_COMPILE);
      glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, c);
      glEndList();
    }
  }
}

// Must be paired with end(), whose restoreList pops the projection pushed here. window.w and
// window.h serve as the right and top edges, with y growing upward: {0, 0, 800, 600} maps x from 0
// to 800 and y from 0 to 600.
void GLUIPainter::begin(const Rect& window) {
  init();
  gl::UseProgram(0); // the scene's program would otherwise colour the text
  glCallList(setupList);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A window 0 pixels wide or high shows nothing, but an empty range would
  // leave GL_INVALID_VALUE behind for the next error check: it gets one pixel.
  const int right = window.w != window.x ? window.w : window.x + 1;
  // For example, window {0, 0, 800, 0} gives top = 1.
  const int top = window.h != window.y ? window.h : window.y + 1;
  gluOrtho2D(window.x, right, window.y, top);
}

// The combo menu recorded during painting is played last, so it covers every widget; it is deleted
// after one frame. restoreList then undoes begin.
void GLUIPainter::end() {
  if (overlayList) {
    glCallList(overlayList);
    glDeleteLists(overlayList, 1);
    overlayList = 0;
  }
  glCallList(restoreList);
}

// ---- shapes ----

void GLUIPainter::useShape(int fill, int border, float outer, float inner) {
  if (!widgetProgram) { // no program: plain fills in the fixed pipeline
    glColor4fv(palette[fill]);
    return;
  }
  // The outer value goes to zones.x, where alpha starts to fade, and the inner value to zones.y,
  // where fill turns to border.
  gl::UseProgram(widgetProgram);
  gl::Uniform4fv(fillColorLocation, 1, palette[fill]);
  gl::Uniform4fv(borderColorLocation, 1, palette[border]);
  gl::Uniform2f(zonesLocation, outer, inner);
}

// Matches useShape: without a program nothing was bound, and the glColor it set simply stays.
void GLUIPainter::endShape() {
  if (widgetProgram)
    gl::UseProgram(0);
}

// Every vertex gets texture coordinate (0, 0) and the zones are 0, so the shader sees l = 0
// everywhere: a = b = 0 and w = 1, giving the pure fill colour at full alpha. The strip's vertex
// order is bottom-left, bottom-right, top-left, top-right.
void GLUIPainter::drawFlatRect(const Rect& rect, int fill) {
  useShape(fill, PaletteBorder, 0, 0);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex2i(rect.x, rect.y);
  glVertex2i(rect.x + rect.w, rect.y);
  glVertex2i(rect.x, rect.y + rect.h);
  glVertex2i(rect.x + rect.w, rect.y + rect.h);
  glEnd();
  endShape();
}

namespace {

// The 4 x 4 grid of a rounded shape: outer and inner columns and rows, with
// the distance into the corner as texture coordinate (0 on the inner lines).
struct CornerGrid {
  // xs and ys hold the outer edge, the two inner lines and the other outer edge. For rect {10, 20,
  // 100, 40} with cx = cy = 8, xs is 10, 18, 102, 110 and ys is 20, 28, 52, 60; ss and ts run cx,
  // 0, 0, cx.
  int xs[4], ys[4];
  float ss[4], ts[4];
  CornerGrid(const Rect& r, int cx, int cy)
      : xs{r.x, r.x + cx, r.x + r.w - cx, r.x + r.w}, ys{r.y, r.y + cy, r.y + r.h - cy, r.y + r.h},
        ss{float(cx), 0, 0, float(cx)}, ts{float(cy), 0, 0, float(cy)} {}

  // One strip between two columns through rows first..last.
  void strip(int left, int right, int first, int last) const {
    // In a corner cell both coordinates are nonzero, so the shader's length is the radial distance
    // from the inner corner. In an edge band one coordinate is 0, which leaves the distance
    // straight across.
    glBegin(GL_TRIANGLE_STRIP);
    for (int row = first; row <= last; ++row) {
      glTexCoord2f(ss[left], ts[row]);
      glVertex2i(xs[left], ys[row]);
      glTexCoord2f(ss[right], ts[row]);
      glVertex2i(xs[right], ys[row]);
    }
    glEnd();
  }
};

} // namespace

// Both zones come from cx alone. With cx = 8, fill runs out to distance 6, the border covers the
// next pixel, and beyond 7 the alpha fades, which rounds the corners. The strips draw the left
// column, the right column and then the middle.
void GLUIPainter::drawRoundedRect(const Rect& rect, int cx, int cy, int fill, int border) {
  if (cx == 0 && cy == 0) {
    drawFlatRect(rect, fill);
    return;
  }
  useShape(fill, border, cx - 1.0f, cx - 2.0f);
  const CornerGrid grid(rect, cx, cy);
  grid.strip(0, 1, 0, 3);
  grid.strip(2, 3, 0, 3);
  grid.strip(1, 2, 0, 3);
  endShape();
}

// The middle column is drawn only in its bottom and top bands, and the fill is PaletteTransparent,
// so only the border ring shows.
void GLUIPainter::drawRoundedFrame(const Rect& rect, int corner, int border) {
  if (corner == 0) {
    drawFlatRect(rect, PaletteTransparent);
    return;
  }
  useShape(PaletteTransparent, border, corner - 1.0f, corner - 2.0f);
  const CornerGrid grid(rect, corner, corner);
  grid.strip(0, 1, 0, 3);
  grid.strip(2, 3, 0, 3);
  grid.strip(1, 2, 0, 1); // bottom band
  grid.strip(1, 2, 2, 3); // top band; the inside stays open
  endShape();
}

// Sets no program or colour; callers wrap it in useShape and endShape. A zero length returns
// early, before the division.
void GLUIPainter::drawStroke(float x0, float y0, float x1, float y1, float s) {
  // A bar of half-width s from (x0, y0) to (x1, y1) with a round cap beyond
  // each end: the coordinate is (distance beyond the end, distance across).
  const float length = std::hypot(x1 - x0, y1 - y0);
  if (length == 0)
    return;
  // The unit direction scaled by s: from (0, 0) to (10, 0) with s = 3 gives dx = 3 and dy = 0.
  // (-dy, dx) is the perpendicular, so the vertices sit at y = +3 and -3 on stations x = -3, 0, 10
  // and 13.
  const float dx = (x1 - x0) / length * s, dy = (y1 - y0) / length * s;
  const float stations[4][3] = {
      {x0 - dx, y0 - dy, s}, {x0, y0, 0}, {x1, y1, 0}, {x1 + dx, y1 + dy, s}};
  glBegin(GL_TRIANGLE_STRIP);
  for (const auto& p : stations) {
    glTexCoord2f(p[2], s);
    glVertex2f(p[0] - dy, p[1] + dx);
    glTexCoord2f(p[2], -s);
    glVertex2f(p[0] + dy, p[1] - dx);
  }
  glEnd();
}

void GLUIPainter::drawDownChevron(const Rect& rect, int s, int fill, int border) {
  // 0.70710677 is 1/√2, so each upper end sits 2k, about 1.41 s, in from its side: with s = 3,
  // that is 4.24 pixels. The tip is at 10% of the height and the ends at 60%, and because y grows
  // upward the tip is the low point.
  const float k = 0.70710677f * s;
  const float tipX = rect.x + rect.w * 0.5f, tipY = rect.y + 0.1f * rect.h;
  const float topY = rect.y + 0.6f * rect.h;
  useShape(fill, border, s - 1.0f, s - 2.0f);
  drawStroke(rect.x + 2 * k, topY, tipX, tipY, s);
  drawStroke(rect.x + rect.w - 2 * k, topY, tipX, tipY, s);
  endShape();
}

// A bar from 10% to 90% of the width at mid-height, with half-width s.
void GLUIPainter::drawMinusSign(const Rect& rect, int s, int fill, int border) {
  const float y = rect.y + 0.5f * rect.h;
  useShape(fill, border, s - 1.0f, s - 2.0f);
  drawStroke(rect.x + 0.1f * rect.w, y, rect.x + 0.9f * rect.w, y, s);
  endShape();
}

// useShape is called again because drawMinusSign ended its shape, so the vertical bar gets the
// same program and colours.
void GLUIPainter::drawPlusSign(const Rect& rect, int s, int fill, int border) {
  drawMinusSign(rect, s, fill, border);
  const float x = rect.x + 0.5f * rect.w;
  useShape(fill, border, s - 1.0f, s - 2.0f);
  drawStroke(x, rect.y + 0.1f * rect.h, x, rect.y + 0.9f * rect.h, s);
  endShape();
}

// ---- text ----

void GLUIPainter::drawTextLines(int x, int y, const char* text, int lineCount) {
  // Line k (0 the first) is drawn lineCount - 1 - k lines above the bottom;
  // texts of one line stop at their first line break.
  glListBase(fontBase);
  // A lineCount below 1 counts as one line.
  const int lines = lineCount < 1 ? 1 : lineCount;
  const char* line = text;
  for (int k = 0; k < lines; ++k) {
    // When the text has fewer breaks than lineCount, drawing stops early and the lowest rows stay
    // empty. For example, lineCount 3 with "a\nb" puts a two rows up, b one row up, and nothing on
    // the bottom row.
    const char* lineEnd = std::strchr(line, '\n');
    const size_t length = lineEnd ? size_t(lineEnd - line) : std::strlen(line);
    // The text starts one pixel in from the rect's left edge and four pixels up from its bottom
    // edge, plus whole lines.
    glRasterPos2i(x + 1, y + 4 + (lines - 1 - k) * lineStep);
    // Each byte plus fontBase picks a list; bytes of 128 and above reach the empty lists and draw
    // nothing.
    glCallLists(static_cast<GLsizei>(length), GL_UNSIGNED_BYTE, line);
    if (!lineEnd)
      break;
    line = lineEnd + 1;
  }
}

void GLUIPainter::drawText(const Rect& rect, const char* text, int lineCount, int caret) {
  // The colour must be set before drawTextLines, because GL latches the raster colour when
  // glRasterPos is called.
  glColor4fv(palette[PaletteText]);
  drawTextLines(rect.x, rect.y, text, lineCount);
  // A caret of -1 means none. Otherwise a 2-pixel bar, the full height of rect, is drawn
  // prefixWidth(text, caret) pixels from its left.
  if (caret != -1)
    drawFlatRect({rect.x + prefixWidth(text, caret), rect.y, 2, rect.h}, PaletteBorder);
}

void GLUIPainter::drawBox(const Rect& rect, const Rect& textRect, int fill) {
  // textRect.x and textRect.y serve as the horizontal and vertical corner radii.
  drawRoundedRect(rect, textRect.x, textRect.y, fill, PaletteBorder);
}

void GLUIPainter::drawTextIn(const Rect& rect, const Rect& textRect, const char* text) {
  // Single-line text with no caret, placed by textRect inside rect.
  drawText(offsetBy(textRect, rect), text, 1, -1);
}

// ---- widgets ----

void GLUIPainter::paintFrame(const Rect& rect, int margin, int style) {
  (void)style;
  // Grows rect by margin on every side and uses margin as the corner radius, so the ring lies in
  // the margin: rect {10, 10, 50, 20} with margin 4 becomes {6, 6, 58, 28}.
  drawRoundedFrame({rect.x - margin, rect.y - margin, rect.w + 2 * margin, rect.h + 2 * margin},
                   margin, PaletteBorder);
}

void GLUIPainter::paintLabel(const Rect& rect, const char* text, const Rect& textRect,
                             const int& lineCount, bool isHover, int style) {
  (void)isHover;
  // A style of 0 or below draws the text with no box behind it.
  if (style > 0)
    drawBox(rect, textRect, PaletteFill);
  drawText(offsetBy(textRect, rect), text, lineCount, -1);
}

void GLUIPainter::paintButton(const Rect& rect, const char* text, const Rect& textRect, bool isDown,
                              bool isHover, bool isFocus, int style) {
  (void)isFocus;
  (void)style;
  // The fill index ranges from 0 to 3 (hover adds 1, down adds 2), matching the translucent slots
  // set in the constructor.
  drawBox(rect, textRect, isHover + 2 * isDown);
  drawTextIn(rect, textRect, text);
}

void GLUIPainter::paintCheckBox(const Rect& rect, const char* text, const Rect& textRect,
                                const Rect& checkRect, bool isChecked, bool isHover, bool isFocus,
                                int style) {
  (void)isFocus;
  // The optional background box uses textRect.y as both radii.
  if (style != 0)
    drawRoundedRect(rect, textRect.y, textRect.y, isHover, PaletteBorder);
  // The corner radius is a sixth of the box, so a 12-pixel box gets radius 2.
  drawRoundedRect(offsetBy(checkRect, rect), checkRect.w / 6, checkRect.h / 6,
                  PaletteMarkOff + isHover + 2 * isChecked, PaletteBorder);
  drawTextIn(rect, textRect, text);
}

void GLUIPainter::paintRadio(const Rect& rect, const char* text, const Rect& textRect,
                             const Rect& radioRect, bool isOn, bool isHover, bool isFocus,
                             int style) {
  (void)isFocus;
  if (style != 0)
    drawRoundedRect(rect, textRect.y, textRect.y, isHover, PaletteBorder);
  // Half the size as radius makes the mark round.
  drawRoundedRect(offsetBy(radioRect, rect), radioRect.w / 2, radioRect.h / 2,
                  PaletteMarkOff + isHover + 2 * isOn, PaletteBorder);
  drawTextIn(rect, textRect, text);
}

void GLUIPainter::paintSlider(const Rect& rect, const Rect& sliderRect, float value,
                              const Rect& cursorRect, bool isHover, int style) {
  (void)value; // the thumb rect carries the position
  (void)style;
  // The track is the middle third of sliderRect's height, spanning rect's width minus sliderRect.x
  // on each side. c is half the track's height, so its ends are round: h = 18 gives h3 = 6 and c =
  // 3.
  const int h3 = sliderRect.h / 3;
  const int c = h3 / 2;
  drawRoundedRect(
      {rect.x + sliderRect.x, rect.y + sliderRect.y + h3, rect.w - 2 * sliderRect.x, h3}, c, c,
      isHover, PaletteBorder);
  // The thumb's fill, isHover + 2, always picks slot 2 or 3.
  drawRoundedRect(
      {rect.x + sliderRect.x + cursorRect.x, rect.y + cursorRect.y, cursorRect.w, cursorRect.h},
      cursorRect.w / 2, cursorRect.h / 2, isHover + 2, PaletteBorder);
}

void GLUIPainter::paintListRow(const Rect& rect, const char* text, const Rect& textRect,
                               bool isSelected, bool isHover, int style) {
  (void)isSelected;
  (void)isHover;
  (void)style;
  drawTextIn(rect, textRect, text);
}

void GLUIPainter::paintList(const Rect& rect, int count, const char* const texts[],
                            const Rect& itemRect, const Rect& textRect, int selected, int hovered,
                            int style) {
  (void)style;
  drawBox(rect, itemRect, PaletteFill);
  for (int i = 0; i < count; ++i) {
    // Rows go down from the top because y grows upward. With rect.y = 0, h = 100, itemRect.y = 5
    // and itemRect.h = 20, row 0 starts at 75 and row 1 at 55.
    const Rect row = {rect.x + itemRect.x, rect.y + rect.h - itemRect.y - (i + 1) * itemRect.h,
                      itemRect.w, itemRect.h};
    // When a row is both selected and hovered, the selected fill wins.
    if (i == selected || i == hovered)
      drawBox(row, textRect, i == selected ? PalettePressedFill : PaletteFill);
    drawTextIn(row, textRect, texts[i]);
  }
}

void GLUIPainter::paintCombo(const Rect& rect, int count, const char* const texts[],
                             const Rect& textRect, const Rect& markRect, int selected, bool isHover,
                             bool isFocus, int style) {
  (void)style;
  drawBox(rect, textRect, isHover);
  // The text is drawn only when selected is a valid index, so -1 shows an empty box.
  if (0 <= selected && selected < count)
    drawTextIn(rect, textRect, texts[selected]);
  // The stroke's half-width is 15% of the mark's height, so 20 pixels give s = 3. The fill is 1
  // when not hovered and 0 when hovered, plus 4 with focus.
  drawDownChevron(offsetBy(markRect, rect), static_cast<int>(markRect.h * 0.15),
                  (1 - isHover) + 4 * isFocus, PaletteBorder);
}

void GLUIPainter::paintComboMenu(const Rect& rect, int count, const char* const texts[],
                                 const Rect& itemRect, const Rect& textRect, int selected,
                                 int hovered, bool isHover, bool isFocus, int style) {
  (void)isHover;
  (void)isFocus;
  // Nothing is drawn now: paintList is recorded and end() plays it after all the widgets. A second
  // call in the same frame replaces the first menu.
  if (overlayList)
    glDeleteLists(overlayList, 1);
  overlayList = glGenLists(1);
  glNewList(overlayList, GL_COMPILE);
  paintList(rect, count, texts, itemRect, textRect, selected, hovered, style);
  glEndList();
}

void GLUIPainter::paintTextField(const Rect& rect, const char* text, const Rect& textRect,
                                 int caret, bool isSelected, bool isHover, int style) {
  (void)isHover;
  (void)style;
  // The fill index is PaletteHoverFill, plus 2 when the field is selected.
  drawBox(rect, textRect, PaletteHoverFill + 2 * isSelected);
  drawText(offsetBy(textRect, rect), text, 1, caret);
}

void GLUIPainter::paintFoldPanel(const Rect& rect, const char* text, const Rect& textRect,
                                 const Rect& markRect, bool isUnfold, bool isHover, bool isFocus,
                                 int style) {
  (void)style;
  drawBox(rect, textRect, isHover);
  drawTextIn(rect, textRect, text);
  const Rect mark = offsetBy(markRect, rect);
  const int s = static_cast<int>(markRect.h * 0.15);
  const int fill = (1 - isHover) + 4 * isFocus;
  // A minus sign shows when the panel is unfolded, a plus when it is folded.
  if (isUnfold)
    drawMinusSign(mark, s, fill, PaletteBorder);
  else
    drawPlusSign(mark, s, fill, PaletteBorder);
}

void GLUIPainter::paintImageView(const Rect& rect, GLuint texture, const Rect& textureRect,
                                 const Rect& zoomRect, int mipLevel, const float texelScale[4],
                                 const float texelOffset[4], const int texelSwizzling[4],
                                 int style) {
  (void)style;
  // The box is drawn even when the texture area is empty, which returns right after.
  drawBox(rect, textureRect, PaletteFill);
  if (textureRect.w <= 0 || textureRect.h <= 0)
    return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  // White, so that fixed-pipeline modulation leaves the texels as they are when no program is
  // bound.
  glColor3f(1, 1, 1);
  if (textureViewProgram) {
    gl::UseProgram(textureViewProgram);
    gl::Uniform1f(mipLevelLocation, static_cast<float>(mipLevel));
    gl::Uniform4fv(texelScaleLocation, 1, texelScale);
    gl::Uniform4fv(texelOffsetLocation, 1, texelOffset);
    gl::Uniform4iv(texelSwizzlingLocation, 1, texelSwizzling);
  }
  const float w = static_cast<float>(textureRect.w), h = static_cast<float>(textureRect.h);
  // zoomRect is in textureRect's pixel units. Textured 200 by 100 with zoom {50, 25, 100, 50}, s
  // and t both run from 0.25 to 0.75, so the middle is shown enlarged.
  const float s0 = zoomRect.x / w, t0 = zoomRect.y / h;
  const float s1 = (zoomRect.x + zoomRect.w) / w, t1 = (zoomRect.y + zoomRect.h) / h;
  const int x0 = rect.x + textureRect.x, y0 = rect.y + textureRect.y;
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2i(x0, y0);
  glTexCoord2f(s1, t0);
  glVertex2i(x0 + textureRect.w, y0);
  glTexCoord2f(s1, t1);
  glVertex2i(x0 + textureRect.w, y0 + textureRect.h);
  glTexCoord2f(s0, t1);
  glVertex2i(x0, y0 + textureRect.h);
  glEnd();
  if (textureViewProgram)
    gl::UseProgram(0);
  // Texture 2D is turned back off, as the setup list left it, so the text drawn later is not
  // tinted.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

// Draws the outline in whatever colour is current, with no shape program set.
void GLUIPainter::paintDebugRect(const Rect& rect) {
  glBegin(GL_LINE_STRIP);
  glVertex2i(rect.x + 1, rect.y + 1);
  glVertex2i(rect.x + rect.w, rect.y + 1);
  glVertex2i(rect.x + rect.w, rect.y + rect.h);
  glVertex2i(rect.x + 1, rect.y + rect.h);
  glVertex2i(rect.x + 1, rect.y);
  glEnd();
}

} // namespace gui
