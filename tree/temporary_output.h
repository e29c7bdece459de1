// The file that a writer fills in place of an output until it is complete
// (BIOfs::Replace). It is made in the output's folder under a fresh name,
// exclusively: never through a link, never over anything already there, so
// that two writers of one output never share it. Once whole it is renamed
// over the output; until then the output stays as it was, and a signal that
// ends the process (see removeTemporariesOnSignals) removes it.
#pragma once

#include <csignal>
#include <string>

// A fresh name for a temporary file of `target`: its path with a random part
// and ".part" added ("out.cache" -> "out.cache.Xq3f9ZaB.part"; a long file
// name is shortened so that the name stays within the system's limit).
std::string temporaryNameFor(const std::string& target);

// Creates the temporary file of `target` for writing and returns its
// descriptor, or -1 with errno set. Names are taken from `nameFor` until one
// is free: a name that is taken, by a file, a link or anything else, is never
// opened. The name used is left in `name`. The file gets the permission bits
// of the file it is to replace, or when there is none those of any new file
// (0666 less the umask).
int createTemporaryFor(const std::string& target, std::string& name,
                       std::string (*nameFor)(const std::string&) = temporaryNameFor);

// Renames temporary `name` over `target`. Returns 0, or errno of the failed
// rename, which leaves both as they were.
//
// The new file is not synced to the disk first: that would hold the writer
// up until the disk has taken every byte (half as long again for a large
// conversion, and more on a busy disk). The rename is atomic for every
// reader while the system runs; after a crash, the file systems that order a
// replacing rename after the new file's data (ext4 does by default) show the
// old file or the new one, whole.
int putTemporaryInPlace(const std::string& name, const std::string& target);

// Removes temporary `name`.
void removeTemporary(const std::string& name);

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
