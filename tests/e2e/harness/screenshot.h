// A screenshot of one X window (xwd piped through ImageMagick's convert) as
// 8-bit RGB, with pixel probes in window coordinates (origin top left), and
// the search for a text that the program's widgets drew.
#pragma once

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
  bool isBlack() const { return r == 0 && g == 0 && b == 0; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// Where a text was found: the top-left pixel of its box, which is as wide as
// the advances of its glyphs and as tall as the font (16 rows).
struct TextSpot {
  int x = -1, y = -1, width = 0;
  bool found() const { return x >= 0; }
  // The middle of the box: a point on the widget that shows the text.
  int midX() const { return x + width / 2; }
  int midY() const { return y + 8; }
};
std::ostream& operator<<(std::ostream& os, const TextSpot& spot);

class Screenshot {
public:
  // Takes the shot of window `windowId`; empty (width 0) when it failed.
  static Screenshot ofWindow(const std::string& windowId);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0; }
  Rgb at(int x, int y) const;
  // Number of pixels in the rectangle [x0, x1) x [y0, y1) that differ from `other`.
  int countDifferent(const Screenshot& other, int x0, int y0, int x1, int y1) const;
  // Number of pixels in the rectangle that are not `colour`.
  int countNot(Rgb colour, int x0, int y0, int x1, int y1) const;
  // The first place (from the top, then from the left) in the rectangle
  // [x0, x1) x [y0, y1) where `text` shows in white in the widgets' font
  // (freeglut's Helvetica 12): every pixel of its box white exactly where a
  // glyph has ink, and no white in the two columns on either side, so a text
  // is not found inside a longer one. Not found: a spot with x -1.
  TextSpot findText(const std::string& text, int x0 = 0, int y0 = 0, int x1 = INT_MAX,
                    int y1 = INT_MAX) const;
  // The characters drawn right after `text` (found as findText does, but
  // with anything allowed after it), read glyph by glyph from `alphabet` up
  // to the first place that matches none; blanks between them are kept,
  // trailing ones dropped. Empty when nothing follows; nullopt when `text` is
  // not drawn. For the numbers of the panel's read-outs.
  std::optional<std::string> textAfter(const std::string& text,
                                       const std::string& alphabet = "0123456789.-+e, ", int x0 = 0,
                                       int y0 = 0, int x1 = INT_MAX, int y1 = INT_MAX) const;
  // Writes a PNG next to the test's output, for a look after a failure.
  void savePng(const std::string& path) const;

private:
  int width_ = 0, height_ = 0;
  std::vector<unsigned char> rgb_;
};
