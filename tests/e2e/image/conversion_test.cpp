// The conversion mode (-in directory -out file) as a batch job runs it: no
// display needed, no window ever, and inputs or outputs it cannot use refused
// with one line and status 1, leaving the target as it was. The output file
// is written beside the target and takes its place only when complete: never
// through what stands at another name, never shared by two conversions, never
// left behind by a failure or a signal, and a failure says the system's reason.
#include "deflated_dicom.h"
#include "image_storage.h"
#include "process.h"
#include "synthetic_series.h"
#include "test_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two MR slices, read without the axial filter.
std::string mrSlices() { return sampleDicom("mr_two_slices"); }

StartedProcess startConversion(const std::string& in, const std::string& out,
                               ProcessOptions options = {},
                               const std::string& program = isoslabPath()) {
  options.timeoutSeconds = 30; // a window waiting for a user would hit this
  return startProcess({program, "-in", in, "-out", out, "-r", "0"}, options);
}

ProcessResult convert(const std::string& in, const std::string& out, ProcessOptions options = {},
                      const std::string& program = isoslabPath()) {
  StartedProcess started = startConversion(in, out, options, program);
  return finishProcess(started);
}

// Makes the folder `tree` (and its parents) with links to the two slices.
void linkTheTwoSlices(const std::string& tree) {
  fs::create_directories(tree);
  for (const char* name : {"0.dcm", "1.dcm"})
    fs::create_symlink(sampleDicom(std::string("mr_two_slices/") + name), tree + "/" + name);
}

// Converts `tree`, in which the two slices must be all there is to read.
void expectTheTwoSlicesConverted(const std::string& tree, const std::string& out) {
  const ProcessResult r = convert(tree, out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nread 2 images OK\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(out));
}

std::string failureLine(const std::string& in, const std::string& out, const std::string& why) {
  return "\nConversion of " + in + " into " + out + " failed: " + why + "\n";
}

TEST(Conversion, NeedsNoDisplayAndWritesTheSameBytes) {
  TempDir dir;
  ProcessOptions noDisplay, emptyDisplay; // no DISPLAY, and DISPLAY= as a script sets it
  noDisplay.unsetEnv = {"DISPLAY"};
  emptyDisplay.setEnv = {{"DISPLAY", ""}};
  const ProcessResult headless = convert(mrSlices(), dir / "headless.cache", noDisplay);
  ASSERT_EQ(headless.status, 0) << headless.err;
  EXPECT_EQ(headless.err.find("display"), std::string::npos) << headless.err;
  const ProcessResult empty = convert(mrSlices(), dir / "empty.cache", emptyDisplay);
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(fileBytes(dir / "empty.cache") == fileBytes(dir / "headless.cache"));
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "the comparison with a display needs one";
  const ProcessResult shown = convert(mrSlices(), dir / "shown.cache");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string bytes = fileBytes(dir / "headless.cache");
  EXPECT_GT(bytes.size(), 2u * 256 * 256 * 2);
  EXPECT_TRUE(bytes == fileBytes(dir / "shown.cache"));
}

// A named pipe or a device in the tree is skipped; the other files convert.
TEST(Conversion, SkipsSpecialFilesInTheTree) {
  TempDir dir;
  const std::string tree = dir / "tree";
  linkTheTwoSlices(tree);
  ASSERT_EQ(mkfifo((tree + "/zz.dcm").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tree + "/zero.dcm");
  expectTheTwoSlicesConverted(tree, dir / "out.cache");
}

// Links are followed, yet the scan ends on every tree: a link into /proc
// (whose kmsg blocks a reader and whose self/root is the whole disk), one to
// the folder itself and one to its parent. The child's time limit, not a
// timed assertion, catches a scan that does not end.
TEST(Conversion, EndsOnAFolderWithLinksIntoProcToItselfAndToItsParent) {
  TempDir dir;
  const std::string tree = dir / "study/series";
  linkTheTwoSlices(tree);
  fs::create_directory_symlink("/proc", tree + "/proc");
  fs::create_directory_symlink(".", tree + "/self");
  fs::create_directory_symlink("..", tree + "/up");
  expectTheTwoSlicesConverted(tree, dir / "out.cache");
}

// A pseudo file system as -in is not scanned at all: the conversion fails at
// once, naming it.
TEST(Conversion, RefusesProcSelfNamingIt) {
  TempDir dir;
  const std::string target = dir / "out.cache";
  const ProcessResult r = convert("/proc/self", target);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(failureLine("/proc/self", target,
                                   "no DICOM files in /proc/self (pseudo file systems such as "
                                   "/proc and /sys are not scanned)")),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(target));
}

// With -v, DCMTK's warnings about the files come as from a read on one
// thread: each file's when its header is taken, in the order of the names,
// then each image's when its pixels are, in series order; every run the
// same. Without -v DCMTK says nothing.
TEST(Conversion, DcmtkWarningsComeInSeriesOrder) {
  TempDir dir;
  const std::string series = dir / "series";
  fs::create_directory(series);
  SyntheticSeries odd;
  odd.slices = 60;
  odd.oddLengthPrivateElement = true; // DCMTK names each file's own element
  std::vector<std::string> paths = writeSeries(odd, series);
  const auto warning = [](size_t slice) {
    char line[64];
    std::snprintf(line, sizeof line, "W: DcmItem: Length of element (0009,%04zx) is odd",
                  0x1000 + slice);
    return std::string(line);
  };
  std::vector<size_t> byName(paths.size());
  for (size_t i = 0; i < byName.size(); ++i)
    byName[i] = i;
  std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return paths[a] < paths[b]; });
  std::vector<std::string> expected;
  for (size_t slice : byName)
    expected.push_back(warning(slice));
  for (size_t slice = 0; slice < paths.size(); ++slice)
    expected.push_back(warning(slice));

  const auto dcmtkLines = [](const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("W: ", 0) == 0)
        lines.push_back(line);
    return lines;
  };
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  for (int run = 0; run < 5; ++run) {
    const std::string out = dir / ("run" + std::to_string(run) + ".cache");
    const ProcessResult r =
        runProcess({isoslabPath(), "-in", series, "-out", out, "-v", "1"}, noDisplay);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dcmtkLines(r.err), expected) << "run " << run;
  }
  const ProcessResult quiet = convert(series, dir / "quiet.cache", noDisplay);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(dcmtkLines(quiet.err).empty()) << quiet.err;
}

// An existing target that is not a regular file is never replaced.
TEST(Conversion, RefusesATargetThatIsNotARegularFile) {
  TempDir dir;
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  const std::string device = dir / "null", pipe = dir / "pipe", folder = dir / "folder";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_TRUE(fs::create_directory(folder));
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  for (const std::string& target : {device, pipe, folder}) {
    if (target == device && !haveDevice)
      continue; // mknod needs root
    const ProcessResult r = convert(mrSlices(), target, noDisplay);
    EXPECT_EQ(r.status, 1) << target << "\n" << r.err;
    EXPECT_NE(r.err.find(failureLine(mrSlices(), target, target + " is not a regular file")),
              std::string::npos)
        << r.err;
  }
  std::set<std::string> before = {"folder", "pipe"}; // and nothing made beside them
  if (haveDevice)
    before.insert("null");
  EXPECT_EQ(folderNames(dir.path), before);
  if (haveDevice) {
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_empty(folder));
}

// With -out, -in must be a DICOM directory: anything else ends at once with
// the reason, under a display too (no window opens and waits).
TEST(Conversion, RefusesInputsThatAreNotADicomDirectory) {
  TempDir dir;
  const std::string cache = dir / "made.cache";
  ASSERT_EQ(convert(mrSlices(), cache).status, 0);
  const std::string target = dir / "out.cache";
  const std::string mesh = sampleMesh("x/test_cube_text.x");
  const std::string missing = dir / "missing";
  const std::string pipe = dir / "pipe"; // a reader opening it would wait for a writer
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string in, out, reason;
  } cases[] = {
      {mesh, target, mesh + " is a mesh file, not a DICOM directory"},
      {cache, target, cache + " is a volume cache file, not a DICOM directory"},
      {missing, target, missing + " does not exist"},
      {pipe, target, pipe + " is not a DICOM directory"},
      {mrSlices() + "/0.dcm", target, mrSlices() + "/0.dcm is not a DICOM directory"},
      {"", target, "not file"},
      {mrSlices(), "", "no output file named"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = convert(c.in, c.out);
    EXPECT_EQ(r.status, 1) << c.in << "\n" << r.err;
    EXPECT_NE(r.err.find(failureLine(c.in, c.out, c.reason)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(target)) << c.in;
  }
}

// An input that is no regular file is never opened: opening a device can
// have effects (a watchdog starts, a tape rewinds), and opening a named pipe
// lets its writer on. The kernel reports every open of the watched name.
TEST(Conversion, NoInputButARegularFileIsOpened) {
  TempDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
  const ProcessResult r = convert(pipe, dir / "out.cache");
  EXPECT_EQ(r.status, 1) << r.err;
  inotify_event events[4];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the pipe was opened";
  close(watch);
}

// Slices in the deflated transfer syntax convert to the samples of the same
// slices uncompressed. Beside them, a file whose data set inflates to 4 GiB
// of zeros (its Pixel Data claims 0xFFFFFFF0 bytes) and one whose deflate
// stream is damaged are refused by name while the others convert, in an
// address space of 1.5 GB: neither an inflate without bound nor an
// allocation of that pixel data fits.
TEST(Conversion, DeflatedSlicesConvertAndHostileOnesAreRefusedByName) {
  TempDir dir;
  const std::string source = dir / "source", plain = dir / "plain", deflated = dir / "deflated";
  for (const std::string& d : {source, plain, deflated})
    fs::create_directory(d);
  SyntheticSeries series;
  series.width = series.height = 64;
  series.slices = 6;
  const std::vector<std::string> slices = writeSeries(series, source);
  for (int s = 0; s < 4; ++s) {
    const std::string name = fs::path(slices[size_t(s)]).filename();
    fs::copy_file(slices[size_t(s)], plain + "/" + name);
    // Every other one with its meta group padded past 4 KiB.
    ASSERT_EQ(writeDeflatedDicom("plain", slices[size_t(s)], deflated + "/" + name, s % 2 * 5000),
              "");
  }
  const std::string bomb = deflated + "/bomb.dcm", damaged = deflated + "/damaged.dcm";
  ASSERT_EQ(writeDeflatedDicom("bomb", slices[4], bomb, 5000), "");
  ASSERT_EQ(writeDeflatedDicom("damaged", slices[5], damaged), "");

  ProcessOptions limited;
#ifndef __SANITIZE_ADDRESS__ // whose shadow memory alone is terabytes of address space
  limited.addressSpaceBytes = 1500000000;
#endif
  const ProcessResult r = convert(deflated, dir / "deflated.cache", limited);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(folderNames(dir.path),
            (std::set<std::string>{"deflated", "deflated.cache", "plain", "source"}));
  EXPECT_NE(r.err.find("\n" + bomb + ": skipped (deflated data set inflates to more than "),
            std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("\n" + damaged + ": skipped (deflated data set damaged: invalid block type)\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\nread 4 images OK\n"), std::string::npos) << r.out;
  const ProcessResult p = convert(plain, dir / "plain.cache");
  ASSERT_EQ(p.status, 0) << p.err;

  ImageStorage fromDeflated, fromPlain;
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  fromDeflated.readCache((dir / "deflated.cache").c_str());
  fromPlain.readCache((dir / "plain.cache").c_str());
  std::cout.rdbuf(old);
  ASSERT_EQ(fromPlain.imageCount(), 4);
  ASSERT_EQ(fromDeflated.imageCount(), 4);
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(std::memcmp(fromDeflated.sliceData(s), fromPlain.sliceData(s), 64 * 64 * 2), 0) << s;
}

// Deflated images of 8192 on a side, the most the storage takes, convert
// either way round; one of 8193 on either side among good slices is named
// and skipped before its pixels are inflated, in either mode, and the good
// slices convert.
TEST(Conversion, DeflatedImagesUpTo8192OnASideConvertAndLargerOnesAreNamed) {
  for (const SideCase& c : kSidesAtAndPastTheBound) {
    const std::string size = c.size();
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string folder = fs::canonical(dir.path).string() + "/in";
    fs::create_directory(folder);
    SyntheticSeries series;
    series.deflated = true;
    series.width = c.columns;
    series.height = c.rows;
    if (c.read) {
      series.slices = 2;
      writeSeries(series, folder);
      const ProcessResult r = convert(folder, dir / "out.cache");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\nread 2 images OK\n"), std::string::npos) << r.out;
      continue;
    }
    SyntheticSeries good = series;
    good.width = good.height = 256;
    good.slices = 7;
    writeSeries(good, folder);
    const std::string large = folder + "/IM8.dcm";
    writeSlice(series, 7, large);
    for (const char* strict : {"0", "1"}) {
      const ProcessResult r =
          runProcess({isoslabPath(), "-in", folder, "-out", dir / "out.cache", "-r", strict}, {});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\nread 7 images OK\n"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("\n" + large + ": skipped (" + size +
                           " pixels; at most 8192 on a side are supported)\n"),
                std::string::npos)
          << r.err;
    }
  }
}

// A synthetic series in `dir` whose last slice holds JPEG data cut short,
// which its pixel read refuses: its conversion fails after the file has been
// started.
std::string seriesFailingMidWay(const std::string& dir) {
  SyntheticSeries series;
  fs::create_directories(dir);
  const std::vector<std::string> paths = writeSeries(series, dir);
  SyntheticSeries jpeg = series;
  jpeg.jpegLossless = true;
  writeSlice(jpeg, series.slices - 1, paths.back());
  const std::string stream = jpegStream(paths.back());
  replaceJpegStream(paths.back(), stream.substr(0, stream.size() / 2));
  return dir;
}

// Links, pipes and files at the names a temporary file could be given (the
// old fixed one, and the form of today's with a random part a weak source
// would give) are neither written through nor replaced nor removed, whether
// the conversion succeeds or fails; the target stays as it was on failure.
TEST(Conversion, NothingAtATemporaryNameIsWrittenThrough) {
  TempDir dir;
  const std::string failing = seriesFailingMidWay(dir / "failing");
  const std::string reference = dir / "reference.cache";
  ASSERT_EQ(convert(mrSlices(), reference).status, 0);
  const std::string converted = fileBytes(reference);
  const std::vector<std::string> names = {
      "volume.cache.part",          "volume.cache.tmp",
      ".volume.cache.part",         "volume.cache~",
      "volume.cache.00000000.part", "volume.cache.AAAAAAAA.part",
      "volume.cache.aaaaaaaa.part", "volume.cache.99999999.part",
  };
  enum Kind { Symlink, HardLink, DanglingSymlink, Pipe };
  const std::string out = dir / "out", victims = dir / "victims", target = out + "/volume.cache";
  for (const Kind kind : {Symlink, HardLink, DanglingSymlink, Pipe}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    for (const std::string& folder : {out, victims}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string victim = victims + "/" + std::to_string(i), at = out + "/" + names[i];
      if (kind != DanglingSymlink && kind != Pipe)
        std::ofstream(victim) << "victim " << i;
      if (kind == HardLink)
        fs::create_hard_link(victim, at);
      else if (kind == Pipe)
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
      else
        fs::create_symlink(victim, at);
    }
    std::ofstream(target) << "previous";
    const std::set<std::string> outBefore = folderNames(out), victimsBefore = folderNames(victims);
    const auto checkLeftAlone = [&] {
      EXPECT_EQ(folderNames(out), outBefore);
      EXPECT_EQ(folderNames(victims), victimsBefore);
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string victim = victims + "/" + std::to_string(i);
        if (fs::exists(victim)) {
          EXPECT_TRUE(fileBytes(victim) == "victim " + std::to_string(i)) << victim << " changed";
        }
        EXPECT_EQ(fs::is_symlink(out + "/" + names[i]), kind == Symlink || kind == DanglingSymlink);
      }
    };
    const ProcessResult failed = convert(failing, target);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(fileBytes(target) == "previous") << target << " changed";
    checkLeftAlone();
    const ProcessResult done = convert(mrSlices(), target);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_TRUE(fileBytes(target) == converted);
    EXPECT_FALSE(fs::is_symlink(target));
    checkLeftAlone();
  }
}

// Eight conversions of two series into one path at once: each writes a file
// of its own, every one succeeds, and the file left is one of them, whole.
TEST(Conversion, ConversionsIntoOnePathAtOnceLeaveOneWholeFile) {
  TempDir dir;
  const std::string series[2] = {mrSlices(), sampleDicom("ct_head")};
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir / ("alone" + std::to_string(i));
    const ProcessResult r = convert(series[i], path);
    ASSERT_EQ(r.status, 0) << r.err;
    alone[i] = fileBytes(path);
  }
  ASSERT_NE(alone[0], alone[1]);
  const std::string out = dir / "out", target = out + "/volume.cache";
  fs::create_directory(out);
  std::vector<StartedProcess> running;
  for (int i = 0; i < 8; ++i)
    running.push_back(startConversion(series[i % 2], target));
  for (StartedProcess& conversion : running) {
    const ProcessResult r = finishProcess(conversion);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const std::string left = fileBytes(target);
  EXPECT_TRUE(left == alone[0] || left == alone[1]) << left.size() << " bytes";
  EXPECT_EQ(folderNames(out), std::set<std::string>{"volume.cache"});
}

// A user id that no account has and that no other test process takes (it is
// made of this one's process id): a process limit counts the threads of a
// child run as it, and those alone. Only root can run a child so.
uid_t userOfThisTest() { return 2000000000u + uid_t(getpid()); }

// A folder its owner may change and every user may read (rwxr-xr-x).
constexpr fs::perms kReadableByAll = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;

// A copy of the program in `dir`, which every user may read, for a child run
// as another user: the build tree may lie in a folder of its owner's alone
// (a checkout under mktemp -d), where that user cannot reach the program.
std::string programForAnyUser(const TempDir& dir) {
  const std::string copy = dir / "isoslab";
  fs::copy_file(isoslabPath(), copy);
  fs::permissions(copy, kReadableByAll);
  return copy;
}

// Under a process limit, as for an unprivileged user under `prlimit --nproc`
// or in a container with a pids limit, not every worker thread can be made:
// the conversion works with those that could (none at all with a limit of
// one, the thread that waits alone), ends with status 0 and writes the bytes
// of a conversion with every thread.
TEST(Conversion, ConvertsWithTheThreadsThatCanBeMade) {
  if (getuid() != 0)
    GTEST_SKIP() << "needs root, to run the conversion as a user of its own";
  TempDir dir;
  fs::permissions(dir.path, kReadableByAll);
  SyntheticSeries series;
  series.width = series.height = 128;
  series.slices = 40;
  const std::string in = dir / "series", out = dir / "out";
  fs::create_directory(in);
  writeSeries(series, in);
  const ProcessResult all = convert(in, dir / "all.cache");
  ASSERT_EQ(all.status, 0) << all.err;
  fs::create_directory(out);
  ProcessOptions limited;
  limited.user = userOfThisTest();
#ifdef __SANITIZE_ADDRESS__ // whose leak check at exit runs in a thread of its own
  const char* const sanitizerOptions = std::getenv("ASAN_OPTIONS");
  limited.setEnv = {
      {"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0"}};
#endif
  ASSERT_EQ(chown(out.c_str(), limited.user, gid_t(limited.user)), 0) << std::strerror(errno);
  const std::string program = programForAnyUser(dir);
  for (const size_t processes : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "process limit " << processes);
    limited.processes = processes;
    const std::string target = out + "/volume" + std::to_string(processes) + ".cache";
    const ProcessResult r = convert(in, target, limited, program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\nread 40 images OK\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fileBytes(target) == fileBytes(dir / "all.cache"));
  }
}

// Learns of the files created in a folder from the moment it is made.
class CreationWatch {
public:
  explicit CreationWatch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0) << std::strerror(errno);
  }
  ~CreationWatch() { close(fd_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Whether a file was created before `seconds` passed.
  bool awaitCreation(int seconds) {
    pollfd ready = {fd_, POLLIN, 0};
    return poll(&ready, 1, seconds * 1000) == 1;
  }

private:
  const int fd_;
};

// A signal that ends a conversion while it writes removes the file being
// written and ends the process as the signal does; the target and the folder
// are as they were. That holds for every signal that a user, another process,
// a limit, a timer or a reader that goes away may send, among them SIGPIPE
// from a real pipe: the test stops reading the conversion's standard output,
// as a pager quit early or `| head` does. A signal ignored from the start (a
// hang-up under nohup, a closed pipe whose SIGPIPE the parent ignores)
// changes nothing.
TEST(Conversion, SignalsDuringTheWriteLeaveNothingBehind) {
  TempDir dir;
  SyntheticSeries big; // 26 MB of samples: written for a good while after the file appears
  big.width = big.height = 256;
  big.slices = 200;
  const std::string in = dir / "series";
  fs::create_directory(in);
  writeSeries(big, in);
  const std::string reference = dir / "reference.cache";
  const ProcessResult referenceRun = convert(in, reference);
  ASSERT_EQ(referenceRun.status, 0) << referenceRun.err;
  const std::string out = dir / "out", target = out + "/volume.cache";
  enum How { Sent, Ignored, ReaderGone, ReaderGoneIgnored };
  const char* const hows[] = {"sent", "ignored", "reader gone", "reader gone, ignored"};
  const struct {
    int signal;
    How how;
  } cases[] = {
      {SIGTERM, Sent},       {SIGINT, Sent},    {SIGHUP, Sent},     {SIGQUIT, Sent},
      {SIGPIPE, ReaderGone}, {SIGPIPE, Sent},   {SIGALRM, Sent},    {SIGUSR1, Sent},
      {SIGUSR2, Sent},       {SIGXCPU, Sent},   {SIGVTALRM, Sent},  {SIGPROF, Sent},
      {SIGIO, Sent},         {SIGPWR, Sent},    {SIGSTKFLT, Sent},  {SIGRTMIN, Sent},
      {SIGRTMAX, Sent},      {SIGHUP, Ignored}, {SIGUSR1, Ignored}, {SIGPIPE, ReaderGoneIgnored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.signal) << ", " << hows[c.how]);
    fs::remove_all(out);
    fs::create_directory(out);
    std::ofstream(target) << "previous";
    ProcessOptions options;
    options.workingDir = dir.path; // where a core dump goes, when the limit allows one
    const bool ignored = c.how == Ignored || c.how == ReaderGoneIgnored;
    if (ignored)
      options.ignoredSignals = {c.signal};
    CreationWatch watch(out);
    StartedProcess conversion = startConversion(in, target, options);
    const bool started = watch.awaitCreation(60);
    EXPECT_TRUE(started) << "no file was created";
    if (started && (c.how == Sent || c.how == Ignored))
      kill(conversion.pid, c.signal);
    if (c.how == ReaderGone || c.how == ReaderGoneIgnored) { // each image puts a mark there
      close(conversion.outFd);
      conversion.outFd = -1;
    }
    const ProcessResult r = finishProcess(conversion);
    EXPECT_EQ(folderNames(out), std::set<std::string>{"volume.cache"});
    if (ignored) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fileBytes(target) == fileBytes(reference));
    } else {
      EXPECT_EQ(r.status, 128 + c.signal) << r.err;
      EXPECT_TRUE(fileBytes(target) == "previous") << target << " changed";
    }
  }
}

// A tmpfs of 64 KiB over a folder while it lives, when the system lets the
// test mount one (root in most sandboxes).
class SmallTmpfs {
public:
  SmallTmpfs(const std::string& folder, unsigned long flags) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_)
      umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

private:
  const std::string folder_;
  bool mounted_ = false;
};

// A file that cannot be renamed over while it lives (the immutable flag,
// where the file system and the test's rights allow it).
class ImmutableFile {
public:
  explicit ImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    set_ = fd_ >= 0 && setImmutable(true);
  }
  ~ImmutableFile() {
    if (set_)
      setImmutable(false);
    if (fd_ >= 0)
      close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool set() const { return set_; }

private:
  bool setImmutable(bool on) {
    int flags = 0;
    if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0)
      return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }

  const int fd_;
  bool set_ = false;
};

// Every way the output can fail (its open, a write cut short, the rename)
// gives the system's reason, not a bare "write error", and leaves the target
// as it was with nothing beside it. When the folder refuses the new file for
// want of a right, the line names the folder, not the target (which may well
// be writable).
TEST(Conversion, OutputFailuresNameTheSystemsReason) {
  TempDir dir;
  const std::string plain = dir / "plain", full = dir / "full", readOnly = dir / "readonly",
                    kept = dir / "kept", othersFolder = dir / "others", fixed = dir / "fixed";
  const SmallTmpfs fullFs(full, 0), readOnlyFs(readOnly, MS_RDONLY);
  for (const std::string& folder : {plain, kept, othersFolder, fixed})
    fs::create_directory(folder);
  for (const std::string& folder : {plain, full, kept, othersFolder, fixed})
    std::ofstream(folder + "/volume.cache") << "previous";
  const ImmutableFile immutable(kept + "/volume.cache"), immutableFolder(fixed);
  // The user of the test's own child may read the folders but not write
  // root's: the file in it, written by anyone, is no help.
  const bool root = getuid() == 0;
  fs::permissions(dir.path, kReadableByAll);
  fs::permissions(othersFolder, kReadableByAll);
  fs::permissions(othersFolder + "/volume.cache", fs::perms::all);
  // The slices and the program where that user's child reaches them.
  const std::string series = dir / "series", program = programForAnyUser(dir);
  fs::create_directory(series);
  for (const char* name : {"0.dcm", "1.dcm"}) {
    fs::copy_file(sampleDicom(std::string("mr_two_slices/") + name), series + "/" + name);
    fs::permissions(series + "/" + name,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const struct {
    const char* what;
    std::string folder;
    bool possible;
    int error;
    size_t fileSizeBytes; // 0: no limit
    uid_t user;           // 0: the test's
    bool folderNamed;     // the folder cannot be written, rather than the target
  } cases[] = {
      {"no such folder", dir / "no/such/folder", true, ENOENT, 0, 0, false},
      {"full file system", full, fullFs.mounted(), ENOSPC, 0, 0, false},
      {"read-only file system", readOnly, readOnlyFs.mounted(), EROFS, 0, 0, false},
      {"file size limit", plain, true, EFBIG, 100000, 0, false},
      {"target that cannot be replaced", kept, immutable.set(), EPERM, 0, 0, false},
      {"folder of another user", othersFolder, root, EACCES, 0, userOfThisTest(), true},
      {"folder that cannot be changed", fixed, immutableFolder.set(), EPERM, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.possible) {
      std::cout << "not tried here (needs root, tmpfs or the immutable flag): " << c.what << "\n";
      continue;
    }
    const std::string target = c.folder + "/volume.cache";
    const bool exists = fs::exists(target);
    const std::set<std::string> before = exists ? folderNames(c.folder) : std::set<std::string>{};
    const std::string previous = fileBytes(target);
    ProcessOptions options;
    options.fileSizeBytes = c.fileSizeBytes;
    options.user = c.user;
    const ProcessResult r = convert(series, target, options, program);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string reason =
        (c.folderNamed ? c.folder : target) + " cannot be written (" + std::strerror(c.error) + ")";
    EXPECT_NE(r.err.find(failureLine(series, target, reason)), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(target), exists);
    EXPECT_TRUE(fileBytes(target) == previous) << target << " changed";
    if (exists) {
      EXPECT_EQ(folderNames(c.folder), before);
    }
  }
}

} // namespace
