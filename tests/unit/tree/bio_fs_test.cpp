// BIOfs: exact reads and writes, end of file, files that do not open, write
// failures reported by write() or close() with the system's reason, and a
// replacing writer that leaves the old file as it was until close().
#include "bio_fs.h"
#include "failing_new.h"
#include "pipe_swap.h"
#include "regular_file.h"
#include "scratch.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string patternBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(BIOfs, WritesAndReadsBackInExactChunks) {
  const std::vector<int> chunks = {1, 0, 7, 4096, 100000, 3, 65535, 1, 65536, 2};
  const std::string bytes = patternBytes(1 + 7 + 4096 + 100000 + 3 + 65535 + 1 + 65536 + 2);
  TempDir dir;
  const std::string path = dir / "f.bin";
  for (const BIOfs::Mode mode : {BIOfs::Replace, BIOfs::Write}) {
    BIOfs out(path, mode);
    EXPECT_EQ(out.bytesLeft(), -1);
    size_t at = 0;
    for (int n : chunks) {
      out.write(bytes.data() + at, n);
      at += n;
    }
    out.close();
    EXPECT_EQ(out.error(), 0);
    EXPECT_TRUE(fileBytes(path) == bytes) << mode;
    EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"f.bin"});
  }

  BIOfs in(path, BIOfs::Read);
  std::string got(bytes.size(), '\0');
  size_t at = 0;
  for (int n : chunks) {
    EXPECT_EQ(in.bytesLeft(), static_cast<int64_t>(bytes.size() - at));
    in.read(&got[at], n);
    at += n;
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(in.bytesLeft(), 0);
  char c;
  EXPECT_EQ(thrownText([&] { in.read(&c, 1); }), "read error");
}

TEST(BIOfs, ReadingPastTheEndThrowsAfterStoringWhatWasThere) {
  TempDir dir;
  const std::string path = dir / "abc";
  std::ofstream(path) << "abc";

  BIOfs exact(path, BIOfs::Read);
  char three[3];
  exact.read(three, 3);
  EXPECT_EQ(std::string(three, 3), "abc");

  BIOfs over(path, BIOfs::Read);
  char four[4] = {};
  EXPECT_EQ(thrownText([&] { over.read(four, 4); }), "read error");
  EXPECT_EQ(std::string(four, 3), "abc");
  EXPECT_EQ(over.bytesLeft(), 0);
}

TEST(BIOfs, MissingFileFailsOnTheFirstRead) {
  BIOfs in("/nonexistent/dir/f", BIOfs::Read);
  EXPECT_EQ(in.bytesLeft(), -1);
  char c;
  in.read(&c, 0);
  EXPECT_EQ(thrownText([&] { in.read(&c, 1); }), "read error");
}

// A device, a named pipe (whose open would wait for a writer) or a directory
// is not opened for reading: each fails on its first read like a missing file.
TEST(BIOfs, ReadingSomethingElseThanARegularFileFailsAtOnce) {
  TempDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), pipe, dir.path}) {
    BIOfs in(path, BIOfs::Read);
    EXPECT_EQ(in.bytesLeft(), -1) << path;
    char block[16];
    EXPECT_EQ(thrownText([&] { in.read(block, sizeof block); }), "read error") << path;
  }
}

// A stream over a file its caller opened reads that file, from its start,
// also once the name is given to a pipe; two streams over one file keep
// their own positions. A file that is not open reads like a missing one.
TEST(BIOfs, ReadsAFileOpenedBeforeItsNameWasReplaced) {
  const std::string bytes = patternBytes(3 << 20);
  TempDir dir;
  const std::string path = dir / "f.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  const auto file = std::make_shared<const RegularFile>(path.c_str());
  ASSERT_TRUE(replaceWithPipe(path));
  for (const BIOfs::Mode mode : {BIOfs::Read, BIOfs::ReadOnWorkers}) {
    BIOfs in(file, mode), again(file, mode);
    std::string got(bytes.size(), '\0');
    char first[5];
    again.read(first, sizeof first);
    ASSERT_TRUE(in.readsLater(got.size()) ==
                (mode == BIOfs::ReadOnWorkers && workers::count() > 1));
    if (in.readsLater(got.size()))
      in.readLater(&got[0], got.size());
    else
      in.read(&got[0], int(got.size()));
    in.awaitReads();
    EXPECT_TRUE(got == bytes) << mode;
    EXPECT_EQ(std::string(first, sizeof first), bytes.substr(0, sizeof first));
    EXPECT_EQ(in.bytesLeft(), 0);
  }

  BIOfs pipe(std::make_shared<const RegularFile>(path.c_str()), BIOfs::Read);
  EXPECT_EQ(pipe.bytesLeft(), -1);
  char c;
  EXPECT_EQ(thrownText([&] { pipe.read(&c, 1); }), "read error");
}

// A stream opened with ReadOnWorkers hands the large blocks to the workers
// and reads the rest at once; either way every byte lands where it belongs.
// With one thread, or opened with Read, it reads everything at once.
TEST(BIOfs, LargeBlocksReadOnTheWorkersArriveWhole) {
  const std::vector<int> pieces = {4, 70000, 16, 3 << 20, 65535, 8, 65536, 1, 200000};
  size_t total = 0;
  for (int n : pieces)
    total += size_t(n);
  const std::string bytes = patternBytes(total);
  TempDir dir;
  const std::string path = dir / "f.bin";
  std::ofstream(path, std::ios::binary) << bytes;

  for (const BIOfs::Mode mode : {BIOfs::Read, BIOfs::ReadOnWorkers}) {
    for (const unsigned threads : {1u, 0u}) {
      SCOPED_TRACE(std::to_string(int(mode)) + " threads " + std::to_string(threads));
      workers::setLimit(threads);
      const bool onWorkers = mode == BIOfs::ReadOnWorkers && workers::count() > 1;
      BIOfs in(path, mode);
      std::vector<std::vector<char>> blocks;
      size_t at = 0;
      for (int n : pieces) {
        blocks.emplace_back(size_t(n));
        const bool later = in.readsLater(uint64_t(n));
        EXPECT_EQ(later, onWorkers && n >= 65536) << n;
        if (later)
          in.readLater(blocks.back().data(), uint64_t(n));
        else
          in.read(blocks.back().data(), n);
        at += size_t(n);
        EXPECT_EQ(in.bytesLeft(), int64_t(total - at));
      }
      in.awaitReads();
      std::string got;
      for (const auto& block : blocks)
        got.append(block.data(), block.size());
      EXPECT_EQ(got, bytes);
      char c;
      EXPECT_EQ(thrownText([&] { in.read(&c, 1); }), "read error");
    }
  }
  workers::setLimit(0);
}

// A block whose bytes are gone by the time the workers read it (the file
// shrank after it was opened) makes awaitReads throw, once.
TEST(BIOfs, BlockCutShortOnTheWorkersFailsAwaitReads) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core: blocks are read at once";
  TempDir dir;
  const std::string path = dir / "f.bin";
  std::ofstream(path, std::ios::binary) << patternBytes(1 << 20);
  BIOfs in(path, BIOfs::ReadOnWorkers);
  char head[16];
  in.read(head, sizeof head);
  ASSERT_EQ(truncate(path.c_str(), 1 << 19), 0);
  std::vector<char> block((1 << 20) - sizeof head);
  ASSERT_TRUE(in.readsLater(block.size()));
  in.readLater(block.data(), block.size());
  EXPECT_EQ(in.bytesLeft(), 0);
  EXPECT_EQ(thrownText([&] { in.awaitReads(); }), "read error");
  EXPECT_EQ(thrownText([&] { in.awaitReads(); }), "");
}

// When the last blocks cannot be queued (no memory for the job), awaitReads
// still waits for the jobs queued before, then throws: the caller may free
// every block once it returns or throws, and the blocks never queued stay
// unread.
TEST(BIOfs, AwaitReadsEndsTheQueuedReadsWhenTheLastCannotBeQueued) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core: blocks are read at once";
  const size_t queued = 4 << 20, notQueued = 1 << 20; // a job takes about 2 MiB
  const std::string bytes = patternBytes(queued + notQueued);
  TempDir dir;
  const std::string path = dir / "f.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  // Every worker is kept busy, so that the queued reads wait for the thread
  // that awaits them.
  std::atomic<bool> release{false};
  std::atomic<unsigned> busy{0};
  JobGroup blockers;
  blockers.run(
      [&] {
        ++busy;
        while (!release.load())
          std::this_thread::yield();
      },
      workers::count() - 1);
  while (busy.load() < workers::count() - 1)
    std::this_thread::yield();

  BIOfs in(path, BIOfs::ReadOnWorkers);
  std::vector<char> first(queued, '\0'), last(notQueued, '\0');
  in.readLater(first.data(), first.size());
  in.readLater(last.data(), last.size());
  failingNew::arm(0);
  EXPECT_THROW(in.awaitReads(), std::bad_alloc);
  EXPECT_TRUE(failingNew::disarm());
  EXPECT_EQ(std::string(first.data(), first.size()), bytes.substr(0, queued));
  release = true;
  blockers.wait();
  EXPECT_NO_THROW(in.awaitReads());
  EXPECT_EQ(std::string(last.data(), last.size()), std::string(notQueued, '\0'));
}

TEST(BIOfs, WritingTruncates) {
  TempDir dir;
  const std::string path = dir / "f";
  std::ofstream(path) << "a much longer old content";
  BIOfs out(path, BIOfs::Write);
  out.write("new", 3);
  out.close();
  EXPECT_EQ(fileBytes(path), "new");
}

TEST(BIOfs, DestructorFlushesAWriterThatWasNotClosed) {
  TempDir dir;
  const std::string path = dir / "f";
  { BIOfs(path, BIOfs::Write).write("kept", 4); }
  EXPECT_EQ(fileBytes(path), "kept");
}

// Every way a written file can end up incomplete is reported, by write() when
// the failure shows at once, else by close(), and error() gives the reason.
TEST(BIOfs, WriteFailuresAreReported) {
  const std::string small = "0123456789";
  const std::string large = patternBytes(1 << 20); // more than the stream buffers
  const struct {
    const char* what;
    const char* path;
    const std::string* bytes; // null: close without writing
    const char* writeThrows;
    const char* closeThrows;
    int error;
  } cases[] = {
      {"no directory, nothing written", "/nonexistent/dir/f", nullptr, "", "write error", ENOENT},
      {"no directory", "/nonexistent/dir/f", &small, "write error", "write error", ENOENT},
      {"full device, buffered", "/dev/full", &small, "", "write error", ENOSPC},
      {"full device, unbuffered", "/dev/full", &large, "write error", "write error", ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BIOfs out(c.path, BIOfs::Write);
    if (c.bytes) {
      EXPECT_EQ(thrownText([&] { out.write(c.bytes->data(), int(c.bytes->size())); }),
                c.writeThrows);
    }
    EXPECT_EQ(thrownText([&] { out.close(); }), c.closeThrows);
    EXPECT_EQ(thrownText([&] { out.close(); }), "");
    EXPECT_EQ(out.error(), c.error);
  }
}

// A replacing writer leaves the old file as it was, and nothing beside it,
// until close() has put the new one in its place; one that is destroyed
// without close() leaves nothing at all.
TEST(BIOfs, ReplaceShowsTheNewFileOnlyOnceClosed) {
  TempDir dir;
  const std::string path = dir / "f";
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "over an old file" : "a new file");
    const std::set<std::string> before =
        exists ? std::set<std::string>{"f"} : std::set<std::string>{};
    if (exists)
      std::ofstream(path) << "a much longer old content";
    for (const bool closes : {false, true}) {
      {
        BIOfs out(path, BIOfs::Replace);
        out.write("new", 3);
        EXPECT_EQ(fs::exists(path), exists);
        EXPECT_EQ(fileBytes(path), exists ? "a much longer old content" : "");
        EXPECT_EQ(folderNames(dir.path).size(), before.size() + 1);
        if (closes)
          out.close();
      }
      if (closes) {
        EXPECT_EQ(fileBytes(path), "new");
        EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"f"});
      } else {
        EXPECT_EQ(folderNames(dir.path), before);
      }
    }
    std::filesystem::remove(path);
  }
}

// The new file has the permissions of the file it replaces, or those of any
// new file of the process (0666 less the umask).
TEST(BIOfs, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir / "f";
  const struct {
    mode_t umask;
    int oldMode; // -1: no old file
  } cases[] = {{022, -1}, {027, -1}, {077, -1}, {022, 0640}, {077, 0644}, {022, 0444}, {0, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", old " << c.oldMode);
    std::filesystem::remove(path);
    if (c.oldMode >= 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(chmod(path.c_str(), mode_t(c.oldMode)), 0);
    }
    const mode_t saved = umask(c.umask);
    {
      BIOfs out(path, BIOfs::Replace);
      out.write("new", 3);
      out.close();
    }
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const mode_t expected = c.oldMode >= 0 ? mode_t(c.oldMode) : 0666 & ~c.umask;
    EXPECT_EQ(info.st_mode & 07777, expected);
    EXPECT_EQ(fileBytes(path), "new");
  }
}

// A replacing writer that fails says why and leaves the old file, or no
// file, and nothing beside it: at the open (no folder), at a write (the file
// size limit, with SIGXFSZ ignored as the conversion does) and at the rename
// (a folder in the file's place).
TEST(BIOfs, FailedReplaceLeavesTheOldFile) {
  TempDir dir;
  const std::string file = dir / "f", folder = dir / "folder";
  std::ofstream(file) << "old";
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/inside") << "kept";
  const std::string large = patternBytes(1 << 20);
  const struct {
    const char* what;
    std::string path;
    rlim_t sizeLimit; // RLIM_INFINITY: none
    const char* writeThrows;
    int error;
  } cases[] = {
      {"no folder", dir / "no/f", RLIM_INFINITY, "write error", ENOENT},
      {"file size limit", file, 1000, "write error", EFBIG},
      {"folder in the place", folder, RLIM_INFINITY, "", EISDIR},
  };
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = c.sizeLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
      BIOfs out(c.path, BIOfs::Replace);
      EXPECT_EQ(thrownText([&] { out.write(large.data(), int(large.size())); }), c.writeThrows);
      EXPECT_EQ(thrownText([&] { out.close(); }), "write error");
      EXPECT_EQ(out.error(), c.error);
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(fileBytes(file), "old");
    EXPECT_EQ(fileBytes(folder + "/inside"), "kept");
    EXPECT_EQ(folderNames(dir.path), (std::set<std::string>{"f", "folder"}));
  }
  std::signal(SIGXFSZ, previous);
}

// Whichever allocation of a replacing write fails, each in turn until the
// write gets through, the old file stays as it was (or there is none) and
// nothing is left beside it: the new file is removed however the stream
// ends, its construction included.
TEST(BIOfs, ReplaceThatRunsOutOfMemoryLeavesNoNewFile) {
  TempDir dir;
  const std::string path = dir / "f";
  const std::string bytes = "new" + patternBytes(1 << 20); // buffered, then written at once
  for (const bool exists : {true, false}) {
    if (exists)
      std::ofstream(path) << "old";
    const std::set<std::string> before =
        exists ? std::set<std::string>{"f"} : std::set<std::string>{};
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(std::string(exists ? "over an old file" : "a new file") + ", allocation " +
                   std::to_string(n) + " fails");
      ASSERT_LT(n, 1000u);
      failingNew::arm(n);
      try {
        BIOfs out(path, BIOfs::Replace);
        out.write(bytes.data(), 3);
        out.write(bytes.data() + 3, int(bytes.size() - 3));
        out.close();
      } catch (const std::bad_alloc&) {
      }
      if (!failingNew::disarm())
        break;
      EXPECT_EQ(folderNames(dir.path), before);
      EXPECT_EQ(fileBytes(path), exists ? "old" : "");
    }
    EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"f"});
    EXPECT_EQ(fileBytes(path), bytes);
    fs::remove(path);
  }
}

TEST(BIOfs, WrongDirectionNegativeCountAndClosedStreamThrow) {
  TempDir dir;
  const std::string path = dir / "f";
  BIOfs out(path, BIOfs::Write);
  char c = 'x';
  EXPECT_EQ(thrownText([&] { out.read(&c, 1); }), "read error");
  EXPECT_EQ(thrownText([&] { out.write(&c, -1); }), "write error");
  out.write(&c, 1);
  out.close();
  EXPECT_EQ(thrownText([&] { out.write(&c, 1); }), "write error");

  BIOfs in(path, BIOfs::Read);
  EXPECT_EQ(thrownText([&] { in.write(&c, 1); }), "write error");
  EXPECT_EQ(thrownText([&] { in.read(&c, -1); }), "read error");
  in.close();
  EXPECT_EQ(thrownText([&] { in.read(&c, 1); }), "read error");
  EXPECT_EQ(in.bytesLeft(), -1);
}

} // namespace
