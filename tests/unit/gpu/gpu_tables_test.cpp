// What the GPU helpers decide without a GL context: error texts, texture
// formats per code, the entry-point list and its provider check.
#include "gpu_util.h"
#include "handle.h"
#include "test_util.h"
#include "texture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each code in the table must map to its text, and 0x507 and 0xFFFF, which are not in it, both
// fall to the shared unknown text.
TEST(GlErrorString, NamesEveryCodeOfTheTable) {
  const struct {
    GLenum code;
    const char* text;
  } kTexts[] = {{0, "NO_ERROR"},
                {0x500, "GL_INVALID_ENUM"},
                {0x501, "GL_INVALID_VALUE"},
                {0x502, "GL_INVALID_OPERATION"},
                {0x503, "GL_STACK_OVERFLOW"},
                {0x504, "GL_STACK_UNDERFLOW"},
                {0x505, "GL_OUT_OF_MEMORY"},
                {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"},
                {0x8031, "GL_TABLE_TOO_LARGE"},
                {0x507, "UNKNOW ERROR"},
                {0xFFFF, "UNKNOW ERROR"}};
  for (const auto& t : kTexts)
    EXPECT_STREQ(glErrorString(t.code), t.text) << std::hex << t.code;
}

// One expected row: the code passed to textureFormat and the format, internal format and filter it
// must choose.
struct FormatRow {
  int code;
  GLenum format;
  GLint internalFormat;
  GLint filter;
};

// Checks every row at one 3D limit, and reports each mismatch with its code and limit so a failing
// row can be found.
void expectFormats(int max3D, std::initializer_list<FormatRow> rows) {
  for (const FormatRow& row : rows) {
    const TextureFormat f = textureFormat(row.code, max3D);
    EXPECT_TRUE(f.known) << row.code;
    EXPECT_EQ(f.format, row.format) << "code " << row.code << " limit " << max3D;
    EXPECT_EQ(f.internalFormat, row.internalFormat) << "code " << row.code << " limit " << max3D;
    EXPECT_EQ(f.filter, row.filter) << "code " << row.code << " limit " << max3D;
  }
}

// These codes give the same choice at limits of 512 and 2048, so the limit plays no part in their
// branch.
TEST(TextureFormatChoice, FixedCodesIgnoreTheThreeDLimit) {
  for (int max3D : {512, 2048})
    expectFormats(max3D, {{1, GL_RED, 0x8884, GL_LINEAR},
                          {4, GL_RGBA, 0x881A, GL_LINEAR},
                          {5, GL_RGBA, 0x881A, GL_NEAREST},
                          {8, GL_LUMINANCE, 0x8042, GL_LINEAR},
                          {9, GL_LUMINANCE, 0x8042, GL_NEAREST},
                          {10, GL_LUMINANCE, 0x8040, GL_LINEAR},
                          {12, GL_LUMINANCE_ALPHA, 0x881F, GL_LINEAR},
                          {13, GL_LUMINANCE_ALPHA, 0x8045, GL_LINEAR},
                          {14, GL_LUMINANCE_ALPHA, 0x8048, GL_LINEAR},
                          {15, GL_LUMINANCE_ALPHA, 0x8819, GL_LINEAR}});
}

// Codes 2, 3, 6 and 7 switch format sets at the limit: 512 still gives the first set, all with
// nearest filtering, while 513 already gives the second set. That places the boundary just above
// 512, not at it. In the second set codes 2 and 6 use linear filtering.
TEST(TextureFormatChoice, FloatThirtyTwoCodesTakeTheArbFormatsAbove512Only) {
  expectFormats(512, {{2, GL_RED, 0x8885, GL_NEAREST},
                      {3, GL_RED, 0x8885, GL_NEAREST},
                      {6, GL_RGBA, 0x888B, GL_NEAREST},
                      {7, GL_RGBA, 0x888B, GL_NEAREST}});
  for (int max3D : {513, 1024})
    expectFormats(max3D, {{2, GL_LUMINANCE, 0x8818, GL_LINEAR},
                          {3, GL_LUMINANCE, 0x8818, GL_NEAREST},
                          {6, GL_RGBA, 0x8814, GL_LINEAR},
                          {7, GL_RGBA, 0x8814, GL_NEAREST}});
}

// Codes without a format class report known as false, and makeTexture returns nullptr for them.
// This covers negatives, 0, the gap at 11 and codes past 15.
TEST(TextureFormatChoice, CodesWithoutAClassMakeNoTexture) {
  for (int code : {-1, 0, 11, 16, 100}) {
    EXPECT_FALSE(textureFormat(code, 2048).known) << code;
    EXPECT_EQ(makeTexture(code, 4, 4), nullptr) << code;
  }
}

// A fresh handle table is installed so that getGpuContext finds no context, and the TextureSet
// constructor throws the text shown. The table is then destroyed and unset, so later tests start
// without it.
TEST(TextureSetWithoutContext, IsRefusedWithAText) {
  set_handles(Handle::createTable());
  EXPECT_EQ(getGpuContext(), nullptr);
  EXPECT_EQ(thrownText([] { TextureSet set(4, 4, 1, 8); }), "TextureSet needs a GpuContext");
  Handle::destroyTable(handles);
  set_handles(nullptr);
}

// The count and four sampled positions fix the length of the list and where those names sit in it.
TEST(EntryPoints, ListHoldsTheFiftyThreeNamesInOrder) {
  ASSERT_EQ(gl::entryPointCount(), 53);
  EXPECT_STREQ(gl::entryPointName(0), "glUniformMatrix4fv");
  EXPECT_STREQ(gl::entryPointName(22), "glCreateShader");
  EXPECT_STREQ(gl::entryPointName(51), "glBlendEquation");
  EXPECT_STREQ(gl::entryPointName(52), "glActiveTexture");
}

// verifyEntryPoints throws the first name it cannot supply. "1.5 Mesa", a null version and an
// unparseable one fail at the first name, while 2.1 and 4.5 get past it. After that an ARB name
// fails when its extension is missing from the list as a whole word, so shader_objects_extra does
// not stand in for shader_objects.
TEST(EntryPoints, MissingProviderIsReportedByTheFirstNameItLacks) {
  const char* kAll = "GL_ARB_shader_objects GL_ARB_vertex_buffer_object";
  const struct {
    const char* version;
    const char* extensions;
    const char* thrown;
  } kCases[] = {
      {"1.5 Mesa", kAll, "GL entry point not found: glUniformMatrix4fv"},
      {nullptr, kAll, "GL entry point not found: glUniformMatrix4fv"},
      {"garbage", kAll, "GL entry point not found: glUniformMatrix4fv"},
      {"2.1 Mesa 22.3.6", "GL_ARB_shader_objects", "GL entry point not found: glBufferDataARB"},
      {"4.5", "GL_ARB_vertex_buffer_object GL_ARB_shader_objects_extra",
       "GL entry point not found: glLinkProgramARB"},
      {"4.5", nullptr, "GL entry point not found: glBufferDataARB"},
  };
  // If nothing is thrown, thrown stays empty and the comparison with the expected name fails.
  for (const auto& c : kCases) {
    std::string thrown;
    try {
      gl::verifyEntryPoints(c.version, c.extensions);
    } catch (const char* text) {
      thrown = text;
    }
    EXPECT_EQ(thrown, c.thrown) << (c.version ? c.version : "null");
  }
}

// Names match only as whole space-separated words, so GL_B is not found inside GL_B_long, nor
// ARB_x inside GL_ARB_x. A null list holds no extensions.
TEST(EntryPoints, ExtensionsMatchAsWholeWords) {
  const char* list = "GL_A GL_ARB_x GL_B_long";
  EXPECT_TRUE(gl::hasExtension(list, "GL_A"));
  EXPECT_TRUE(gl::hasExtension(list, "GL_ARB_x"));
  EXPECT_TRUE(gl::hasExtension(list, "GL_B_long"));
  EXPECT_FALSE(gl::hasExtension(list, "GL_B"));
  EXPECT_FALSE(gl::hasExtension(list, "ARB_x"));
  EXPECT_FALSE(gl::hasExtension(nullptr, "GL_A"));
}

} // namespace
