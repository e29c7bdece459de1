// The file that a writer fills in place of an output until it is complete
// (BIOfs::Replace). It is made in the output's folder under a fresh name,
// exclusively: never through a link, never over anything already there, so
// that two writers of one output never share it. Once whole it is renamed
// over the output; until then the output stays as it was. One object owns
// it from its creation (TemporaryOutput), so that nothing that fails after
// that leaves it behind, and a signal that ends the process (see
// removeTemporariesOnSignals) removes it too.
#pragma once

#include <csignal>
#include <string>

// A fresh name for a temporary file of `target`: its path with a random part
// and ".part" added ("out.cache" -> "out.cache.Xq3f9ZaB.part"; a long file
// name is shortened so that the name stays within the system's limit).
std::string temporaryNameFor(const std::string& target);

// The temporary file of one output, owned from the moment it exists until it
// is renamed over the output or removed: whatever ends the owner's scope, an
// exception at any allocation included, closes and removes it, and so does a
// signal that ends the process (see removeTemporariesOnSignals).
class TemporaryOutput {
public:
  // Creates the temporary file of `target` for writing. Names are taken from
  // `nameFor` until one is free: a name that is taken, by a file, a link or
  // anything else, is never opened. The file gets the permission bits of the
  // file it is to replace, or when there is none those of any new file (0666
  // less the umask). When that fails, fd() is -1 and error() tells why. It
  // throws (std::bad_alloc) only before the file exists.
  explicit TemporaryOutput(const std::string& target,
                           std::string (*nameFor)(const std::string&) = temporaryNameFor);
  ~TemporaryOutput() { remove(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // The file open for writing; -1 when it was not created, or once closed.
  int fd() const { return fd_; }
  // errno of the failed creation, or 0.
  int error() const { return error_; }
  // The file's name while it exists; empty otherwise.
  const std::string& name() const { return name_; }

  // Closes the file and renames it over the target. Returns 0, or errno of
  // the failed close or rename, which leaves the target as it was and the
  // file to the destructor or remove().
  //
  // The new file is not synced to the disk first: that would hold the writer
  // up until the disk has taken every byte (half as long again for a large
  // conversion, and more on a busy disk). The rename is atomic for every
  // reader while the system runs; after a crash, the file systems that order
  // a replacing rename after the new file's data (ext4 does by default) show
  // the old file or the new one, whole.
  int putInPlace();

  // Closes and removes the file now; nothing when there is none.
  void remove();

private:
  // Creates the file at `candidate` exclusively, enters it in the table of
  // the signal handler and takes the name; errno when that fails (EEXIST:
  // the name is taken).
  int create(std::string& candidate);
  void closeFile();

  const std::string target_;
  std::string name_;
  int fd_ = -1;
  int error_ = 0;
};

// From now on every signal that a user, another process, a closed pipe, a
// limit or a timer may send to end the process (INT, TERM, HUP, QUIT, PIPE,
// USR1, XCPU, ALRM, the real-time signals and the like; not SIGXFSZ, nor the
// signals of faults and bugs such as SEGV or ABRT) removes every temporary
// file there is and then ends the process as it would have without a handler
// (a signal that is ignored, or has a handler already, keeps it). For a
// process that writes outputs and ends.
void removeTemporariesOnSignals();

// Those signals. A thread that must not take them (a worker, which may be in
// the middle of anything when they come) blocks them.
sigset_t temporaryRemovalSignals();
