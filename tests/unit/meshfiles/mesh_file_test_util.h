// Helpers for the mesh file tests: the console captured while a reader runs,
// scratch files removed at the end of a test, the text a call throws, and a
// builder of .3ds chunks.
#pragma once

#include "ptree.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Standard output and standard error collected for the life of the object.
class ConsoleCapture {
public:
  ConsoleCapture()
      : savedOut(std::cout.rdbuf(outText.rdbuf())), savedErr(std::cerr.rdbuf(errText.rdbuf())) {}
  ~ConsoleCapture() {
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string out() const { return outText.str(); }
  std::string err() const { return errText.str(); }

private:
  std::ostringstream outText, errText;
  std::streambuf* savedOut;
  std::streambuf* savedErr;
};

// A file in a fresh scratch directory, removed with it.
class ScratchFile {
public:
  explicit ScratchFile(const std::string& bytes = "") {
    char name[] = "/tmp/isoslab-meshfiles-XXXXXX";
    if (!mkdtemp(name))
      throw "mkdtemp failed";
    dir = name;
    path = dir + "/file";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  std::string dir, path;
};

// .3ds building blocks: little-endian fields and chunks.
namespace b3ds {
inline std::string u16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string u32(uint32_t v) { return u16(uint16_t(v & 0xFFFF)) + u16(uint16_t(v >> 16)); }
inline std::string f32(float v) {
  std::string s(4, '\0');
  std::memcpy(&s[0], &v, 4);
  return s;
}
inline std::string chunk(uint16_t id, const std::string& contents) {
  return u16(id) + u32(uint32_t(6 + contents.size())) + contents;
}
inline std::string points(const std::vector<float>& xyz) {
  std::string s = u16(uint16_t(xyz.size() / 3));
  for (float v : xyz)
    s += f32(v);
  return chunk(0x4110, s);
}
inline std::string faces(const std::vector<uint16_t>& abc, const std::string& subChunks = "") {
  std::string s = u16(uint16_t(abc.size() / 3));
  for (size_t i = 0; i < abc.size(); i += 3)
    s += u16(abc[i]) + u16(abc[i + 1]) + u16(abc[i + 2]) + u16(0);
  return chunk(0x4120, s + subChunks);
}
// Rows of the file's 4 x 3 matrix: x axis, y axis, z axis, translation.
inline std::string matrix(const std::vector<float>& rows) {
  std::string s;
  for (float v : rows)
    s += f32(v);
  return chunk(0x4160, s);
}
inline std::string object(const std::string& name, const std::string& triContents) {
  return chunk(0x4000, name + std::string(1, '\0') + chunk(0x4100, triContents));
}
inline std::string file(const std::string& objects, const std::string& extra = "") {
  return chunk(0x4D4D, chunk(0x0002, u32(3)) + chunk(0x3D3D, objects) + extra);
}
// One triangle over three points.
inline std::string triangle(const std::string& name) {
  return object(name, points({0, 0, 0, 1, 0, 0, 0, 1, 0}) + faces({0, 1, 2}));
}
} // namespace b3ds
