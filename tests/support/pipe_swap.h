// For the tests of readers that must read only the file they opened:
// replaceWithPipe puts a fresh named pipe in a file's place (one rename, as a
// swap by someone else would), and endsWithoutBlocking runs a call that may
// open that pipe, bounded in time: a reader that opens it by name and waits
// for a writer is released after the bound and the call reports the hang.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

inline bool replaceWithPipe(const std::string& path) {
  const std::string pipe = path + ".pipe";
  return mkfifo(pipe.c_str(), 0600) == 0 && std::rename(pipe.c_str(), path.c_str()) == 0;
}

// Runs call() on a thread of its own; false when it had not ended within the
// bound. The pipe at `pipe` is then opened and closed for writing until it
// ends, which lets every open of it for reading return (and every read of it
// end), so the test goes on to report the failure instead of hanging.
template <class Call> bool endsWithoutBlocking(const std::string& pipe, Call&& call) {
  auto ended = std::async(std::launch::async, std::forward<Call>(call));
  const bool inTime = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
      close(writer);
  }
  ended.get();
  return inTime;
}
