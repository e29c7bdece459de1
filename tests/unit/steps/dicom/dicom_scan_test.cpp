// The directory scan, series grouping and sorting, on pydicom's multi-series
// tree and on synthetic trees.
#include "dcmtk_setup.h"
#include "dicom_load.h"
#include "dicom_reader.h"
#include "pseudo_file_system.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fstream>
#include <tuple>

namespace {

using SeriesKey = std::tuple<int, int, int>; // SeriesNumber, AcquisitionNumber, images

struct ScanMode {
  bool reject;
  bool mergeacc;
};

pnt scan(const std::string& directory, ScanMode mode, std::string* out = nullptr) {
  setDcmtkLogging(false);
  DicomReader1 reader;
  reader.reject = mode.reject;
  reader.mergeacc = mode.mergeacc;
  pnt tree = newRecord();
  testing::internal::CaptureStdout();
  try {
    reader.scanRoot(directory, tree);
    reader.groupSeries(tree);
    reader.sortSeries(tree);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  if (out)
    *out = printed;
  return tree;
}

std::vector<SeriesKey> seriesKeys(pnt& tree) {
  std::vector<SeriesKey> keys;
  cNameSpaceArray& all = tree["seriesArray"].rNsa();
  for (size_t s = 0; s < all.size(); ++s)
    keys.emplace_back(all[s]["SeriesNumber"].rInt(), all[s]["AcquisitionNumber"].rInt(),
                      static_cast<int>(all[s]["images"].rNsa().size()));
  return keys;
}

std::vector<std::string> scannedPaths(pnt& tree, const std::string& root) {
  std::vector<std::string> paths;
  cNameSpaceArray& all = tree["pathArray"].rNsa();
  for (size_t i = 0; i < all.size(); ++i)
    paths.push_back(all[i]["fullpath"].rString().substr(root.size() + 1));
  return paths;
}

std::string scanFailure(const std::string& directory, bool reject = false) {
  try {
    scan(directory, {reject, false});
  } catch (const char* text) {
    return text;
  }
  return "no failure";
}

std::string realPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

// The file's data set alone: a file without preamble, prefix and meta group.
std::string dataSetOnly(const std::string& path) {
  const DicomFileMeta meta = readFileMeta(std::make_shared<const RegularFile>(path.c_str()));
  return fileBytes(path).substr(meta.dataSetOffset);
}

} // namespace

TEST(DicomScan, MultiSeriesTreeGroupsInEveryMode) {
  struct Case {
    ScanMode mode;
    std::vector<SeriesKey> series;
  };
  const Case cases[] = {
      {{false, false},
       {{1, -1, 1},
        {2, -1, 1},
        {3, -1, 1},
        {2, 4, 1},
        {2, 44, 1},
        {2, 45, 2},
        {4, 1, 1},
        {4, 2, 1},
        {5, 1, 3},
        {5, 2, 2},
        {1, 2, 3},
        {2, 3, 1},
        {2, 5, 6},
        {700, 6, 7}}},
      {{false, true}, {{1, -1, 4}, {2, -1, 12}, {3, -1, 1}, {4, 1, 2}, {5, 1, 5}, {700, 6, 7}}},
      {{true, false}, {{2, 45, 2}, {5, 1, 3}, {5, 2, 2}, {2, 5, 2}}},
      {{true, true}, {{2, 4, 6}, {5, 1, 5}}},
  };
  for (const Case& c : cases) {
    pnt tree = scan(sampleDicom("multiseries_tree"), c.mode);
    EXPECT_EQ(seriesKeys(tree), c.series) << c.mode.reject << c.mode.mergeacc;
  }
}

TEST(DicomScan, ScanOrderIsDepthFirstWithSubdirectoriesBeforeFiles) {
  pnt tree = scan(sampleDicom("multiseries_tree"), {false, false});
  const std::vector<std::string> paths =
      scannedPaths(tree, realPath(sampleDicom("multiseries_tree")));
  ASSERT_EQ(paths.size(), 39u);
  EXPECT_EQ(paths.front(), "77654033/CR1/6154");
  EXPECT_EQ(paths[3], "77654033/CT2/17106");
  EXPECT_EQ(paths[31], "DICOMDIR");
  EXPECT_EQ(paths.back(), "README.txt");
}

TEST(DicomScan, SortsByInstanceNumberAndTracesGaps) {
  std::string out;
  pnt tree = scan(sampleDicom("multiseries_tree"), {false, false}, &out);
  cNameSpaceArray& mr700 = tree["seriesArray"][13]["images"].rNsa();
  const char* files[] = {"4558", "4528", "4588", "4467", "4618", "4678", "4648"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(mr700[i]["InstanceNumber"].rInt(), static_cast<int>(i) + 1);
    const std::string path = mr700[i]["fullpath"].rString();
    EXPECT_EQ(path.substr(path.size() - 4), files[i]);
  }
  cNameSpaceArray& mr2 = tree["seriesArray"][12]["images"].rNsa();
  std::vector<int> numbers;
  for (size_t i = 0; i < mr2.size(); ++i)
    numbers.push_back(mr2[i]["InstanceNumber"].rInt());
  EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2, 2, 3, 3}));

  // MR1 (1, 1, 1) and MR2 acquisition 5 each report a gap at position 1;
  // nothing else has one.
  const std::string gap = "Error Image Missied \"Error Image Missied\"\n"
                          "              1 images[im][\"InstanceNumber\"].rInt()\n"
                          "              2 minNum+im\n";
  size_t count = 0;
  for (size_t at = out.find(gap); at != std::string::npos; at = out.find(gap, at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << out;
  EXPECT_EQ(out.find("Less 2 erase"), std::string::npos);
}

TEST(DicomScan, StrictModeErasesShortSeriesWithTrace) {
  std::string out;
  scan(sampleDicom("multiseries_tree"), {true, false}, &out);
  EXPECT_NE(out.find("   Less 2 erase \"Less 2 erase\"\n"), std::string::npos) << out;
}

TEST(DicomScan, SyntheticTreeOrderHiddenEntriesAndWorkingDirectory) {
  TempDir dir;
  for (const char* sub : {"b", "a", "a/deep", ".hidden"})
    std::filesystem::create_directory(dir / sub);
  SyntheticSeries series;
  series.slices = 1;
  const char* files[] = {"top.dcm", ".dot.dcm",     "b/x.dcm",
                         "a/y.dcm", "a/deep/z.dcm", ".hidden/skipped.dcm"};
  for (const char* file : files)
    writeSlice(series, 0, dir / file);
  symlink(dir.path.c_str(), (dir / "a/loop").c_str()); // a link back to the root

  const auto before = std::filesystem::current_path();
  pnt tree = scan(dir.path, {false, false});
  EXPECT_EQ(std::filesystem::current_path(), before);

  EXPECT_EQ(
      scannedPaths(tree, realPath(dir.path)),
      (std::vector<std::string>{"a/deep/z.dcm", "a/y.dcm", "b/x.dcm", ".dot.dcm", "top.dcm"}));
  EXPECT_EQ(seriesKeys(tree), (std::vector<SeriesKey>{{7, 1, 5}}));
}

TEST(DicomScan, SymlinkLoopsEnd) {
  TempDir dir;
  std::filesystem::create_directory(dir / "x");
  std::filesystem::create_directory(dir / "y");
  symlink((dir / "y").c_str(), (dir / "x/to_y").c_str());
  symlink((dir / "x").c_str(), (dir / "y/to_x").c_str());
  SyntheticSeries series;
  series.slices = 1;
  writeSlice(series, 0, dir / "y/one.dcm");
  pnt tree = scan(dir.path, {false, false});
  EXPECT_EQ(tree["pathArray"].rNsa().size(), 1u);
}

// A named pipe or a device among the files is skipped, not opened: its
// header read would wait for a writer or never end.
TEST(DicomScan, SpecialFilesAreSkipped) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 2;
  writeSeries(series, dir.path);
  ASSERT_EQ(mkfifo((dir / "zz.dcm").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.dcm").c_str()), 0);
  for (const bool reject : {false, true}) {
    pnt tree = scan(dir.path, {reject, false});
    EXPECT_EQ(scannedPaths(tree, realPath(dir.path)),
              (std::vector<std::string>{"IM1.dcm", "IM2.dcm"}));
    EXPECT_EQ(seriesKeys(tree), (std::vector<SeriesKey>{{7, 1, 2}}));
  }
}

TEST(DicomScan, FailuresOfEmptyMissingAndUnusableTrees) {
  TempDir empty;
  EXPECT_EQ(scanFailure(empty.path), "[pathArray] not found");
  EXPECT_EQ(scanFailure(empty / "does-not-exist"), "[pathArray] not found");
  EXPECT_EQ(scanFailure(sampleDicom("single_files/CT_small.dcm")), "[pathArray] not found");
  TempDir text;
  std::ofstream(text / "notes.txt") << "not DICOM";
  for (const bool reject : {false, true}) {
    EXPECT_EQ(scanFailure(sampleDicom("bad_tree"), reject), "No DICOM files Error");
    EXPECT_EQ(scanFailure(text.path, reject), "No DICOM files Error");
  }
}

// A scan that accepts no file says whether strict mode refused some (then -r 0
// may read them) or every file was unusable whatever the mode: a sagittal
// slice or a data set without the DICM prefix is for -r 0, a JPEG frame of
// another size than its header's is for neither.
TEST(DicomScan, NoFileAcceptedSaysWhetherStrictModeRefusedOne) {
  TempDir dir;
  for (const char* folder : {"jpeg", "sagittal", "bare"})
    std::filesystem::create_directory(dir / folder);
  SyntheticSeries series;
  series.jpegLossless = true;
  SyntheticSeries smaller = series;
  smaller.width = smaller.height = 16;
  writeSlice(smaller, 0, dir / "small.dcm");
  for (const std::string& path : writeSeries(series, dir / "jpeg"))
    replaceJpegStream(path, jpegStream(dir / "small.dcm"));
  EXPECT_EQ(scanFailure(dir / "jpeg", true), "No DICOM files Error");
  series.jpegLossless = false;
  series.orientation = "0\\1\\0\\0\\0\\-1";
  writeSeries(series, dir / "sagittal");
  EXPECT_EQ(scanFailure(dir / "sagittal", true), "[seriesArray] not found");
  for (const std::string& path : writeSeries(SyntheticSeries{}, dir / "bare")) {
    const std::string bare = dataSetOnly(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bare;
  }
  EXPECT_EQ(scanFailure(dir / "bare", true), "[seriesArray] not found");
}

TEST(DicomScan, RelativePathsBecomeAbsolute) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 2;
  writeSeries(series, dir.path);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  pnt tree = scan(".", {false, false});
  std::filesystem::current_path(before);
  EXPECT_EQ(tree["pathArray"][0]["fullpath"].rString(), realPath(dir / "IM1.dcm"));
}

// A slice that becomes a named pipe after the listing is never opened for
// reading (no writer ever comes): its header read refuses it, naming it, and
// the other slices make the series.
TEST(DicomScan, SliceSwappedForAPipeAfterTheListingIsSkipped) {
  setDcmtkLogging(false);
  TempDir dir;
  SyntheticSeries series;
  series.slices = 6;
  writeSeries(series, dir.path);
  DicomReader1 reader;
  pnt tree = newRecord();
  testing::internal::CaptureStdout();
  reader.scanRoot(dir.path, tree);
  ASSERT_EQ(tree["pathArray"].rNsa().size(), 6u);
  std::filesystem::remove(dir / "IM3.dcm");
  ASSERT_EQ(mkfifo((dir / "IM3.dcm").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  reader.groupSeries(tree);
  reader.sortSeries(tree);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, realPath(dir / "IM3.dcm") + ": skipped (it is not a regular file)\n");
  EXPECT_EQ(seriesKeys(tree), (std::vector<SeriesKey>{{7, 1, 5}}));
}

// The walk follows links but ends on every tree: a link into /proc (whose
// /proc/self/root is the whole disk, and whose kmsg blocks a reader) is not
// entered, and links to the folder itself and to its parent meet directories
// entered before.
TEST(DicomScan, LinksIntoProcToItselfAndToItsParentAreNotWalked) {
  TempDir dir;
  const std::string folder = dir / "series";
  std::filesystem::create_directory(folder);
  SyntheticSeries series;
  series.slices = 3;
  writeSeries(series, folder);
  for (const auto& [name, target] : {std::pair<const char*, const char*>{"proc", "/proc"},
                                     {"sys", "/sys"},
                                     {"self", "."},
                                     {"up", ".."}})
    ASSERT_EQ(symlink(target, (folder + "/" + name).c_str()), 0);
  pnt tree = scan(folder, {false, false});
  EXPECT_EQ(scannedPaths(tree, realPath(folder)),
            (std::vector<std::string>{"IM1.dcm", "IM2.dcm", "IM3.dcm"}));
  EXPECT_EQ(scanFailure("/proc/self"), "[pathArray] not found");
}

// Pseudo-files report a size of 0 whatever they hold; no DICOM file is empty.
TEST(DicomScan, EmptyFilesAreNotListed) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 2;
  writeSeries(series, dir.path);
  std::ofstream(dir / "IM0.dcm");
  pnt tree = scan(dir.path, {false, false});
  EXPECT_EQ(scannedPaths(tree, realPath(dir.path)),
            (std::vector<std::string>{"IM1.dcm", "IM2.dcm"}));
}

TEST(DicomScan, PseudoFileSystemsAreKnownByTheirType) {
  const struct {
    const char* path;
    bool pseudo;
  } cases[] = {{"/proc", true}, {"/proc/self", true}, {"/proc/self/fd", true},
               {"/sys", true},  {"/", false},         {"/dev/shm", false}};
  for (const auto& c : cases) {
    struct statfs info;
    if (statfs(c.path, &info) != 0)
      continue; // not mounted here
    EXPECT_EQ(onPseudoFileSystem(c.path), c.pseudo) << c.path;
  }
  TempDir dir;
  EXPECT_FALSE(onPseudoFileSystem(dir.path.c_str()));
}

// A folder in memory (tmpfs) is an ordinary place for a series.
TEST(DicomScan, SeriesOnTmpfsIsRead) {
  struct statfs info;
  if (statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  TempDir dir("/dev/shm");
  SyntheticSeries series;
  series.slices = 3;
  writeSeries(series, dir.path);
  pnt tree = scan(dir.path, {false, false});
  EXPECT_EQ(seriesKeys(tree), (std::vector<SeriesKey>{{7, 1, 3}}));
}
