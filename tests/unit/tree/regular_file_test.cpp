// RegularFile: the open is the check (anything but a regular file is refused
// at once, a named pipe without blocking), and what it reads is the file it
// opened, up to the size it had then, whatever happens to the name.
#include "regular_file.h"

#include "pipe_swap.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string readAll(const RegularFile& file) {
  std::string bytes(size_t(file.size()), '\0');
  bytes.resize(file.readAt(0, &bytes[0], bytes.size()));
  return bytes;
}

TEST(RegularFile, OnlyARegularFileOpens) {
  TempDir dir;
  const std::string pipe = dir / "pipe", missing = dir / "missing";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {pipe, "it is not a regular file"}, // a blocking open would wait for a writer
      {dir.path, "it is not a regular file"}, {"/dev/zero", "it is not a regular file"},
      {missing, std::strerror(ENOENT)},       {"", std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    bool open = true;
    std::string error;
    EXPECT_TRUE(endsWithoutBlocking(pipe, [&] {
      const RegularFile file(c.path.c_str());
      open = file.isOpen();
      error = file.error();
    })) << c.path;
    EXPECT_FALSE(open) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  const RegularFile none(nullptr);
  EXPECT_FALSE(none.isOpen());
  char byte;
  EXPECT_EQ(none.readAt(0, &byte, 1), 0u);
}

// What a name is comes before any open: opening a device may have effects (a
// watchdog starts, a tape rewinds), and opening a named pipe lets its writer
// on. The kernel reports every open of a watched name (inotify), at once.
TEST(RegularFile, NothingButARegularFileIsEverOpened) {
  TempDir dir;
  const std::string pipe = dir / "pipe", folder = dir / "folder", file = dir / "file";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(file) << "bytes";
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string& path : {pipe, folder, file}) {
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    const bool open = RegularFile(path.c_str()).isOpen();
    inotify_event events[4];
    const ssize_t opened = read(watch, events, sizeof events);
    EXPECT_EQ(opened > 0, open) << path;
  }
  close(watch);
}

TEST(RegularFile, ReadsTheFileItOpenedWhateverBecomesOfTheName) {
  TempDir dir;
  const std::string path = dir / "f", other = dir / "other";
  std::ofstream(path, std::ios::binary) << "the original bytes";
  const RegularFile file(path.c_str());
  ASSERT_TRUE(file.isOpen()) << file.error();
  EXPECT_EQ(file.error(), std::string());

  std::ofstream(other, std::ios::binary) << "another file, longer than the first";
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(readAll(file), "the original bytes");
  ASSERT_TRUE(replaceWithPipe(path));
  EXPECT_EQ(readAll(file), "the original bytes");
}

// Bytes written after the open are past the size it took and are not read;
// a read asks for any part of the file and gets at most what is left.
TEST(RegularFile, ReadsStopAtTheSizeItHadWhenOpened) {
  TempDir dir;
  const std::string path = dir / "f";
  std::ofstream(path, std::ios::binary) << "0123456789";
  const RegularFile file(path.c_str());
  std::ofstream(path, std::ios::binary | std::ios::app) << "grown";
  ASSERT_EQ(file.size(), 10u);
  const struct {
    uint64_t offset;
    size_t count;
    std::string read;
  } cases[] = {{0, 4, "0123"}, {6, 100, "6789"}, {9, 1, "9"}, {10, 5, ""}, {1000, 5, ""}};
  for (const auto& c : cases) {
    std::string buffer(c.count, '\0');
    buffer.resize(file.readAt(c.offset, &buffer[0], c.count));
    EXPECT_EQ(buffer, c.read) << c.offset << " " << c.count;
  }
}

} // namespace
