// Finding a text in a screenshot: the widgets draw their texts with
// freeglut's Helvetica 12 bitmap font in white, so a text shows as the glyph
// bitmaps side by side, each as wide as its advance. The glyphs come from
// tests/data/helvetica12_glyphs.txt.
#include "screenshot.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int kFontRows = 16;
using Column = uint16_t; // bit r set: ink in row r from the top

struct Font {
  std::vector<Column> glyphs[128]; // columns of the printable glyphs, empty for the others
};

Font readFont(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot read the glyphs of " + path);
  Font font;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    int code = 0, width = 0;
    std::istringstream(line) >> code >> width;
    if (code < 32 || code > 126 || width <= 0)
      throw std::runtime_error("bad glyph line in " + path + ": " + line);
    std::vector<Column>& glyph = font.glyphs[code];
    glyph.assign(static_cast<size_t>(width), 0);
    for (int row = 0; row < kFontRows; ++row) {
      if (!std::getline(in, line) || line.size() != glyph.size())
        throw std::runtime_error("short glyph " + std::to_string(code) + " in " + path);
      for (int x = 0; x < width; ++x)
        if (line[static_cast<size_t>(x)] == '#')
          glyph[static_cast<size_t>(x)] |= Column(1u << row);
    }
  }
  return font;
}

const Font& widgetFont() {
  static const Font font = readFont(ISOSLAB_SOURCE_DIR "/tests/data/helvetica12_glyphs.txt");
  return font;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const TextSpot& spot) {
  return spot.found() ? os << "text at (" << spot.x << ", " << spot.y << ")" : os << "no text";
}

TextSpot Screenshot::findText(const std::string& text, int x0, int y0, int x1, int y1) const {
  std::vector<Column> columns;
  for (const char c : text) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code >= 128 || widgetFont().glyphs[code].empty())
      throw std::invalid_argument("no glyph for a character of \"" + text + "\"");
    const std::vector<Column>& glyph = widgetFont().glyphs[code];
    columns.insert(columns.end(), glyph.begin(), glyph.end());
  }
  const int width = static_cast<int>(columns.size());
  // The first pixel of ink: only places with ink there are compared further.
  int inkX = 0;
  while (inkX < width && columns[static_cast<size_t>(inkX)] == 0)
    ++inkX;
  if (inkX == width)
    return {};
  int inkRow = 0;
  while (!(columns[static_cast<size_t>(inkX)] >> inkRow & 1))
    ++inkRow;

  const Rgb white{255, 255, 255};
  const auto columnAt = [&](int x, int y) {
    Column c = 0;
    for (int row = 0; row < kFontRows; ++row)
      if (at(x, y + row) == white)
        c |= Column(1u << row);
    return c;
  };
  const auto matches = [&](int x, int y) {
    for (int i = 0; i < width; ++i)
      if (columnAt(x + i, y) != columns[static_cast<size_t>(i)])
        return false;
    for (const int guard : {x - 2, x - 1, x + width, x + width + 1})
      if (columnAt(guard, y) != 0)
        return false;
    return true;
  };
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  for (int y = y0; y + kFontRows <= y1; ++y)
    for (int x = x0; x + width <= x1; ++x)
      if (at(x + inkX, y + inkRow) == white && matches(x, y))
        return TextSpot{x, y, width};
  return {};
}
