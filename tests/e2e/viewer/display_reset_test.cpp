// Starts against an X server that resets when its last client leaves (a plain
// Xvfb, or xvfb-run, as users run it): no start may lose its connection to
// such a reset.
#include "app_session.h"
#include "process.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string mrSlices() { return sampleDicom("mr_two_slices"); }

// A private Xvfb started without -noreset; DISPLAY points at it while the
// object lives, so the sessions, their locks and xdotool all use it.
class PlainXServer {
public:
  PlainXServer() {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // Quiet about the display numbers it finds taken.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (number.empty())
      return;
    const char* old = std::getenv("DISPLAY");
    savedDisplay = old ? old : "";
    hadDisplay = old != nullptr;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    started = true;
  }
  ~PlainXServer() {
    if (started) {
      if (hadDisplay)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
      else
        unsetenv("DISPLAY");
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  PlainXServer(const PlainXServer&) = delete;
  PlainXServer& operator=(const PlainXServer&) = delete;

  bool started = false;

private:
  pid_t pid = -1;
  std::string savedDisplay;
  bool hadDisplay = false;
};

// Each start is the server's only client until its window is up; then the
// window is closed as a window manager would close it.
TEST(DisplayReset, StartsAndConversionsAgainstAResettingServerAllSucceed) {
  PlainXServer server;
  ASSERT_TRUE(server.started) << "Xvfb did not start";
  TempDir dir;
  for (int i = 0; i < 50; ++i) {
    const std::string cache = dir / "c.cache";
    const ProcessResult r =
        runProcess({isoslabPath(), "-in", mrSlices(), "-out", cache, "-r", "0"});
    ASSERT_EQ(r.status, 0) << "conversion " << i << "\n" << r.err;
  }
  for (int i = 0; i < 50; ++i) {
    SessionOptions options;
    options.holdDisplay = false;
    AppSession app(options);
    // The trace comes after the window and its GL context exist.
    ASSERT_TRUE(app.waitForOut("TRY?")) << "start " << i << "\n" << app.err();
    ASSERT_TRUE(app.requestClose(app.window())) << "start " << i;
    EXPECT_EQ(app.waitForExit(), 0) << "start " << i << "\n" << app.err();
  }
}

} // namespace
