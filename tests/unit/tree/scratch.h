// Helpers for the stream and directory tests: the text a call throws, a fresh
// temporary directory removed with its contents, file contents, and the
// standard output of a shell command.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The text f throws, or "" when it returns normally.
template <class F> std::string thrownText(F f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

class ScratchDir {
public:
  ScratchDir() {
    char name[] = "/tmp/isoslab-XXXXXX";
    if (!mkdtemp(name))
      throw "mkdtemp failed";
    path = name;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return path + "/" + name; }

  std::string path;
};

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of `sh -c command`; fails the test when the command fails.
inline std::string shellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}
