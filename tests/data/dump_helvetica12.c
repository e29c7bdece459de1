/* Writes helvetica12_glyphs.txt: the glyphs 32..126 of freeglut's bitmap font
 * GLUT_BITMAP_HELVETICA_12 as the library holds them (each glyph a bitmap as
 * wide as its advance and as tall as the font, drawn with the raster position
 * 4 rows above its bottom row). freeglut offers the bitmaps only through GL
 * calls, so this reads its font record; the layout below is freeglut's.
 *
 * Build and run in this folder:
 *   cc dump_helvetica12.c -o /tmp/dump_helvetica12 -lglut && /tmp/dump_helvetica12 >
 * helvetica12_glyphs.txt
 */
#include <stdio.h>

typedef struct {
  char* name;
  int quantity;
  int height;
  const unsigned char** characters; /* [0] the width, then the rows from the bottom */
  float xorig, yorig;
} GlutFont;

extern GlutFont fgFontHelvetica12;

static const char* const licence[] = {
    "The font data below is freeglut's, under its licence (MIT/X11):",
    "Copyright (C) 1999-2000 Pawel W. Olszta. All Rights Reserved.",
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this",
    "software and associated documentation files (the \"Software\"), to deal in the Software",
    "without restriction, including without limitation the rights to use, copy, modify, merge,",
    "publish, distribute, sublicense, and/or sell copies or substantial portions of the Software.",
    "The above copyright notice and this permission notice shall be included in all copies or",
    "substantial portions of the Software.",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,",
    "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR",
    "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL PAWEL W. OLSZTA BE LIABLE FOR ANY CLAIM,",
    "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING",
    "FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.",
    "Except as contained in this notice, the name of Pawel W. Olszta shall not be used in",
    "advertising or otherwise to promote the sale, use or other dealings in this Software without",
    "prior written authorization from Pawel W. Olszta.",
};

int main(void) {
  const GlutFont* font = &fgFontHelvetica12;
  for (size_t i = 0; i < sizeof licence / sizeof licence[0]; ++i)
    printf("# %s\n", licence[i]);
  printf("# %s: glyphs 32..126, height %d, origin %g rows above the bottom.\n", font->name,
         font->height, font->yorig);
  printf("# Each glyph: a line \"<code> <width>\", then its rows from the top ('#' ink).\n");
  for (int c = 32; c < 127; ++c) {
    const unsigned char* glyph = font->characters[c];
    const int width = glyph[0], rowBytes = (width + 7) / 8;
    printf("%d %d\n", c, width);
    for (int row = font->height - 1; row >= 0; --row) {
      for (int x = 0; x < width; ++x)
        putchar(glyph[1 + row * rowBytes + x / 8] >> (7 - x % 8) & 1 ? '#' : '.');
      putchar('\n');
    }
  }
  return 0;
}
