// Temporary output files: fresh names beside the output, exclusive creation
// that never opens what is already there (links above all), and removal, also
// by the signals that end the process.
#include "temporary_output.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(TemporaryOutput, NamesAreFreshAndBesideTheOutput) {
  const std::string target = "/some/folder/out.cache";
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    const std::string name = temporaryNameFor(target);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(target).parent_path()) << name;
    EXPECT_EQ(name.rfind(target + ".", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(temporaryNameFor("out").find('/'), std::string::npos);

  // A file name at the system's limit is shortened, not refused.
  const std::string longName(NAME_MAX, 'n');
  const std::string name = temporaryNameFor("/folder/" + longName);
  EXPECT_EQ(name.rfind("/folder/nnnn", 0), 0u);
  EXPECT_EQ(fs::path(name).filename().string().size(), size_t(NAME_MAX));
}

// Whatever stands at a name the temporary could take is left alone, and the
// next name is tried.
std::vector<std::string> candidates;
size_t nextCandidate = 0;
std::string plantedName(const std::string&) { return candidates[nextCandidate++]; }

TEST(TemporaryOutput, NeverOpensWhatIsThere) {
  TempDir dir;
  const std::string target = dir / "out.cache", victim = dir / "victim";
  std::ofstream(victim) << "victim";
  const std::string symlinked = dir / "symlink.part", hardLinked = dir / "hardlink.part",
                    dangling = dir / "dangling.part", pipe = dir / "pipe.part",
                    folder = dir / "folder.part", plain = dir / "plain.part",
                    free = dir / "free.part";
  fs::create_symlink(victim, symlinked);
  fs::create_hard_link(victim, hardLinked);
  fs::create_symlink(dir / "created-through-link", dangling);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(folder);
  std::ofstream(plain) << "plain";
  candidates = {symlinked, hardLinked, dangling, pipe, folder, plain, free};
  nextCandidate = 0;
  TemporaryOutput temporary(target, plantedName);
  ASSERT_GE(temporary.fd(), 0) << std::strerror(temporary.error());
  EXPECT_EQ(temporary.name(), free);
  EXPECT_EQ(nextCandidate, candidates.size());
  ASSERT_EQ(write(temporary.fd(), "new", 3), 3);
  EXPECT_EQ(fileBytes(free), "new");
  EXPECT_EQ(fileBytes(victim), "victim");
  EXPECT_EQ(fileBytes(plain), "plain");
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
  EXPECT_TRUE(fs::is_symlink(symlinked));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_empty(folder));
  temporary.remove();
  EXPECT_FALSE(fs::exists(free));
  EXPECT_EQ(temporary.name(), "");

  // When every name tried is taken the creation fails, creating nothing, and
  // its end removes nothing either.
  const std::set<std::string> before = folderNames(dir.path);
  candidates.assign(1000, symlinked);
  nextCandidate = 0;
  {
    const TemporaryOutput refused(target, plantedName);
    EXPECT_EQ(refused.fd(), -1);
    EXPECT_EQ(refused.error(), EEXIST);
    EXPECT_EQ(refused.name(), "");
  }
  EXPECT_EQ(folderNames(dir.path), before);
  EXPECT_EQ(fileBytes(victim), "victim");
}

TEST(TemporaryOutput, PutInPlaceReplacesTheTarget) {
  TempDir dir;
  const std::string target = dir / "out";
  std::ofstream(target) << "old";
  {
    TemporaryOutput temporary(target);
    ASSERT_GE(temporary.fd(), 0);
    ASSERT_EQ(write(temporary.fd(), "new", 3), 3);
    EXPECT_EQ(temporary.putInPlace(), 0);
    EXPECT_EQ(temporary.name(), "");
  }
  EXPECT_EQ(fileBytes(target), "new");
  EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"out"});
  // A rename that fails reports errno and leaves both, until the end of the
  // temporary file's owner removes it.
  const std::string folder = dir / "folder";
  fs::create_directory(folder);
  {
    TemporaryOutput temporary(folder);
    ASSERT_GE(temporary.fd(), 0);
    EXPECT_EQ(temporary.putInPlace(), EISDIR);
    EXPECT_TRUE(fs::exists(temporary.name()));
  }
  EXPECT_EQ(folderNames(dir.path), (std::set<std::string>{"folder", "out"}));
}

// How a signal comes to the process that holds a temporary file.
enum class Arrival {
  Sent,              // another process sends it
  Ignored,           // sent, to a process that ignored it from the start
  OwnHandler,        // sent, to a process that had a handler for it already
  ClosedPipe,        // SIGPIPE of a write into a pipe that has no reader left
  ClosedPipeIgnored, // the same, in a process that ignores SIGPIPE
};
const char* const kArrivals[] = {"sent", "ignored", "own handler", "closed pipe",
                                 "closed pipe, ignored"};

volatile sig_atomic_t handled = 0;
extern "C" void countSignal(int) { handled = handled + 1; }

// The child's part: takes `signal` as `arrival` says, then makes the signals
// remove temporary files and creates one for `target`. It tells `ready` once
// the file exists, and waits for `go` to close (a signal sent meanwhile comes
// first). A child the signal did not end removes the file itself and exits 0
// when the file was still there.
int holdTemporary(int signal, Arrival arrival, const std::string& target, int ready, int go) {
  for (int other = 1; other < NSIG; ++other) // whatever the test's own parent did
    std::signal(other, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (arrival == Arrival::Ignored || arrival == Arrival::ClosedPipeIgnored)
    std::signal(signal, SIG_IGN);
  if (arrival == Arrival::OwnHandler)
    std::signal(signal, countSignal);
  removeTemporariesOnSignals();
  TemporaryOutput temporary(target);
  if (temporary.fd() < 0)
    return 2;
  if (arrival == Arrival::ClosedPipe || arrival == Arrival::ClosedPipeIgnored) {
    int toNobody[2];
    if (pipe(toNobody) != 0)
      return 2;
    close(toNobody[0]);
    if (write(toNobody[1], "x", 1) != -1 || errno != EPIPE)
      return 4;
  } else {
    char byte;
    if (write(ready, "r", 1) != 1 || read(go, &byte, 1) != 0)
      return 2;
  }
  const bool kept = access(temporary.name().c_str(), F_OK) == 0;
  temporary.remove();
  return kept && (arrival != Arrival::OwnHandler || handled == 1) ? 0 : 3;
}

// Every signal that a user, another process, a closed pipe, a limit or a
// timer may send to end the process removes the temporary files, and the
// process then ends by that signal. One that the process ignores, or that it
// handles itself, leaves them alone.
TEST(TemporaryOutput, SignalsThatEndTheProcessRemoveTheFiles) {
  const struct {
    int signal;
    Arrival arrival;
  } cases[] = {
      {SIGHUP, Arrival::Sent},
      {SIGINT, Arrival::Sent},
      {SIGQUIT, Arrival::Sent},
      {SIGPIPE, Arrival::Sent},
      {SIGPIPE, Arrival::ClosedPipe},
      {SIGALRM, Arrival::Sent},
      {SIGTERM, Arrival::Sent},
      {SIGUSR1, Arrival::Sent},
      {SIGUSR2, Arrival::Sent},
      {SIGXCPU, Arrival::Sent},
      {SIGVTALRM, Arrival::Sent},
      {SIGPROF, Arrival::Sent},
      {SIGIO, Arrival::Sent},
      {SIGPWR, Arrival::Sent},
      {SIGSTKFLT, Arrival::Sent},
      {SIGRTMIN, Arrival::Sent},
      {SIGRTMIN + 1, Arrival::Sent},
      {SIGRTMAX, Arrival::Sent},
      {SIGHUP, Arrival::Ignored},
      {SIGTERM, Arrival::Ignored},
      {SIGPROF, Arrival::OwnHandler},
      {SIGINT, Arrival::OwnHandler},
      {SIGPIPE, Arrival::ClosedPipeIgnored},
  };
  TempDir dir;
  const std::string target = dir / "out.cache";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.signal) << ", " << kArrivals[int(c.arrival)]);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      _exit(holdTemporary(c.signal, c.arrival, target, ready[1], go[0]));
    }
    close(ready[1]);
    close(go[0]);
    const bool sent = c.arrival == Arrival::Sent || c.arrival == Arrival::Ignored ||
                      c.arrival == Arrival::OwnHandler;
    char byte;
    if (sent && read(ready[0], &byte, 1) == 1)
      kill(child, c.signal);
    close(go[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.arrival == Arrival::Sent || c.arrival == Arrival::ClosedPipe) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(fs::is_empty(dir.path)) << "a temporary file is left";
    for (const auto& entry : fs::directory_iterator(dir.path))
      fs::remove(entry.path());
  }
}

} // namespace
