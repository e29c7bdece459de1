// Temporary output files: exclusive creation under random names, the rename
// into place, and their removal, also from a signal handler.
//
// The handler may only make async-signal-safe calls, so the names of the
// files that exist are kept ready in a fixed table. A thread changes the
// table and the files together with the removal signals blocked, and the
// workers block them for good, so a handler never sees a file that exists
// without its entry, or an entry whose file is already gone or renamed. The
// handler only reads the table; threads change it one at a time.
#include "temporary_output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// The signals that remove the temporary files: every one that a process can
// catch, whose default action ends it, and that comes from outside the
// program's own code: a user or another process (HUP, INT, QUIT, TERM, USR1,
// USR2, STKFLT and PWR, which nothing but kill sends on Linux, and the
// real-time signals, below), a reader that went away (PIPE: a pager quit, a
// `| head` that has read enough), a limit (XCPU), timers (ALRM, VTALRM,
// PROF) and the notice of ready input (IO, also named POLL). Left out:
// - SIGXFSZ: a writer ignores it instead, so that a write past the file size
//   limit fails with its reason and the failure removes the file;
// - the signals of faults and of the program's own bugs (SEGV, BUS, ILL, FPE,
//   TRAP, SYS, and ABRT, which abort() raises after an uncaught exception or
//   a failed check of malloc): then memory may be damaged, the table of names
//   too, and a handler that unlinks what the table holds might remove some
//   other file; the crash also keeps its state whole for a core dump, and the
//   sanitizers and debuggers take these signals for themselves;
// - KILL and STOP, which cannot be caught, and the signals whose default
//   action is to stop, continue or do nothing (TSTP, TTIN, TTOU, CONT, CHLD,
//   URG, WINCH).
constexpr int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                            SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// A fresh name is taken only when the random one is taken already, which
// happens only when someone puts files there on purpose; give up after this
// many.
constexpr int kAttempts = 100;

// One entry per temporary file that exists. A process writes one output at
// a time; a few more are allowed for.
struct Entry {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");
Entry entries[4];
std::mutex entriesChanging;

// A change of the table and of the files it names, while it lives: the
// removal signals are blocked in this thread, and no other thread changes
// the table.
class TableChange {
public:
  TableChange() {
    const sigset_t held = temporaryRemovalSignals();
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
    entriesChanging.lock();
  }
  ~TableChange() {
    entriesChanging.unlock();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

private:
  sigset_t saved_;
};

// Frees the entry of `name`; during a TableChange.
void forget(const std::string& name) {
  for (Entry& entry : entries)
    if (entry.used.load(std::memory_order_relaxed) && name == entry.path)
      entry.used.store(false, std::memory_order_release);
}

// During a TableChange.
Entry* freeEntry() {
  for (Entry& entry : entries)
    if (!entry.used.load(std::memory_order_relaxed))
      return &entry;
  return nullptr;
}

// Random bytes from the system; from the clock, the process id and a count
// where it has none to give (a guessable name costs only another attempt).
void randomBytes(unsigned char* bytes, size_t n) {
  if (getrandom(bytes, n, GRND_NONBLOCK) == ssize_t(n))
    return;
  static std::atomic<uint64_t> count{0};
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^
                   (uint64_t(getpid()) << 16) ^ count.fetch_add(1);
  for (size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    bytes[i] = static_cast<unsigned char>(state >> 56);
  }
}

extern "C" void removeTemporariesAndEnd(int signal) {
  for (Entry& entry : entries)
    if (entry.used.load(std::memory_order_acquire))
      unlink(entry.path);
  // The signal is blocked while this handler runs: raised again, it ends the
  // process with its usual status as soon as the handler returns.
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigaction(signal, &usual, nullptr);
  raise(signal);
}

} // namespace

sigset_t temporaryRemovalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals)
    sigaddset(&set, signal);
  // The real-time signals the C library leaves to programs (it keeps the
  // first few for its threads), which nothing here uses: like USR1, only
  // another process sends them.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaddset(&set, signal);
  return set;
}

std::string temporaryNameFor(const std::string& target) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8];
  randomBytes(bytes, sizeof bytes);
  std::string suffix = ".";
  for (const unsigned char byte : bytes)
    suffix += kLetters[byte % (sizeof kLetters - 1)];
  suffix += ".part";
  const size_t nameStart = target.rfind('/') + 1; // 0 when there is no slash
  const size_t nameLength = target.size() - nameStart;
  const size_t kept = std::min(nameLength, size_t(NAME_MAX) - suffix.size());
  return target.substr(0, nameStart + kept) + suffix;
}

TemporaryOutput::TemporaryOutput(const std::string& target,
                                 std::string (*nameFor)(const std::string&))
    : target_(target) {
  struct stat replaced;
  const bool replaces = stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  error_ = EEXIST; // until a free name is found
  for (int attempt = 0; attempt < kAttempts && error_ == EEXIST; ++attempt) {
    std::string candidate = nameFor(target);
    error_ = create(candidate);
  }
  if (error_ == 0 && replaces && fchmod(fd_, replaced.st_mode & 0777) != 0) {
    error_ = errno;
    remove();
  }
}

// Every allocation of the constructor comes before the file exists: a
// constructor that throws has no destructor to remove it.
int TemporaryOutput::create(std::string& candidate) {
  if (candidate.size() >= PATH_MAX)
    return ENAMETOOLONG;
  const TableChange change;
  Entry* entry = freeEntry();
  if (!entry)
    return EMFILE;
  fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return errno;
  std::memcpy(entry->path, candidate.c_str(), candidate.size() + 1);
  entry->used.store(true, std::memory_order_release);
  name_ = std::move(candidate); // takes its buffer: allocates nothing
  return 0;
}

void TemporaryOutput::closeFile() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

int TemporaryOutput::putInPlace() {
  if (name_.empty())
    return EBADF;
  const int file = fd_;
  fd_ = -1;
  if (file >= 0 && close(file) != 0)
    return errno;
  const TableChange change;
  if (std::rename(name_.c_str(), target_.c_str()) != 0)
    return errno;
  forget(name_);
  name_.clear();
  return 0;
}

void TemporaryOutput::remove() {
  closeFile();
  if (name_.empty())
    return;
  const TableChange change;
  unlink(name_.c_str());
  forget(name_);
  name_.clear();
}

// Only a signal whose action is the default one takes the handler: one that
// is ignored (under nohup, or SIGPIPE by a parent that wants EPIPE) stays
// ignored, and one with a handler of its own keeps it (a profiler's SIGPROF).
void removeTemporariesOnSignals() {
  struct sigaction removal {};
  removal.sa_handler = removeTemporariesAndEnd;
  removal.sa_mask = temporaryRemovalSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current;
    if (sigismember(&removal.sa_mask, signal) == 1 && sigaction(signal, nullptr, &current) == 0 &&
        !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
      sigaction(signal, &removal, nullptr);
  }
}
