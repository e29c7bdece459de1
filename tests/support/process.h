// Runs a program with arguments, an environment change and limits, capturing its
// standard output, standard error and exit status. For tests of the real
// isoslab binary.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
  int status = -1; // exit status, or 128 + signal number
  std::string out; // standard output
  std::string err; // standard error
};

struct ProcessOptions {
  std::vector<std::pair<std::string, std::string>> setEnv; // name, value
  std::vector<std::string> unsetEnv;
  std::string workingDir;       // empty: the caller's
  int timeoutSeconds = 60;      // killed after this; status then 128 + SIGKILL
  size_t addressSpaceBytes = 0; // the child's RLIMIT_AS; 0 leaves it as it is
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Path of the built isoslab program.
std::string isoslabPath();
