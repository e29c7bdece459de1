// Samples from /proc: VmHWM of the status, and the allocated blocks of every
// descriptor that names a memory file.
#include "memory_sampler.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string linkTarget(const std::string& link) {
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// Whether `pid` runs another program than this one: a child forked from here
// runs this one until it execs.
bool execd(pid_t pid) {
  static const std::string self = linkTarget("/proc/self/exe");
  const std::string program = linkTarget("/proc/" + std::to_string(pid) + "/exe");
  return !program.empty() && program != self;
}

uint64_t peakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0)
      return std::stoull(line.substr(6)) * 1024; // in kB
  return 0;
}

uint64_t memoryFileBytes(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (!fds)
    return 0;
  uint64_t bytes = 0;
  while (const dirent* entry = readdir(fds)) {
    const std::string fd = dir + "/" + entry->d_name;
    char target[256];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    struct stat info;
    if (n > 0 && std::strncmp(target, "/memfd:", 7) == 0 && stat(fd.c_str(), &info) == 0)
      bytes += uint64_t(info.st_blocks) * 512;
  }
  closedir(fds);
  return bytes;
}

} // namespace

uint64_t memoryOf(pid_t pid) {
  return execd(pid) ? peakResidentBytes(pid) + memoryFileBytes(pid) : 0;
}

MemorySampler::MemorySampler(pid_t pid)
    : thread_([this, pid] {
        while (!stop_) {
          const uint64_t now = memoryOf(pid);
          if (now > peak_)
            peak_ = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }) {}

MemorySampler::~MemorySampler() { peak(); }

uint64_t MemorySampler::peak() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return peak_;
}
