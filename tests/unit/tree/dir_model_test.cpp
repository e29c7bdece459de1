// DirModel: listings of made and real trees, the working directory, changeDir
// and places.
#include "dir_model.h"
#include "scratch.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// The process's working directory, the user-folder variables and the drive
// mask are process-wide; every test gets them back as they were.
class DirModelTest : public testing::Test {
protected:
  // Only the variables that are set are recorded, so an unset variable and an empty one stay
  // distinct when TearDown puts them back.
  void SetUp() override {
    startDir = fs::current_path();
    for (const char* name : {"USERPROFILE", "HOME"})
      if (const char* value = std::getenv(name))
        savedEnv.push_back({name, value});
  }
  // Both variables are unset first and only the recorded ones are set again, so a variable that
  // was unset before the test ends unset even after a case set it.
  void TearDown() override {
    fs::current_path(startDir);
    unsetenv("USERPROFILE");
    unsetenv("HOME");
    for (const auto& [name, value] : savedEnv)
      setenv(name.c_str(), value.c_str(), 1);
    // savedMask was captured when the fixture was built, before any test assigned
    // DirModel::driveMask, so this restores the process-wide function.
    DirModel::driveMask = savedMask;
  }

  // Makes each name under the scratch directory: "d/" a directory, "a->b" a
  // symbolic link to b, anything else an empty file.
  void make(const Names& names) {
    // The arrow is checked before the trailing slash, so "x->d/" makes a link whose target is "d/"
    // rather than a directory.
    for (const std::string& name : names) {
      const size_t arrow = name.find("->");
      // Link targets are written as given, so a relative target such as "real" in "toDir->real"
      // resolves against the link's own directory, not the working directory.
      if (arrow != std::string::npos)
        fs::create_symlink(name.substr(arrow + 2), scratch / name.substr(0, arrow));
      else if (name.back() == '/')
        fs::create_directories(scratch / name);
      else
        std::ofstream(scratch / name);
    }
  }

  fs::path startDir;
  std::vector<std::pair<std::string, std::string>> savedEnv;
  // The default member initializer runs before SetUp and before the test body, so it holds the
  // mask in force when the test began.
  unsigned (*savedMask)() = DirModel::driveMask;
  TempDir scratch;
};

// std::getline gives no empty entry for a final newline, and empty text gives an empty list, which
// matches the lists DirModel builds.
Names lines(const std::string& text) {
  Names result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// ".." always comes first, then byte order, where "A" sorts before "b"; the hidden directory ".h"
// is dropped while the hidden file ".hid" is kept.
TEST_F(DirModelTest, SortsDirsAndFilesSkippingDotAndHiddenDirs) {
  make({"b/", "A/", ".h/", "z", ".hid"});
  DirModel model;
  model.refresh(scratch.path);
  EXPECT_EQ(model.dirs, (Names{"..", "A", "b"}));
  EXPECT_EQ(model.files, (Names{".hid", "z"}));
}

// Links are classed by what they open as: "toDir" lists as a directory, while "toFile" and the
// dangling link, which opens as nothing, list as files.
TEST_F(DirModelTest, EntriesCountAsDirectoriesWhenTheyOpenAsOne) {
  make({"real/", "toDir->real", "file", "toFile->file", "dangling->missing"});
  DirModel model;
  model.refresh(scratch.path);
  EXPECT_EQ(model.dirs, (Names{"..", "real", "toDir"}));
  EXPECT_EQ(model.files, (Names{"dangling", "file", "toFile"}));
}

// A listing of a path below the working directory, with several
// subdirectories, must probe each one where it is.
TEST_F(DirModelTest, RelativePathWithSeveralSubdirectories) {
  // "top/x/inner/" is a grandchild and must not appear in the listing of "top".
  make({"top/x/", "top/y/", "top/z/", "top/f", "top/x/inner/"});
  fs::current_path(scratch.path);
  DirModel model;
  model.refresh("top");
  EXPECT_EQ(model.dirs, (Names{"..", "x", "y", "z"}));
  EXPECT_EQ(model.files, (Names{"f"}));
  EXPECT_EQ(fs::current_path(), fs::path(scratch.path));
  EXPECT_EQ(model.cwd, scratch.path);
}

TEST_F(DirModelTest, ListingDoesNotMoveTheWorkingDirectory) {
  make({"a/", "b/", "c"});
  DirModel model;
  model.refresh(scratch.path);
  EXPECT_EQ(fs::current_path(), startDir);
  EXPECT_EQ(model.cwd, startDir.string());
}

// A path that does not list still leaves places filled, with "/" last, and cwd set to the
// unchanged working directory.
TEST_F(DirModelTest, MissingPathGivesEmptyListsButPlacesAndCwd) {
  DirModel model;
  model.refresh(scratch / "missing");
  EXPECT_TRUE(model.dirs.empty());
  EXPECT_TRUE(model.files.empty());
  EXPECT_EQ(model.places.back(), "/");
  EXPECT_EQ(model.cwd, startDir.string());
}

TEST_F(DirModelTest, ChangeDirMovesUpAndDownAndStaysOnFailure) {
  make({"parent/child/", "parent/child/leaf", "parent/sibling/"});
  DirModel model;
  model.changeDir(scratch / "parent/child");
  EXPECT_EQ(model.cwd, scratch / "parent/child");
  EXPECT_EQ(model.files, (Names{"leaf"}));

  // ".." is taken relative to the directory the previous changeDir moved the process into, which
  // shows that changeDir really changes the working directory.
  model.changeDir("..");
  EXPECT_EQ(fs::current_path(), fs::path(scratch / "parent"));
  EXPECT_EQ(model.cwd, scratch / "parent");
  EXPECT_EQ(model.dirs, (Names{"..", "child", "sibling"}));

  // A failed change keeps cwd and both lists as they were after the last successful one.
  model.changeDir("/does/not/exist");
  EXPECT_EQ(model.cwd, scratch / "parent");
  EXPECT_EQ(model.dirs, (Names{"..", "child", "sibling"}));
}

// Twelve components of 100 letters add 1212 characters to the scratch path.
TEST_F(DirModelTest, WorkingDirectoryLongerThanAnyFixedBuffer) {
  std::string deep = scratch.path;
  for (int i = 0; i < 12; ++i)
    deep += "/" + std::string(100, char('a' + i));
  fs::create_directories(deep);
  DirModel model;
  model.changeDir(deep);
  EXPECT_EQ(model.cwd, deep);
  EXPECT_EQ(model.dirs, (Names{".."}));
}

TEST_F(DirModelTest, PlacesAreDrivesThenUserFolderThenRoot) {
  const struct {
    const char* what;
    unsigned (*mask)();
    const char* userProfile; // null: unset
    const char* home;
    Names places;
  } cases[] = {
      {"drives A and D, USERPROFILE", [] { return 0b1001u; }, "/u", "/h", {"A:", "D:", "/u", "/"}},
      {"no drives, HOME only", DirModel::driveMask, nullptr, "/h", {"/h", "/"}},
      {"empty USERPROFILE", DirModel::driveMask, "", "/h", {"/h", "/"}},
      {"no drives on Linux, nothing set", DirModel::driveMask, nullptr, nullptr, {"/"}},
      {"all drives", [] { return ~0u; }, nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DirModel::driveMask = c.mask;
    // A null value in the pair means the variable is unset for this case.
    for (auto [name, value] : {std::pair{"USERPROFILE", c.userProfile}, {"HOME", c.home}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    Names expected = c.places;
    // An empty expected list stands for all 26 drives "A:" to "Z:" and then "/", which ~0u must
    // produce.
    if (expected.empty()) {
      for (char letter = 'A'; letter <= 'Z'; ++letter)
        expected.push_back({letter, ':'});
      expected.push_back("/");
    }
    DirModel model;
    model.refresh(scratch.path);
    EXPECT_EQ(model.places, expected);
  }
}

// Real trees against find(1), which follows links with -L as opening does.
TEST_F(DirModelTest, ListingsOfRealTreesMatchFind) {
  make({"sub/", "sub/two/", ".hidden/", "link->sub", "plain", ".dotfile"});
  const Names trees = {scratch.path, "/etc",          "/usr/include",        "/usr/share",
                       testData(""), sampleDicom(""), sampleDicom("ct_head")};
  for (const std::string& tree : trees) {
    SCOPED_TRACE(tree);
    // find -L follows links as opening does, so "link" counts as a directory; the depth limits
    // keep only direct entries, ".." is echoed first, grep drops hidden directory names, and
    // LC_ALL=C sorts both lists by bytes.
    const std::string find = "cd '" + tree + "' && find -L . -mindepth 1 -maxdepth 1 ";
    Names dirs = lines(shellOutput("{ echo ..; " + find +
                                   "-type d -printf '%f\\n' | grep -v '^\\.'; } | LC_ALL=C sort"));
    Names files = lines(shellOutput(find + "! -type d -printf '%f\\n' | LC_ALL=C sort"));
    DirModel model;
    model.refresh(tree);
    EXPECT_EQ(model.dirs, dirs);
    EXPECT_EQ(model.files, files);
    // Requiring more than two entries stops a tree that listed empty on both sides from passing.
    EXPECT_GT(model.dirs.size() + model.files.size(), 2u);
  }
}

} // namespace
