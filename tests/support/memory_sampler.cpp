// Samples from /proc: VmRSS of the status, and the allocated blocks of every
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

uint64_t residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0)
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

uint64_t memoryOf(pid_t pid) { return residentBytes(pid) + memoryFileBytes(pid); }

MemorySampler::MemorySampler(pid_t pid)
    : thread_([this, pid] {
        while (!stop_) {
          const uint64_t now = memoryOf(pid);
          if (now > peak_)
            peak_ = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }) {}

MemorySampler::~MemorySampler() { peak(); }

uint64_t MemorySampler::peak() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return peak_;
}
