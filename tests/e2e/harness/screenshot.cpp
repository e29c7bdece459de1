// Screenshots through xwd and convert, read back as a binary PPM.
#include "screenshot.h"

#include "process.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

namespace {

// The next header field of a PPM at `at`, skipping blanks and comments.
std::string ppmField(const std::string& data, size_t* at) {
  for (;;) {
    while (*at < data.size() && std::isspace(static_cast<unsigned char>(data[*at])))
      ++*at;
    if (*at >= data.size() || data[*at] != '#')
      break;
    *at = data.find('\n', *at);
  }
  const size_t start = *at;
  while (*at < data.size() && !std::isspace(static_cast<unsigned char>(data[*at])))
    ++*at;
  return data.substr(start, *at - start);
}

// Parses "P6 <w> <h> 255" (convert puts the window name in a comment) and the
// pixels that follow.
bool parsePpm(const std::string& data, int* width, int* height, std::vector<unsigned char>* rgb) {
  size_t at = 0;
  if (ppmField(data, &at) != "P6")
    return false;
  *width = std::atoi(ppmField(data, &at).c_str());
  *height = std::atoi(ppmField(data, &at).c_str());
  if (ppmField(data, &at) != "255" || *width <= 0 || *height <= 0)
    return false;
  ++at; // the one whitespace byte before the pixels
  const size_t bytes = static_cast<size_t>(*width) * *height * 3;
  if (data.size() < at + bytes)
    return false;
  rgb->assign(data.begin() + at, data.begin() + at + bytes);
  return true;
}

} // namespace

Screenshot Screenshot::ofWindow(const std::string& windowId) {
  // xwd also looks at the windows that overlap this one; when one of them
  // goes away meanwhile (a GL test's window, opened at the top-left corner
  // and moved off the screen) it fails with BadDrawable, and another try
  // succeeds.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Screenshot shot;
    const ProcessResult r =
        runProcess({"/bin/sh", "-c", "xwd -silent -id " + windowId + " | convert xwd:- ppm:-"});
    if (r.status == 0 && parsePpm(r.out, &shot.width_, &shot.height_, &shot.rgb_))
      return shot;
  }
  return Screenshot();
}

Rgb Screenshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return Rgb{-1, -1, -1};
  const unsigned char* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}

int Screenshot::countDifferent(const Screenshot& other, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += at(x, y) != other.at(x, y);
  return n;
}

int Screenshot::countNot(Rgb colour, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += at(x, y) != colour;
  return n;
}

void Screenshot::savePng(const std::string& path) const {
  const std::string ppm = path + ".ppm";
  if (FILE* f = std::fopen(ppm.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
    std::fwrite(rgb_.data(), 1, rgb_.size(), f);
    std::fclose(f);
    runProcess({"/bin/sh", "-c", "convert '" + ppm + "' '" + path + "' && rm -f '" + ppm + "'"});
  }
}
