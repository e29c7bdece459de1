// AppSession: child process, pipes, display lock, xdotool and xwd.
#include "app_session.h"

#include "process.h"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would replace.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What ending a test takes after its last wait: the failure report, killing
// the program and waiting for it (up to 10 s), the display lock.
constexpr auto kEndOfTestReserve = std::chrono::seconds(20);

} // namespace

Clock::time_point testTimeLimitEnd() {
  const char* limit = std::getenv("ISOSLAB_TEST_TIME_LIMIT");
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (!limit || !test || std::atoi(limit) <= 0)
    return Clock::time_point::max();
  // The test's start is a wall-clock time; the waits count on the steady clock.
  const auto started = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(test->result()->start_timestamp()));
  const auto sinceStart = std::chrono::system_clock::now() - started;
  return Clock::now() - std::chrono::duration_cast<Clock::duration>(sinceStart) +
         std::chrono::seconds(std::atoi(limit)) - kEndOfTestReserve;
}

namespace {

Clock::time_point waitDeadline(int timeoutMs) {
  const Clock::time_point limit = testTimeLimitEnd();
  const auto now = Clock::now();
  return limit - now < std::chrono::milliseconds(timeoutMs)
             ? limit
             : now + std::chrono::milliseconds(timeoutMs);
}

constexpr size_t npos = std::string::npos;

void closeFd(int* fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

// Reads what is there; closes the descriptor at end of file.
void drain(int* fd, std::string* into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
      closeFd(fd);
    return;
  }
}

// The left-button releases in xdotool input: "click 1" and "mouseup 1"
// (written without options between the command and the button).
int leftReleases(const std::vector<std::string>& input) {
  int n = 0;
  for (size_t i = 0; i + 1 < input.size(); ++i)
    n += (input[i] == "click" || input[i] == "mouseup") && input[i + 1] == "1";
  return n;
}

} // namespace

bool displayIsSet() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

std::vector<std::string> EventRecord::keys() const {
  std::vector<std::string> k;
  for (const auto& [key, value] : entries)
    k.push_back(key);
  return k;
}

std::string EventRecord::operator[](const std::string& key) const {
  for (const auto& [k, value] : entries)
    if (k == key)
      return value;
  return "";
}

bool EventRecord::has(const std::string& key) const {
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
}

AppSession::AppSession(const SessionOptions& options) {
  const auto log = std::find(options.args.begin(), options.args.end(), "-v");
  logged_ = log != options.args.end() && log + 1 != options.args.end() && *(log + 1) != "0";
  if (options.holdDisplay && displayIsSet())
    heldDisplay_ = XOpenDisplay(nullptr);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      close(fd);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // stdbuf works by preloading a library, which a sanitizer build refuses
    // unless told that the order is fine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    for (const auto& [name, value] : options.setEnv)
      setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unsetEnv)
      unsetenv(name.c_str());
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
      _exit(126);
    // Line-buffered standard output, so traces arrive as they are printed.
    std::vector<std::string> argv{"/usr/bin/stdbuf", "-oL", isoslabPath()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<char*> args;
    for (std::string& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

AppSession::~AppSession() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitForExitBy(Clock::now() + std::chrono::seconds(10)); // past the test's limit too
  }
  closeFd(&outFd_);
  closeFd(&errFd_);
  if (heldDisplay_)
    XCloseDisplay(heldDisplay_);
}

bool AppSession::pump(int timeoutMs) {
  pollfd fds[2];
  nfds_t n = 0;
  for (int fd : {outFd_, errFd_})
    if (fd >= 0)
      fds[n++] = pollfd{fd, POLLIN, 0};
  if (n == 0) {
    sleepMs(std::min(timeoutMs, 20));
    return false;
  }
  if (poll(fds, n, timeoutMs) <= 0)
    return false;
  if (outFd_ >= 0)
    drain(&outFd_, &out_);
  if (errFd_ >= 0)
    drain(&errFd_, &err_);
  return true;
}

bool AppSession::waitFor(const std::string& (AppSession::*text)() const, const std::string& needle,
                         size_t from, int timeoutMs) {
  const auto deadline = waitDeadline(timeoutMs);
  for (;;) {
    const std::string& t = (this->*text)();
    if (t.size() >= from && t.find(needle, from) != std::string::npos)
      return true;
    if (outFd_ < 0 && errFd_ < 0 && !running())
      return false;
    const int left = remainingMs(deadline);
    if (left == 0)
      return false;
    pump(std::min(left, 100));
  }
}

bool AppSession::waitForOut(const std::string& needle, size_t from, int timeoutMs) {
  return waitFor(&AppSession::out, needle, from, timeoutMs);
}

bool AppSession::waitForErr(const std::string& needle, size_t from, int timeoutMs) {
  return waitFor(&AppSession::err, needle, from, timeoutMs);
}

size_t AppSession::waitForRecord(const std::string& key, int value, size_t from, int timeoutMs) {
  const std::string line = "event::" + key + " <tInt> = " + std::to_string(value) + "\n";
  if (!waitForOut(line, from, timeoutMs))
    return std::string::npos;
  const size_t at = out_.find(line, from);
  // Every record ends with a blank line.
  if (!waitForOut("\n\n", at, timeoutMs))
    return std::string::npos;
  return out_.find("\n\n", at) + 2;
}

bool AppSession::waitUntilShown(int timeoutMs) { return waitForResize(1024, 0, timeoutMs); }

bool AppSession::waitForResize(int width, size_t from, int timeoutMs) {
  const auto deadline = waitDeadline(timeoutMs);
  // The record is logged before the frame is drawn, and a slow frame leaves
  // the window showing what was there before for as long as it takes. The
  // first frame after a resize may still be drawn at the old size (Mesa
  // takes the window's new size at a swap): once it has begun, the probes
  // tell when a frame after it is complete.
  const size_t resized = waitForRecord("w", width, from, timeoutMs);
  return resized != npos && waitForFrame(resized, remainingMs(deadline)) &&
         settle({}, remainingMs(deadline));
}

bool AppSession::waitForFrame(size_t from, int timeoutMs) {
  return waitForOut("event::eventName <tString> = EVENT_DISPLAY\n", from, timeoutMs);
}

size_t AppSession::waitForRecordWith(const std::vector<std::pair<std::string, int>>& values,
                                     size_t from, int timeoutMs) {
  const auto deadline = waitDeadline(timeoutMs);
  std::vector<std::string> lines;
  for (const auto& [key, value] : values)
    lines.push_back("event::" + key + " <tInt> = " + std::to_string(value) + "\n");
  size_t at = from; // the start of the first record not looked at yet
  for (;;) {
    // Every record ends with a blank line; the first one may start mid-record.
    for (size_t end; (end = out_.find("\n\n", at)) != npos; at = end + 2) {
      const std::string_view record(out_.data() + at, end + 1 - at);
      if (std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return record.find(line) != std::string_view::npos;
          }))
        return at;
    }
    if (outFd_ < 0 && !running())
      return npos;
    const int left = remainingMs(deadline);
    if (left == 0)
      return npos;
    pump(std::min(left, 100));
  }
}

bool AppSession::settle(std::vector<std::string> input, int timeoutMs) {
  const auto deadline = waitDeadline(timeoutMs);
  // The probe: an Alt + left click in the window's bottom-right corner,
  // outside the panel's frame (and away from the screen's top-left corner,
  // where GL tests open their windows), which no handler acts on but which
  // requests a redraw. The pointer goes back to where it was. Its release
  // record is told from the input's own by the modifier and the place.
  const auto probe = [&](size_t from) {
    int x = 0, y = 0;
    XWindowAttributes size{};
    if (!pointerPosition(&x, &y) ||
        !XGetWindowAttributes(heldDisplay_, std::stoul(window()), &size))
      return npos;
    const int atX = size.width - 3, atY = size.height - 3;
    // Without xdotool's pauses after keys and clicks (a tenth of a second
    // for a click): the server keeps the events' order anyway.
    const std::string noPause = "--delay=0", probeX = std::to_string(atX),
                      probeY = std::to_string(atY), backX = std::to_string(x),
                      backY = std::to_string(y);
    if (!xdotool({"mousemove", "--window", "%w", probeX, probeY, "keydown", noPause, "alt", "click",
                  noPause, "1", "keyup", noPause, "alt", "mousemove", "--window", "%w", backX,
                  backY}))
      return npos;
    return waitForRecordWith({{"button", 0}, {"state", 1}, {"mod", 4}, {"x", atX}, {"y", atY}},
                             from, remainingMs(deadline));
  };
  size_t from = out_.size();
  const int releases = leftReleases(input);
  if (!input.empty() && !xdotool(std::move(input)))
    return false;
  // The panel (or the chooser) sees a left click in the widget pass after its
  // release. The probe's press, a left one too, would replace that release
  // if it came before the pass: it waits for the frame after the last one.
  for (int i = 0; i < releases; ++i) {
    const size_t at = waitForRecordWith({{"button", 0}, {"state", 1}}, from, remainingMs(deadline));
    if (at == npos)
      return false;
    from = out_.find("\n\n", at) + 2;
  }
  if (releases > 0 && !waitForFrame(from, remainingMs(deadline)))
    return false;
  // Once the probe is handled so is the input; the frame drawn after it shows
  // everything, and a second probe is handled only when that frame is done.
  const size_t probed = probe(from);
  return probed != npos && waitForFrame(probed, remainingMs(deadline)) &&
         probe(out_.size()) != npos;
}

std::vector<EventRecord> AppSession::events(size_t from) const {
  std::vector<EventRecord> records;
  EventRecord current;
  std::istringstream in(out_.substr(std::min(from, out_.size())));
  const std::string prefix = "event::";
  for (std::string line; std::getline(in, line);) {
    if (in.eof())
      break; // a line without its end
    if (line.empty()) {
      if (!current.entries.empty())
        records.push_back(std::move(current));
      current = EventRecord();
      continue;
    }
    if (line.compare(0, prefix.size(), prefix) != 0)
      continue;
    // event::<key> <<type>> = <value>
    const size_t blank = line.find(' ', prefix.size());
    const size_t equals = line.find(" = ", blank);
    if (blank == std::string::npos || equals == std::string::npos)
      continue;
    current.entries.emplace_back(line.substr(prefix.size(), blank - prefix.size()),
                                 line.substr(equals + 3));
  }
  // A record still being written (no blank line yet) is left out.
  return records;
}

std::string AppSession::window(const std::string& name, int timeoutMs) {
  if (name == "glutFrame" && !mainWindow_.empty())
    return mainWindow_;
  const auto deadline = waitDeadline(timeoutMs);
  do {
    const ProcessResult r = runProcess({"/usr/bin/xdotool", "search", "--all", "--pid",
                                        std::to_string(pid_), "--name", "^" + name + "$"});
    const std::string id = r.out.substr(0, r.out.find('\n'));
    if (r.status == 0 && !id.empty()) {
      if (name == "glutFrame")
        mainWindow_ = id;
      return id;
    }
    pump(100);
  } while (remainingMs(deadline) > 0);
  return "";
}

bool AppSession::xdotool(std::vector<std::string> args) {
  for (std::string& a : args)
    if (a == "%w")
      a = window();
  args.insert(args.begin(), "/usr/bin/xdotool");
  return runProcess(args).status == 0;
}

bool AppSession::pointerPosition(int* x, int* y) {
  const std::string id = window();
  if (!heldDisplay_ || id.empty())
    return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0;
  unsigned int mask = 0;
  return XQueryPointer(heldDisplay_, std::stoul(id), &root, &child, &rootX, &rootY, x, y, &mask);
}

unsigned long AppSession::pointerCursor() {
  if (!heldDisplay_)
    return 0;
  XFixesCursorImage* image = XFixesGetCursorImage(heldDisplay_);
  if (!image)
    return 0;
  const unsigned long serial = image->cursor_serial;
  XFree(image);
  return serial;
}

unsigned long AppSession::screenCursor() {
  const std::string id = window();
  if (!heldDisplay_ || id.empty())
    return 0;
  const Window root = DefaultRootWindow(heldDisplay_);
  XWindowAttributes area{};
  Window child = 0;
  int left = 0, top = 0, pointerX = 0, pointerY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XGetWindowAttributes(heldDisplay_, std::stoul(id), &area) ||
      !XTranslateCoordinates(heldDisplay_, std::stoul(id), root, 0, 0, &left, &top, &child) ||
      !XQueryPointer(heldDisplay_, root, &child, &child, &pointerX, &pointerY, &x, &y, &mask))
    return 0;
  // A screen corner outside the window; the top-left one, where GL tests
  // open their windows for a moment, last.
  const int screen = DefaultScreen(heldDisplay_);
  const int w = DisplayWidth(heldDisplay_, screen), h = DisplayHeight(heldDisplay_, screen);
  const int corners[4][2] = {{w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {0, 0}};
  const auto* off = std::find_if(std::begin(corners), std::end(corners), [&](const int* c) {
    return c[0] < left || c[0] >= left + area.width || c[1] < top || c[1] >= top + area.height;
  });
  if (off == std::end(corners))
    return 0;
  XWarpPointer(heldDisplay_, 0, root, 0, 0, 0, 0, (*off)[0], (*off)[1]);
  XSync(heldDisplay_, False);
  const unsigned long shown = pointerCursor();
  XWarpPointer(heldDisplay_, 0, root, 0, 0, 0, 0, pointerX, pointerY);
  XSync(heldDisplay_, False);
  return shown;
}

bool AppSession::pointerAt(int x, int y) {
  int atX = 0, atY = 0;
  return pointerPosition(&atX, &atY) && atX == x && atY == y;
}

bool AppSession::windowHolds(int x, int y, int timeoutMs) {
  const std::string id = window();
  if (!heldDisplay_ || id.empty())
    return false;
  const auto deadline = waitDeadline(timeoutMs);
  for (;;) {
    XWindowAttributes window{};
    if (!XGetWindowAttributes(heldDisplay_, std::stoul(id), &window))
      return false;
    if (window.map_state == IsViewable && x < window.width && y < window.height)
      return true;
    const int left = remainingMs(deadline);
    if (left == 0)
      return false;
    pump(std::min(left, 20));
  }
}

bool AppSession::pointTo(int x, int y) {
  // The window opens small and takes its size in the program's event loop:
  // until then the point lies outside it, and input there goes elsewhere.
  if (!windowHolds(x, y, kPatienceMs))
    return false;
  // Other tests' windows may have been mapped over the top-left corner since.
  if (!xdotool({"windowraise", "%w"}))
    return false;
  // A synced move waits until the pointer has moved: one already there
  // would keep it waiting for xdotool's own timeout.
  return pointerAt(x, y) ||
         xdotool({"mousemove", "--sync", "--window", "%w", std::to_string(x), std::to_string(y)});
}

bool AppSession::moveToBottomRight() {
  const std::string id = window();
  XWindowAttributes size{};
  if (!heldDisplay_ || id.empty() || !XGetWindowAttributes(heldDisplay_, std::stoul(id), &size))
    return false;
  const int screen = DefaultScreen(heldDisplay_);
  const int x = std::max(0, DisplayWidth(heldDisplay_, screen) - size.width);
  const int y = std::max(0, DisplayHeight(heldDisplay_, screen) - size.height);
  return xdotool({"windowmove", "--sync", "%w", std::to_string(x), std::to_string(y)});
}

Screenshot AppSession::screenshot() {
  return logged_ ? screenshotAfter({}) : Screenshot::ofWindow(window());
}

Screenshot AppSession::screenshotAfter(std::vector<std::string> input) {
  if (!settle(std::move(input)))
    ADD_FAILURE() << "the window did not settle: the screenshot may miss the last input";
  return Screenshot::ofWindow(window());
}

TextSpot AppSession::waitForText(const std::string& text, int x0, int y0, int x1, int y1,
                                 int timeoutMs) {
  // A shot may catch a frame being swapped in: a text is taken when it shows
  // in one shot, and the next settled screenshot shows the frame complete.
  const auto deadline = waitDeadline(timeoutMs);
  do {
    const TextSpot spot = Screenshot::ofWindow(window()).findText(text, x0, y0, x1, y1);
    if (spot.found())
      return spot;
    pump(100);
  } while (remainingMs(deadline) > 0);
  return {};
}

bool AppSession::clickAt(int x, int y, int button) {
  if (!pointTo(x, y))
    return false;
  const size_t from = out_.size();
  if (!xdotool({"click", std::to_string(button)}))
    return false;
  const size_t pressed = waitForRecord("state", 0, from);
  const size_t released =
      pressed == std::string::npos ? pressed : waitForRecord("state", 1, pressed);
  // The panel sees a left click in the pass after the release; the other
  // buttons act when pressed, and request their frame then.
  return released != std::string::npos && waitForFrame(button == 1 ? released : pressed);
}

bool AppSession::requestClose(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (!display || windowId.empty())
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(windowId);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XCloseDisplay(display);
  return sent;
}

bool AppSession::running() {
  if (pid_ <= 0 || status_ >= 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int AppSession::waitForExit(int timeoutMs) { return waitForExitBy(waitDeadline(timeoutMs)); }

int AppSession::waitForExitBy(std::chrono::steady_clock::time_point deadline) {
  while (running() || outFd_ >= 0 || errFd_ >= 0) {
    const int left = remainingMs(deadline);
    if (left == 0)
      return running() ? -1 : status_;
    pump(std::min(left, 50));
  }
  return status_;
}

std::string describe(const AppSession& app) {
  const std::string& out = app.out();
  return "\n--- stdout tail ---\n" + out.substr(out.size() - std::min<size_t>(out.size(), 3000)) +
         "\n--- stderr ---\n" + app.err();
}

::testing::AssertionResult showsScreenCursor(AppSession& app) {
  const unsigned long screen = app.screenCursor(), shown = app.pointerCursor();
  if (screen != 0 && shown == screen)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the window shows cursor " << shown
                                       << ", the screen cursor " << screen << describe(app);
}
