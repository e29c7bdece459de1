// Runs a program with arguments, an environment change and limits, capturing its
// standard output, standard error and exit status. For tests of the real
// isoslab binary.
#pragma once

#include <sys/types.h>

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
  size_t fileSizeBytes = 0;     // the child's RLIMIT_FSIZE; 0 leaves it as it is
  size_t processes = 0;         // the child's RLIMIT_NPROC; 0 leaves it as it is
  // Not 0: the child runs as this user and group, with no other groups (the
  // caller must be root). The process limit counts every thread of the user.
  uid_t user = 0;
  // The child starts with these signals ignored (as under nohup); all others
  // have their default action and none is blocked, whatever the caller's.
  std::vector<int> ignoredSignals;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The same in two halves, for a test that acts on the child while it runs:
// startProcess returns as soon as the child has started, finishProcess reads
// its output to the end and waits for it (the timeout counts from there).
struct StartedProcess {
  pid_t pid = -1;
  // Read ends of its standard output and error. A test may close the first
  // and set it to -1, as a reader that goes away does.
  int outFd = -1, errFd = -1;
  int timeoutSeconds = 60;
};
StartedProcess startProcess(const std::vector<std::string>& argv,
                            const ProcessOptions& options = {});
ProcessResult finishProcess(StartedProcess& process);

// Path of the built isoslab program.
std::string isoslabPath();
