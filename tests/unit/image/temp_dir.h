// A scratch directory for one test, removed with everything in it at the end.
// Its name holds the process id, so that test runs in parallel (several
// builds or worktrees on one machine) never share one.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& name) {
    path = std::filesystem::temp_directory_path() /
           ("isoslab_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }
};
