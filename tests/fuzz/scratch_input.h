// What the fuzz entries of readers that take a file name share: a console
// kept quiet, the scratch file the input bytes go to (one per process,
// removed at exit), and the end of an input that misbehaved.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

// The scratch file's name, once quietWithScratchFile has made it.
inline std::string& scratchPath() {
  static std::string path;
  return path;
}

// Drops what the code under test prints, so that the fuzzer's output stays
// readable, and names the scratch file /tmp/isoslab-<name>-<pid><extension>,
// removed at exit. Call it once, from LLVMFuzzerInitialize.
inline void quietWithScratchFile(const char* name, const char* extension) {
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
  scratchPath() = std::string("/tmp/isoslab-") + name + "-" + std::to_string(getpid()) + extension;
  std::atexit([] { std::remove(scratchPath().c_str()); });
}

// Prints what went wrong and aborts, so that the fuzzer keeps the input;
// nothing when `problem` is empty.
inline void abortOnProblem(const std::string& problem) {
  if (problem.empty())
    return;
  std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}
