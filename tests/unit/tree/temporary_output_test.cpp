// Temporary output files: fresh names beside the output, exclusive creation
// that never opens what is already there (links above all), and removal.
#include "temporary_output.h"

#include "scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  std::string name;
  const int fd = createTemporaryFor(target, name, plantedName);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(name, free);
  EXPECT_EQ(nextCandidate, candidates.size());
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_EQ(fileBytes(free), "new");
  EXPECT_EQ(fileBytes(victim), "victim");
  EXPECT_EQ(fileBytes(plain), "plain");
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
  EXPECT_TRUE(fs::is_symlink(symlinked));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_empty(folder));
  removeTemporary(name);
  EXPECT_FALSE(fs::exists(free));

  // When every name tried is taken the creation fails, creating nothing.
  const std::set<std::string> before = folderNames(dir.path);
  candidates.assign(1000, symlinked);
  nextCandidate = 0;
  errno = 0;
  EXPECT_EQ(createTemporaryFor(target, name, plantedName), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(folderNames(dir.path), before);
  EXPECT_EQ(fileBytes(victim), "victim");
}

TEST(TemporaryOutput, PutInPlaceReplacesTheTarget) {
  TempDir dir;
  const std::string target = dir / "out";
  std::ofstream(target) << "old";
  std::string name;
  const int fd = createTemporaryFor(target, name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_EQ(putTemporaryInPlace(name, target), 0);
  EXPECT_EQ(fileBytes(target), "new");
  EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"out"});
  // A rename that fails reports errno and leaves both.
  const std::string folder = dir / "folder";
  fs::create_directory(folder);
  const int second = createTemporaryFor(folder, name);
  ASSERT_GE(second, 0);
  close(second);
  EXPECT_EQ(putTemporaryInPlace(name, folder), EISDIR);
  EXPECT_TRUE(fs::exists(name));
  removeTemporary(name);
  EXPECT_EQ(folderNames(dir.path), (std::set<std::string>{"folder", "out"}));
}

} // namespace
