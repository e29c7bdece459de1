// A screenshot of one X window (xwd piped through ImageMagick's convert) as
// 8-bit RGB, with pixel probes in window coordinates (origin top left).
#pragma once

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
  // Writes a PNG next to the test's output, for a look after a failure.
  void savePng(const std::string& path) const;

private:
  int width_ = 0, height_ = 0;
  std::vector<unsigned char> rgb_;
};
