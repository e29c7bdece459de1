// One lock file per X display, shared by every test process.
#include "display_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

DisplayLock::DisplayLock() {
  std::string name = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none";
  std::replace(name.begin(), name.end(), ':', '_');
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string path = "/tmp/isoslab-test-display" + name + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0)
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DisplayLock::~DisplayLock() {
  if (fd_ >= 0)
    close(fd_); // releases the lock
}
