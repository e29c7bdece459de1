// Helpers for the stream and directory tests: the text a call throws, a fresh
// temporary directory removed with its contents, file contents, and the
// standard output of a shell command.
#pragma once

#include <gtest/gtest.h>

#include "test_util.h"
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
