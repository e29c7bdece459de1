// The conversion mode (-in directory -out file) as a batch job runs it: no
// display needed, no window ever, and inputs or outputs it cannot use refused
// with one line and status 1, leaving the target as it was.
#include "deflated_dicom.h"
#include "image_storage.h"
#include "process.h"
#include "synthetic_series.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kData = ISOSLAB_SHARED_DATA;
// Two MR slices, read without the axial filter.
const std::string kSeries = kData + "/dicom/mr_two_slices";

ProcessResult convert(const std::string& in, const std::string& out, ProcessOptions options = {}) {
  options.timeoutSeconds = 30; // a window waiting for a user would hit this
  return runProcess({isoslabPath(), "-in", in, "-out", out, "-r", "0"}, options);
}

std::string failureLine(const std::string& in, const std::string& out, const std::string& why) {
  return "\nConversion of " + in + " into " + out + " failed: " + why + "\n";
}

TEST(Conversion, NeedsNoDisplayAndWritesTheSameBytes) {
  TempDir dir;
  ProcessOptions noDisplay, emptyDisplay; // no DISPLAY, and DISPLAY= as a script sets it
  noDisplay.unsetEnv = {"DISPLAY"};
  emptyDisplay.setEnv = {{"DISPLAY", ""}};
  const ProcessResult headless = convert(kSeries, dir / "headless.cache", noDisplay);
  ASSERT_EQ(headless.status, 0) << headless.err;
  EXPECT_EQ(headless.err.find("display"), std::string::npos) << headless.err;
  const ProcessResult empty = convert(kSeries, dir / "empty.cache", emptyDisplay);
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(fileBytes(dir / "empty.cache") == fileBytes(dir / "headless.cache"));
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "the comparison with a display needs one";
  const ProcessResult shown = convert(kSeries, dir / "shown.cache");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string bytes = fileBytes(dir / "headless.cache");
  EXPECT_GT(bytes.size(), 2u * 256 * 256 * 2);
  EXPECT_TRUE(bytes == fileBytes(dir / "shown.cache"));
}

// A named pipe or a device in the tree is skipped; the other files convert.
TEST(Conversion, SkipsSpecialFilesInTheTree) {
  TempDir dir;
  const std::string tree = dir / "tree";
  fs::create_directory(tree);
  for (const char* name : {"0.dcm", "1.dcm"})
    fs::create_symlink(kSeries + "/" + name, tree + "/" + name);
  ASSERT_EQ(mkfifo((tree + "/zz.dcm").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tree + "/zero.dcm");
  const ProcessResult r = convert(tree, dir / "out.cache");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nread 2 images OK\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out.cache"));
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
    const ProcessResult r = convert(kSeries, target, noDisplay);
    EXPECT_EQ(r.status, 1) << target << "\n" << r.err;
    EXPECT_NE(r.err.find(failureLine(kSeries, target, target + " is not a regular file")),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(target + ".part"));
  }
  if (haveDevice) {
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_empty(folder));

  // Nor is a pipe in the place of the temporary file written through (its
  // open would wait for a reader).
  const std::string target = dir / "new.cache";
  ASSERT_EQ(mkfifo((target + ".part").c_str(), 0600), 0);
  const ProcessResult r = convert(kSeries, target, noDisplay);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(failureLine(kSeries, target, target + ".part is not a regular file")),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(target));
}

// A target that cannot be written is named as the culprit, not the input.
TEST(Conversion, NamesATargetThatCannotBeWritten) {
  TempDir dir;
  const std::string target = dir / "no/such/dir/out.cache";
  const ProcessResult r = convert(kSeries, target);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(failureLine(kSeries, target, target + " cannot be written (write error)")),
            std::string::npos)
      << r.err;
}

// With -out, -in must be a DICOM directory: anything else ends at once with
// the reason, under a display too (no window opens and waits).
TEST(Conversion, RefusesInputsThatAreNotADicomDirectory) {
  TempDir dir;
  const std::string cache = dir / "made.cache";
  ASSERT_EQ(convert(kSeries, cache).status, 0);
  const std::string target = dir / "out.cache";
  const std::string mesh = kData + "/mesh/x/test_cube_text.x";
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
      {kSeries + "/0.dcm", target, kSeries + "/0.dcm is not a DICOM directory"},
      {"", target, "not file"},
      {kSeries, "", "no output file named"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = convert(c.in, c.out);
    EXPECT_EQ(r.status, 1) << c.in << "\n" << r.err;
    EXPECT_NE(r.err.find(failureLine(c.in, c.out, c.reason)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(target)) << c.in;
  }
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

} // namespace
