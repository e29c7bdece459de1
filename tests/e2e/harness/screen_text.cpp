// Finding a text in a screenshot, and reading the characters that follow a
// label: the widgets draw their texts with freeglut's Helvetica 12 bitmap
// font in white, so a text shows as the glyph bitmaps side by side, each as
// wide as its advance. The glyphs come from tests/data/helvetica12_glyphs.txt.
#include "screenshot.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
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

namespace {

// The glyph columns of `text`, side by side.
std::vector<Column> columnsOf(const std::string& text) {
  std::vector<Column> columns;
  for (const char c : text) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code >= 128 || widgetFont().glyphs[code].empty())
      throw std::invalid_argument("no glyph for a character of \"" + text + "\"");
    const std::vector<Column>& glyph = widgetFont().glyphs[code];
    columns.insert(columns.end(), glyph.begin(), glyph.end());
  }
  return columns;
}

// The white pixels of the 16 rows from y down in column x, as glyph ink.
Column columnAt(const Screenshot& shot, int x, int y) {
  const Rgb white{255, 255, 255};
  Column c = 0;
  for (int row = 0; row < kFontRows; ++row)
    if (shot.at(x, y + row) == white)
      c |= Column(1u << row);
  return c;
}

bool columnsAt(const Screenshot& shot, const std::vector<Column>& columns, int x, int y) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columnAt(shot, x + static_cast<int>(i), y) != columns[i])
      return false;
  return true;
}

// The first place in the rectangle where `text` shows, with no white in the
// two columns before it and, when `alone`, none in the two after it.
TextSpot findColumns(const Screenshot& shot, const std::string& text, int x0, int y0, int x1,
                     int y1, bool alone) {
  const std::vector<Column> columns = columnsOf(text);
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

  const auto blank = [&](std::initializer_list<int> xs, int y) {
    return std::all_of(xs.begin(), xs.end(), [&](int x) { return columnAt(shot, x, y) == 0; });
  };
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, shot.width());
  y1 = std::min(y1, shot.height());
  for (int y = y0; y + kFontRows <= y1; ++y)
    for (int x = x0; x + width <= x1; ++x)
      if (shot.at(x + inkX, y + inkRow) == Rgb{255, 255, 255} && columnsAt(shot, columns, x, y) &&
          blank({x - 2, x - 1}, y) && (!alone || blank({x + width, x + width + 1}, y)))
        return TextSpot{x, y, width};
  return {};
}

} // namespace

TextSpot Screenshot::findText(const std::string& text, int x0, int y0, int x1, int y1) const {
  return findColumns(*this, text, x0, y0, x1, y1, true);
}

std::optional<std::string> Screenshot::textAfter(const std::string& text,
                                                 const std::string& alphabet, int x0, int y0,
                                                 int x1, int y1) const {
  const TextSpot spot = findColumns(*this, text, x0, y0, x1, y1, false);
  if (!spot.found())
    return std::nullopt;
  // Wider glyphs first, so that a narrow one never matches the left part of a
  // wide one; the blank, which matches anywhere, last.
  std::string glyphs;
  std::copy_if(alphabet.begin(), alphabet.end(), std::back_inserter(glyphs),
               [](char c) { return c != ' '; });
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](char a, char b) { return columnsOf({a}).size() > columnsOf({b}).size(); });
  const bool blanks = alphabet.find(' ') != std::string::npos;
  const std::vector<Column> blank = columnsOf(" ");
  constexpr size_t kMaxBlanks = 8; // a longer run of blanks ends the text
  std::string read, pendingBlanks;
  for (int x = spot.x + spot.width;;) {
    const auto glyph = std::find_if(glyphs.begin(), glyphs.end(), [&](char c) {
      return columnsAt(*this, columnsOf({c}), x, spot.y);
    });
    if (glyph != glyphs.end()) {
      read += pendingBlanks + *glyph;
      pendingBlanks.clear();
      x += static_cast<int>(columnsOf({*glyph}).size());
    } else if (blanks && pendingBlanks.size() < kMaxBlanks && columnsAt(*this, blank, x, spot.y)) {
      pendingBlanks += ' ';
      x += static_cast<int>(blank.size());
    } else {
      return read;
    }
  }
}
