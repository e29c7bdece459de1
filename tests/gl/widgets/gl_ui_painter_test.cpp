// The GL painter on a real context: its programs and font build cleanly,
// widgets land on the pixels their sizes promise, text stays white whatever
// texture state the scene leaves, combo options cover later widgets, the
// texture view swizzles, a pass restores the GL state, and the painter
// releases its GL objects.
#define GL_GLEXT_PROTOTYPES
#include "gl_check.h"
#include "gl_harness.h"
#include "gl_ui_painter.h"
#include "glut_ui_context.h"

#include <GL/freeglut.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gui;

constexpr int kWidth = 320, kHeight = 240;

struct Pixel {
  int r, g, b;
};

class Screen {
public:
  Screen() : pixels(readPixels(0, 0, kWidth, kHeight)) {}
  Pixel at(int x, int y) const {
    const unsigned char* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Bounding box of the white pixels (text, borders) inside r.
  Rect whiteIn(const Rect& r) const {
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const Pixel p = at(x, y);
        if (std::min({p.r, p.g, p.b}) >= 250) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

private:
  std::vector<unsigned char> pixels;
};

int glyphs(const char* text) {
  int w = 0;
  for (const char* p = text; *p; ++p)
    w += glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, *p);
  return w;
}

class PainterTest : public GlTest {
protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFailure())
      return;
    static const bool resized = resizeWindow(kWidth, kHeight);
    ASSERT_TRUE(resized);
    ui.reshape(kWidth, kHeight);
  }

  // One pass over a black window; the pixels are read before any swap.
  void frame(const std::function<void()>& declare) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ui.begin();
    declare();
    ui.end();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // A click on (x, y) (widget coordinates) that the next frame sees whole.
  void click(int x, int y) {
    ui.mouse(0, 1, 0, x, kHeight - y);
    ui.mouse(0, 0, 0, x, kHeight - y);
  }

  GLUIPainter painter;
  UIContext ui{painter};
};

TEST_F(PainterTest, FirstPassBuildsProgramsAndFontSilently) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  frame([] {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(painter.widgetProgram, 0u);
  EXPECT_NE(painter.textureViewProgram, 0u);
  for (GLint location :
       {painter.fillColorLocation, painter.borderColorLocation, painter.zonesLocation,
        painter.mipLevelLocation, painter.texelScaleLocation, painter.texelOffsetLocation,
        painter.texelSwizzlingLocation})
    EXPECT_GE(location, 0);
  EXPECT_TRUE(glIsList(painter.fontBase + 'A'));
  EXPECT_TRUE(glIsList(painter.setupList));
  const GLuint program = painter.widgetProgram;
  frame([] {});
  EXPECT_EQ(painter.widgetProgram, program); // built once
}

TEST_F(PainterTest, AButtonIsItsTextPlusEightAndItsTextSitsAtFourSeven) {
  const int w = glyphs("OK") + 8;
  frame([this] { ui.button({40, 50, 0, 0}, "OK"); });
  const Screen s;
  // Plain fill (palette 0 at alpha 0.7 over black) inside, black outside.
  const Pixel inside = s.at(40 + 2, 50 + 11);
  EXPECT_NEAR(inside.r, 62, 3);
  EXPECT_EQ(inside.r, inside.b);
  const Pixel right = s.at(40 + w - 3, 50 + 11);
  EXPECT_NEAR(right.r, 62, 3);
  EXPECT_EQ(s.at(40 + w + 1, 50 + 11).r, 0);
  EXPECT_EQ(s.at(40 + 11, 50 + 22 + 1).r, 0);
  EXPECT_GT(s.at(40 + 11, 50 + 21).r, 150); // the white border along the top
  // The text: raster position at (+4, +7); glyphs draw from one pixel right of it.
  const Rect text = s.whiteIn({40 + 3, 50 + 3, w - 6, 16});
  EXPECT_EQ(text.x, 40 + 5);
  EXPECT_EQ(text.y, 50 + 7);
  EXPECT_LE(text.x + text.w, 40 + w - 3);
}

TEST_F(PainterTest, TextStaysWhiteOverARectangleTextureLeftOn) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  const float red[4] = {1, 0, 0, 1};
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, red);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  frame([this] { ui.label({40, 50, 0, 0}, "Text"); });
  const Screen s;
  EXPECT_GT(s.whiteIn({40, 50, 60, 22}).w, glyphs("Text") - 4);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB)); // and the scene's state is back
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  glDeleteTextures(1, &texture);
}

TEST_F(PainterTest, ALabelDrawsItsFirstLineSixteenPixelsAboveTheSecond) {
  frame([this] { ui.label({40, 50, 0, 0}, "TOP\n_"); });
  const Screen s;
  const Rect underscore = s.whiteIn({40, 50, 60, 16});
  const Rect top = s.whiteIn({40, 50 + 16, 60, 22});
  ASSERT_GT(underscore.w, 0);
  ASSERT_GT(top.w, 0);
  EXPECT_EQ(underscore.y, 50 + 3 + 4 - 2); // the underscore hangs below the baseline
  EXPECT_EQ(top.y, 50 + 3 + 4 + 16);
}

TEST_F(PainterTest, CheckBoxMarkShowsItsState) {
  bool checked = false;
  frame([&] { ui.checkButton({40, 50, 0, 0}, "c", &checked); });
  const Pixel off = Screen().at(40 + 11, 50 + 11);
  EXPECT_NEAR(off.r, 99, 3);
  EXPECT_NEAR(off.g, 37, 3);
  click(40 + 11, 50 + 11);
  frame([&] { ui.checkButton({40, 50, 0, 0}, "c", &checked); });
  EXPECT_TRUE(checked);
  const Pixel on = Screen().at(40 + 11, 50 + 11);
  EXPECT_NEAR(on.r, 227, 3); // checked and hovered
  EXPECT_NEAR(on.g, 237, 3);
}

TEST_F(PainterTest, AListDrawsItsFirstRowOnTop) {
  const char* rows[] = {"a", "b", "c"};
  int selected = 0;
  ui.mouseMotion(300, 10); // nothing hovered
  frame([&] { ui.listBox({40, 50, 0, 0}, 3, rows, &selected); });
  const Screen s;
  // 63 high: row 0 at y 91..109 with the selection fill, row 2 at 53..71 plain.
  const Pixel top = s.at(45, 100), bottom = s.at(45, 62);
  EXPECT_GT(top.g - top.b, 60);
  EXPECT_NEAR(bottom.g, 62, 3);
  EXPECT_EQ(bottom.g, bottom.b);
  EXPECT_EQ(s.at(45, 50 + 63 + 1).g, 0);
}

TEST_F(PainterTest, ComboOptionsCoverWidgetsDeclaredAfterThem) {
  const char* options[] = {"one", "two"};
  int selected = 0;
  auto declare = [&] {
    ui.comboBox({40, 150, 0, 0}, 2, options, &selected);
    ui.button({40, 120, 120, 30}, ""); // under the open options
  };
  click(45, 160);
  frame(declare);
  ASSERT_TRUE(ui.keyboardFocus);
  ui.mouseMotion(300, 10); // nothing hovered
  frame(declare);
  // Row 0 (selected: palette 2) spans y 150 - 3 - 19 .. 150 - 4 on top of
  // the button; drawn last, its yellow dominates.
  const Pixel p = Screen().at(44, 150 - 12);
  EXPECT_GT(p.g - p.b, 60) << p.r << "," << p.g << "," << p.b;
  EXPECT_EQ(painter.overlayList, 0u);
}

TEST_F(PainterTest, LineEditShowsItsCaret) {
  char text[16] = "ab";
  int length = 0;
  auto declare = [&] { ui.lineEdit({40, 50, 0, 0}, text, 15, &length); };
  click(130, 60); // on the field, right of the text
  frame(declare);
  ui.keyboard(KeyLeft, 0, 0);
  frame(declare);
  ASSERT_EQ(ui.caret, 1);
  const int caretX = 40 + 3 + 1 + glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, 'a');
  const Screen s;
  EXPECT_EQ(s.at(caretX, 50 + 3).r, 255);
  EXPECT_EQ(s.at(caretX + 1, 50 + 18).r, 255);
}

TEST_F(PainterTest, TextureViewAppliesScaleOffsetAndSwizzle) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char texel[4] = {200, 100, 0, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  Rect zoom;
  const float scale[4] = {0.5f, 1, 1, 1}, offset[4] = {0, 0, 0.25f, 0};
  const int swizzle[4] = {2, 1, 0, 3};
  frame([&] { ui.textureView({40, 50, 60, 0}, texture, zoom, 0, scale, offset, swizzle); });
  const Pixel p = Screen().at(40 + 30, 50 + 30);
  EXPECT_NEAR(p.r, 64, 2);  // blue 0 + 0.25
  EXPECT_NEAR(p.g, 100, 2); // green kept
  EXPECT_NEAR(p.b, 100, 2); // red 200 halved
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glDeleteTextures(1, &texture);
}

TEST_F(PainterTest, APassRestoresTheStateItChanges) {
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  GLint projectionDepth = 0, modelviewDepth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  frame([this] { ui.button({40, 50, 0, 0}, "OK"); });
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint depth = 0, mode[2] = {};
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, projectionDepth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, modelviewDepth);
  glGetIntegerv(GL_MATRIX_MODE, mode);
  EXPECT_EQ(mode[0], GL_MODELVIEW);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 1);
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_FILL); // the pass leaves filled polygons
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glLoadIdentity();
}

// A window 0 pixels wide or high (minimised, or not yet sized) gets passes
// too: they leave no GL error behind for the next check.
TEST_F(PainterTest, APassInAnEmptyWindowLeavesNoGlError) {
  const struct { int w, h; } sizes[] = {{0, kHeight}, {kWidth, 0}, {0, 0}};
  for (const auto& size : sizes) {
    ui.reshape(size.w, size.h);
    ui.begin();
    ui.button({0, 0, 0, 0}, "OK");
    ui.end();
    EXPECT_EQ(thrownText([] { CHECK_GL(); }), "") << size.w << " x " << size.h;
  }
}

TEST_F(PainterTest, ABadShaderIsReportedAndGivesZero) {
  ::testing::internal::CaptureStderr();
  const GLuint shader = GLUIPainter::compileShader(GL_FRAGMENT_SHADER, "#version 120\nvoid f(");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(shader, 0u);
  EXPECT_EQ(err.rfind("Compile failed:\n", 0), 0u) << err;
  EXPECT_LE(err.size(), std::string("Compile failed:\n").size() + 255 + 1);
}

TEST_F(PainterTest, AnOwnedPainterReleasesItsObjectsWithTheContext) {
  GLuint font = 0, program = 0;
  {
    GlutUIContext owner;
    owner.reshape(kWidth, kHeight);
    owner.begin();
    owner.end();
    const auto* own = static_cast<const GLUIPainter*>(owner.painter);
    font = own->fontBase;
    program = own->widgetProgram;
    ASSERT_TRUE(glIsList(font));
  }
  EXPECT_FALSE(glIsList(font));
  EXPECT_FALSE(glIsProgram(program));
}

} // namespace
