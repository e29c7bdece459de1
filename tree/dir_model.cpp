// Directory listing over POSIX directory streams.
#include "dir_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

unsigned noDrives() { return 0; }

// The working directory of any length; empty when it cannot be read.
std::string currentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(&buffer[0], buffer.size()))
      return buffer.c_str();
    if (errno != ERANGE)
      return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The user's folder: "USERPROFILE" where it is set (Windows), else "HOME".
const char* userFolder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return value;
  }
  return nullptr;
}

bool opensAsDirectory(const std::string& path) {
  DIR* probe = opendir(path.c_str());
  if (!probe)
    return false;
  closedir(probe);
  return true;
}

} // namespace

unsigned (*DirModel::driveMask)() = noDrives;

void DirModel::refresh(const std::string& path) {
  places.clear();
  const unsigned drives = driveMask();
  for (int bit = 0; bit < 26; ++bit)
    if (drives & (1u << bit))
      places.push_back({static_cast<char>('A' + bit), ':'});
  if (const char* home = userFolder())
    places.push_back(home);
  places.push_back("/");

  files.clear();
  dirs.clear();
  cwd = currentDirectory();

  DIR* listing = opendir(path.c_str());
  if (!listing)
    return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == ".")
      continue;
    // Probing path/name keeps the working directory fixed, so relative paths
    // list correctly.
    if (!opensAsDirectory(path + "/" + name))
      files.push_back(name);
    else if (name[0] != '.' || name == "..")
      dirs.push_back(name);
  }
  closedir(listing);

  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
}

void DirModel::changeDir(const std::string& path) {
  // A failure is not reported: the listing then shows the directory we stayed in.
  [[maybe_unused]] const int failed = chdir(path.c_str());
  refresh(".");
}
