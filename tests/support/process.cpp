// Child process runner for the tests: fork, exec, read both pipes, wait.
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Reads once what the pipe holds now; end of file, or any error but an interrupted read, marks the
// pipe closed so that finishProcess stops polling it.
void readAvailable(int fd, std::string* into, bool* open) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    into->append(buffer, static_cast<size_t>(n));
  else if (n == 0 || errno != EINTR)
    *open = false;
}

// Limits the process to `amount` of the resource; 0 leaves it as it is.
template <class Resource> bool limit(Resource resource, size_t amount) {
  // The soft and the hard limit are both set, so the child cannot raise the soft limit back.
  const rlimit to = {amount, amount};
  return amount == 0 || setrlimit(resource, &to) == 0;
}

// Makes the process `user`'s, in its group alone; 0 leaves it as it is.
bool becomeUser(uid_t user) {
  // The order matters: setgroups and setgid need the privilege that setuid gives up. The group id
  // taken is the user's own number.
  return user == 0 || (setgroups(0, nullptr) == 0 && setgid(gid_t(user)) == 0 && setuid(user) == 0);
}

} // namespace

StartedProcess startProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  StartedProcess started;
  started.timeoutSeconds = options.timeoutSeconds;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    return started;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only in the child: its standard output and error now go to the pipes that the parent reads.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    for (const auto& [name, value] : options.setEnv)
      setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unsetEnv)
      unsetenv(name.c_str());
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
      _exit(126);
    if (!limit(RLIMIT_AS, options.addressSpaceBytes) ||
        !limit(RLIMIT_FSIZE, options.fileSizeBytes) || !limit(RLIMIT_NPROC, options.processes) ||
        !becomeUser(options.user))
      _exit(126);
    // Ignored signals and the blocked mask survive both fork and exec, so they are reset here, and
    // only the chosen signals are ignored.
    for (int signal = 1; signal < NSIG; ++signal)
      std::signal(signal, SIG_DFL);
    for (const int signal : options.ignoredSignals)
      std::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent closes its write ends; otherwise the pipes would never reach end of file and the
  // read loop would not end.
  close(outPipe[1]);
  close(errPipe[1]);
  started.pid = pid;
  started.outFd = outPipe[0];
  started.errFd = errPipe[0];
  return started;
}

ProcessResult finishProcess(StartedProcess& process) {
  ProcessResult result;
  if (process.pid < 0)
    return result;
  bool outOpen = process.outFd >= 0, errOpen = true;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{process.outFd, POLLIN, 0}, {process.errFd, POLLIN, 0}};
    // The 200 ms bound lets the timeout check run even while the child writes nothing.
    poll(fds, 2, 200);
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)))
      readAvailable(process.outFd, &result.out, &outOpen);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)))
      readAvailable(process.errFd, &result.err, &errOpen);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only whole seconds are compared: with timeoutSeconds 10, the kill comes once the seconds
    // counts differ by 11.
    if (!killed && now.tv_sec - start.tv_sec > process.timeoutSeconds) {
      kill(process.pid, SIGKILL);
      killed = true;
    }
  }
  if (process.outFd >= 0)
    close(process.outFd);
  close(process.errFd);
  int status = 0;
  waitpid(process.pid, &status, 0);
  process.pid = -1;
  // A child killed by a signal gets 128 plus its number, as shells report it: SIGKILL (9) gives
  // 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  StartedProcess started = startProcess(argv, options);
  return finishProcess(started);
}

std::string isoslabPath() { return std::string(ISOSLAB_BINARY_DIR) + "/app/isoslab"; }
