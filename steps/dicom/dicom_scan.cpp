// The scan of a directory tree into series: list every file below the
// directory (scanRoot), file each accepted image into its series
// (groupSeries) and put every series in InstanceNumber order (sortSeries,
// which in strict mode drops a series of fewer than two images of its size).
//
// The listing works on absolute paths and never changes the working
// directory. Sub-directories are walked in byte-wise name order before the
// directory's own files; hidden sub-directories are skipped, hidden files are
// read. Symbolic links are followed, but the walk ends on every tree: each
// directory is entered once (by device and inode), so links that form a loop
// end it, and no directory on a pseudo file system (/proc, /sys, ...: see
// pseudo_file_system.h) is entered, the root included. Only regular files
// that are not empty are listed: reading the header of a named pipe, a
// socket or a device could block or never end, and pseudo-files that a link
// may still reach report a size of 0. (Each read checks again what it
// opened: the listing is no promise.) A path that cannot be listed yields no
// files, so the read fails as for an empty tree.
#include "dicom_reader.h"

#include "dir_model.h"
#include "ordered_work.h"
#include "progress.h"
#include "pseudo_file_system.h"
#include "series_images.h"
#include "trace.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using DirectoryId = std::pair<dev_t, ino_t>;

// Header results held at once beyond the one taken, per thread.
constexpr size_t kHeadersAheadPerThread = 16;

// True, once per directory, for a directory (links followed) that the walk
// may enter.
bool enterOnce(const std::string& path, std::set<DirectoryId>& visited) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !onPseudoFileSystem(path.c_str()) &&
         visited.insert({st.st_dev, st.st_ino}).second;
}

bool isNonEmptyRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void scanDirectory(const std::string& dir, cNameSpace& scanTree, std::set<DirectoryId>& visited) {
  DirModel listing;
  listing.refresh(dir);
  for (const std::string& name : listing.dirs) {
    const std::string sub = joinPath(dir, name);
    if (name != ".." && enterOnce(sub, visited))
      scanDirectory(sub, scanTree, visited);
  }
  cNameSpaceArray* paths = nullptr;
  for (const std::string& name : listing.files) {
    const std::string path = joinPath(dir, name);
    if (!isNonEmptyRegularFile(path))
      continue;
    if (!paths) {
      scanTree.add("pathArray", cNameSpaceArray(), false);
      paths = &scanTree["pathArray"].rNsa();
    }
    paths->pushNew().add("fullpath", path);
  }
}

int imageCount(pnt& series) {
  return series.exists("images") ? static_cast<int>(series["images"].rNsa().size()) : 0;
}

// The images of `series` that a volume takes.
size_t imagesRead(pnt& series) {
  return series.exists("images") ? imagesOfTheCommonSize(series["images"].rNsa()).kept.size() : 0;
}

// Puts the images of `series` in InstanceNumber order, and traces the first
// gap in the numbers.
void sortByInstanceNumber(pnt& series) {
  const int n = imageCount(series);
  if (n == 0)
    return;
  cNameSpaceArray& images = series["images"].rNsa();
  std::vector<std::pair<int, size_t>> order; // InstanceNumber, position
  for (size_t i = 0; i < images.size(); ++i)
    order.emplace_back(images[i]["InstanceNumber"].rInt(), i);
  const int minNum = std::min_element(order.begin(), order.end())->first;
  // By InstanceNumber only: the order of equal numbers is left open.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  cNameSpaceArray sorted;
  sorted.reserve(images.size());
  for (const auto& entry : order)
    sorted.push_back(images[entry.second]);
  images.swap(sorted);

  for (int im = 0; im < n; ++im) {
    const int instance = images[im]["InstanceNumber"].rInt();
    if (instance != minNum + im) {
      TRACE("Error Image Missied");
      TRACE_AS(instance, "images[im][\"InstanceNumber\"].rInt()");
      TRACE_AS(minNum + im, "minNum+im");
      break;
    }
  }
}

} // namespace

void DicomReader1::scanRoot(const std::string& directory, pnt& scanTree) {
  char absolute[PATH_MAX];
  std::set<DirectoryId> visited;
  if (realpath(directory.c_str(), absolute) && enterOnce(absolute, visited))
    scanDirectory(absolute, scanTree.rNs(), visited);
  if (log)
    scanTree.dump("root::");
}

void DicomReader1::groupSeries(pnt& scanTree) {
  // Series are collected here and stored at the end; a record goes to the
  // front of every series it matches.
  struct Series {
    int seriesNumber;
    int acquisition;
    std::deque<pnt> images;
  };
  std::vector<Series> found;
  cNameSpaceArray& pathArray = scanTree["pathArray"].rNsa();
  std::vector<std::string> paths;
  for (size_t p = 0; p < pathArray.size(); ++p)
    paths.push_back(pathArray[p]["fullpath"].rString());

  // The headers are read on every core and taken in path order: their log
  // lines and progress texts come out as from one thread.
  struct Header {
    pnt record;
    HeaderScan scan;
  };
  OrderedWork<Header> headers(paths.size(), workers::count() * kHeadersAheadPerThread,
                              [&](size_t p) {
                                Header header;
                                header.record = pnt::make(tNameSpace);
                                header.record.add("eventType", steps::EVENT_DATA);
                                header.record.add("fullpath", paths[p]);
                                header.scan = scanHeader(paths[p].c_str(), header.record);
                                return header;
                              });
  refusedByStrictMode = 0;
  for (size_t p = 0; p < paths.size(); ++p) {
    Header header = headers.take(p);
    if (header.scan.outOfMemory) {
      // Another read may have held the memory this one lacked (a header that
      // DCMTK builds tens of megabytes of): as a pixel read is (read()), the
      // file is read once more when no other read runs and the heap has
      // given back what it can.
      headers.pause();
      malloc_trim(0);
      header = headers.again(p);
    }
    const HeaderScan& scan = header.scan;
    std::cout << scan.log;
    std::cerr << scan.errors;
    printDcmtkLog(scan.dcmtkLog);
    if (!scan.progress.empty())
      progressText(scan.progress.c_str());
    refusedByStrictMode += scan.refusedByStrictMode;
    if (!scan.accepted)
      continue;
    pnt& record = header.record;
    const std::string& fullpath = paths[p];
    if (log)
      TRACE_AS(fullpath, "fullpath");
    const int seriesNumber = record["SeriesNumber"].rInt();
    const int acquisition = record["AcquisitionNumber"].rInt();
    bool matched = false;
    for (Series& series : found) {
      if (series.seriesNumber == seriesNumber && (mergeacc || series.acquisition == acquisition)) {
        series.images.push_front(record);
        matched = true;
      }
    }
    if (!matched)
      found.push_back({seriesNumber, acquisition, {record}});
  }
  // Files that strict mode refused are for -r 0 (the lookup of the missing
  // series names that); when there are none, no mode reads a file here.
  if (found.empty() && refusedByStrictMode == 0)
    throw "No DICOM files Error";
  if (found.empty())
    return;

  scanTree.add("seriesArray", cNameSpaceArray(), false);
  cNameSpaceArray& allSeries = scanTree["seriesArray"].rNsa();
  for (const Series& series : found) {
    cNameSpaceArray images;
    images.reserve(series.images.size());
    for (const pnt& image : series.images)
      images.push_back(image);
    pnt& entry = allSeries.pushNew();
    entry.add("images", std::move(images));
    entry.add("SeriesNumber", series.seriesNumber);
    entry.add("AcquisitionNumber", series.acquisition);
  }
}

void DicomReader1::sortSeries(pnt& scanTree) {
  cNameSpaceArray& allSeries = scanTree["seriesArray"].rNsa();
  cNameSpaceArray kept;
  for (size_t s = 0; s < allSeries.size(); ++s) {
    pnt& series = allSeries[s];
    sortByInstanceNumber(series);
    // Strict mode drops a series of one image, counting the images of the
    // size it is read at (series_images.h): which they are needs the order.
    if (reject && imagesRead(series) < 2) {
      TRACE("Less 2 erase");
      continue;
    }
    kept.push_back(series);
  }
  allSeries.swap(kept);
}
