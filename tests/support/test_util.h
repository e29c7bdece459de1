// Small helpers shared by the tests: the text a call throws, a scratch
// directory that removes itself, a file's bytes and a folder's names.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// The const char* text that call() throws, or "" when it throws nothing.
template <class Call> std::string thrownText(Call&& call) {
  try {
    call();
  } catch (const char* text) {
    return text ? text : "";
  }
  return "";
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Unique per object, so parallel test
// runs never share one.
class TempDir {
public:
  // Under `parent`, by default the system's temporary directory.
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "isoslab-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw "mkdtemp failed";
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path + "/" + name; }

  std::string path;
};

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder (not below it), in order.
inline std::set<std::string> folderNames(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.insert(entry.path().filename().string());
  return names;
}
