// Every failed load says on standard error which input failed and why, at
// start-up with a window and in the conversion mode; a series with a hole
// loads with a warning, and so does one whose slices lie at one position; a
// file that looks like DICOM but cannot be read is named as skipped.
#include "app_session.h"
#include "bio_fs.h"
#include "process.h"
#include "ptree.h"
#include "synthetic_series.h"
#include "test_data.h"
#include "test_util.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FailingInput {
  std::string input;
  std::string line;                      // the line standard error must hold
  std::vector<std::string> options = {}; // more options on the command line
  std::vector<std::string> skipped = {}; // lines before it that name skipped files
};

// A directory `dir`/`name` holding a synthetic series of two slices whose
// first slice `damage` changes; returns the first slice's path.
std::string damagedSeries(const TempDir& dir, const char* name, const SyntheticSeries& series,
                          const std::function<void(const std::string& path)>& damage) {
  const std::string folder = dir / name;
  fs::create_directory(folder);
  SyntheticSeries two = series;
  two.slices = 2;
  const std::string first = writeSeries(two, folder).front();
  damage(first);
  return first;
}

// Series whose every image the pixel read would refuse, which the scan
// names and skips with the reason: then the folder holds no DICOM files. And
// one whose first image the pixel read refuses, with the reason.
std::vector<FailingInput> refusedImages(const TempDir& dir) {
  const auto refused = [&](const char* name, const std::function<void(DcmDataset&)>& change,
                           const char* reason) {
    const std::string folder = dir / name;
    fs::create_directory(folder);
    SyntheticSeries two; // 32 x 32, 12 bits stored
    two.slices = 2;
    FailingInput input{folder, "no DICOM files in " + folder + "\n"};
    for (const std::string& path : writeSeries(two, folder)) {
      rewriteSlice(path, change);
      input.skipped.push_back(fs::canonical(path).string() + ": skipped (" + reason + ")\n");
    }
    return input;
  };
  SyntheticSeries jpeg;
  jpeg.jpegLossless = true;
  jpeg.width = jpeg.height = 64;
  const std::string damagedJpeg =
      damagedSeries(dir, "damaged_jpeg", jpeg, [](const std::string& path) {
        std::string stream = jpegStream(path);
        std::fill(stream.begin() + stream.size() / 3, stream.begin() + 2 * stream.size() / 3, '\0');
        replaceJpegStream(path, stream);
      });
  return {
      refused(
          "modality_lut",
          [](DcmDataset& data) {
            DcmItem* item = nullptr;
            data.findOrCreateSequenceItem(DCM_ModalityLUTSequence, item, -2);
            item->putAndInsertString(DCM_ModalityLUTType, "HU");
          },
          "it has a modality LUT, which is not supported"),
      refused(
          "high_bit", [](DcmDataset& data) { data.putAndInsertUint16(DCM_HighBit, 10); },
          "high bit 10 does not hold 12 bits stored in 16 bits"),
      refused(
          "three_samples",
          [](DcmDataset& data) {
            const std::vector<Uint16> words(32 * 32 * 3, 100);
            data.putAndInsertUint16Array(DCM_PixelData, words.data(), words.size());
            data.putAndInsertUint16(DCM_SamplesPerPixel, 3);
          },
          "3 samples per pixel; only 1 is supported"),
      {fs::path(damagedJpeg).parent_path(),
       damagedJpeg + ": pixel data cannot be decoded (Corrupt JPEG data: "},
  };
}

// The inputs of every kind that cannot be loaded, made in `dir`.
std::vector<FailingInput> failingInputs(const TempDir& dir) {
  const std::string empty = dir / "empty_dir", text = dir / "text_dir", jp2k = dir / "jp2k";
  fs::create_directory(empty);
  fs::create_directory(text);
  std::ofstream(text + "/notes.txt") << "not DICOM";
  fs::create_directory(jp2k);
  for (const char* name : {"jp2k1.dcm", "jp2k2.dcm"})
    fs::create_symlink(sampleDicom(std::string("mr_orientation/axmb/AxInt36mb/") + name),
                       jp2k + "/" + name);
  const std::string cache = dir / "cut.cache", pipe = dir / "pipe", missing = dir / "missing";
  // Sagittal slices, which -r 0 reads, and JPEG slices whose frames are all
  // of another size than their headers', which no mode reads.
  const std::string sagittal = dir / "sagittal", wrongSize = dir / "wrong_size";
  SyntheticSeries series;
  series.orientation = "0\\1\\0\\0\\0\\-1";
  fs::create_directory(sagittal);
  writeSeries(series, sagittal);
  SyntheticSeries jpeg, smaller;
  jpeg.jpegLossless = smaller.jpegLossless = true;
  smaller.width = smaller.height = 16;
  fs::create_directory(wrongSize);
  writeSlice(smaller, 0, dir / "small.dcm");
  for (const std::string& path : writeSeries(jpeg, wrongSize))
    replaceJpegStream(path, jpegStream(dir / "small.dcm"));
  // A slice of 256 x 256 and one of 128 x 128: a series of one image of the
  // size it is read at, which -r 1 drops.
  const std::string twoSizes = dir / "two_sizes";
  SyntheticSeries pair;
  pair.width = pair.height = 256;
  pair.slices = 2;
  fs::create_directory(twoSizes);
  const std::vector<std::string> pairPaths = writeSeries(pair, twoSizes);
  pair.width = pair.height = 128;
  writeSlice(pair, 1, pairPaths[1]);
  const std::string whole = dir / "whole.cache";
  EXPECT_EQ(
      runProcess({isoslabPath(), "-in", sampleDicom("mr_two_slices"), "-out", whole, "-r", "0"})
          .status,
      0);
  const std::string bytes = fileBytes(whole);
  std::ofstream(cache, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
  mkfifo(pipe.c_str(), 0600);
  const std::string binaryX = sampleMesh("bad/test_cube_binary.x");
  const std::string cut3ds = sampleMesh("bad/test1_truncated.3ds");
  const std::string emptyX = sampleMesh("bad/empty.x");
  // A property-tree file of neither kind: no meshes, and no event record.
  const std::string tree = dir / "settings.tree";
  {
    pnt record = pnt::make(tNameSpace);
    record.add("zoom", 2.5f);
    BIOfs out(tree, BIOfs::Write);
    record.write(out);
    out.close();
  }
  std::vector<FailingInput> inputs = refusedImages(dir);
  inputs.insert(
      inputs.end(),
      {
          {empty, "no DICOM files in " + empty + "\n"},
          {text, "no DICOM files in " + text + "\n"},
          {sagittal, "no DICOM files in " + sagittal + " that -r 1 accepts"},
          {wrongSize, "no DICOM files in " + wrongSize + "\n"},
          {twoSizes, "no series 1 in " + twoSizes + " (-r 1 drops series of one image)\n"},
          {jp2k, ".dcm: pixel data cannot be decoded (JPEG 2000 is not supported)\n", {"-r", "0"}},
          {binaryX, binaryX + " is not a mesh file: the .x reader stopped: binary or compressed .x "
                              "files are not supported\n"},
          {cut3ds, cut3ds + " is not a mesh file: the .3ds reader refused it"},
          {emptyX, emptyX + " is empty\n"},
          {tree, tree + " is not a mesh file: no meshes in it\n"},
          {cache, cache + " is not a volume cache: "},
          {pipe, pipe + " is not a regular file or a directory\n"},
          {missing, missing + ": No such file or directory\n"},
      });
  return inputs;
}

// At start-up the window opens on an empty scene, and the line is there.
TEST(FailureMessages, StartUpNamesTheInputAndTheReason) {
  ISOSLAB_REQUIRE_DISPLAY();
  TempDir dir;
  for (const FailingInput& f : failingInputs(dir)) {
    SessionOptions options;
    options.args = {"-in", f.input};
    options.args.insert(options.args.end(), f.options.begin(), f.options.end());
    AppSession app(options);
    ASSERT_TRUE(app.waitForOut("TRY?")) << f.input << "\n" << app.err();
    EXPECT_NE(app.err().find(f.line), std::string::npos) << f.input << "\n" << app.err();
    for (const std::string& line : f.skipped)
      EXPECT_NE(app.err().find(line), std::string::npos) << line << app.err();
    EXPECT_EQ(app.out().find(" images OK\n"), std::string::npos) << f.input;
    ASSERT_TRUE(app.requestClose(app.window())) << f.input;
    EXPECT_EQ(app.waitForExit(), 0) << f.input;
  }
}

// The conversion names the directory and the reason after its own words.
TEST(FailureMessages, ConversionNamesTheDirectoryAndTheReason) {
  TempDir dir;
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  for (const FailingInput& f : failingInputs(dir)) {
    if (!fs::is_directory(f.input))
      continue; // other inputs are refused as no DICOM directory
    const std::string out = dir / "out.cache";
    std::vector<std::string> argv{isoslabPath(), "-in", f.input, "-out", out};
    argv.insert(argv.end(), f.options.begin(), f.options.end());
    const ProcessResult r = runProcess(argv, noDisplay);
    EXPECT_EQ(r.status, 1) << f.input << "\n" << r.err;
    const std::string head = "Conversion of " + f.input + " into " + out + " failed: ";
    const size_t at = r.err.find(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string reason = r.err.substr(at + head.size());
    EXPECT_NE((reason + "\n").find(f.line), std::string::npos) << r.err;
    for (const std::string& line : f.skipped)
      EXPECT_NE(r.err.substr(0, at).find(line), std::string::npos) << line << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A series with a hole is still converted, and standard error says where.
TEST(FailureMessages, UnevenSlicesWarnWithThePositions) {
  TempDir dir;
  const std::string series = dir / "hole";
  fs::create_directory(series);
  for (int i = 11; i <= 20; ++i) {
    if (i == 15)
      continue;
    const std::string name = "CT00" + std::to_string(i) + ".dcm";
    fs::create_symlink(sampleDicom("ct_head/" + name), series + "/" + name);
  }
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  const ProcessResult r =
      runProcess({isoslabPath(), "-in", series, "-out", dir / "hole.cache"}, noDisplay);
  EXPECT_EQ(r.status, 0) << r.err;
  // z = -80.25 + 1.5 (instance - 1): instance 14 at -60.75, 16 at -57.75.
  EXPECT_NE(r.err.find("warning: slice spacing varies in series 2 (1.5 mm expected, 3.0 mm "
                       "between z = -60.75 and z = -57.75); distances along z are approximate\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "hole.cache"));
}

// The lines of `text` that warn ("warning: ...") or name a skipped file
// ("PATH: skipped (REASON)").
std::vector<std::string> noticeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("warning: ", 0) == 0 || line.find(": skipped (") != std::string::npos)
      lines.push_back(line);
  return lines;
}

// The damaged series below: eight slices IM1 .. IM8 of series 7, 1.5 mm
// apart from z = 10 (unless a case sets another step).
SyntheticSeries eightSlices(float step = 1.5f) {
  SyntheticSeries series;
  series.slices = 8;
  series.origin[2] = 10;
  series.sliceStep = step;
  return series;
}

// The z of slice IM<instance> as the warnings print it.
std::string zOf(int instance) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 10 + 1.5 * (instance - 1));
  return text;
}

std::string skippedLine(const std::string& path, const std::string& reason) {
  return path + ": skipped (" + reason + ")";
}

const std::string kCutShort = "it ends before the data its header announces: cut short or damaged";

void cutInHalf(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

// Files of a series that cannot be read are named on standard error with the
// reason, whichever place they held in the series, and the rest converts;
// slices at one position get a warning like uneven ones; files that are
// plainly not DICOM are not mentioned.
TEST(FailureMessages, SkippedFilesAndSlicesAtOnePositionAreNamed) {
  const struct Case {
    const char* name;
    float step;
    void (*damage)(const std::string& folder); // after the slices are written
    int images;                                // converted
    std::vector<std::string> (*warnings)(const std::string& folder);
  } cases[] = {
      {"cut at the end", 1.5f, [](const std::string& folder) { cutInHalf(folder + "/IM8.dcm"); }, 7,
       [](const std::string& folder) -> std::vector<std::string> {
         return {skippedLine(folder + "/IM8.dcm", kCutShort)};
       }},
      {"cut in the middle", 1.5f, [](const std::string& folder) { cutInHalf(folder + "/IM4.dcm"); },
       7,
       [](const std::string& folder) -> std::vector<std::string> {
         return {skippedLine(folder + "/IM4.dcm", kCutShort),
                 "warning: slice spacing varies in series 7 (1.5 mm expected, 3.0 mm between z = " +
                     zOf(3) + " and z = " + zOf(5) + "); distances along z are approximate"};
       }},
      {"cut in its header", 1.5f,
       [](const std::string& folder) { fs::resize_file(folder + "/IM1.dcm", 200); }, 7,
       [](const std::string& folder) -> std::vector<std::string> {
         return {skippedLine(folder + "/IM1.dcm", kCutShort)};
       }},
      {"DICM and garbage", 1.5f,
       [](const std::string& folder) {
         std::ofstream(folder + "/IM9.dcm", std::ios::binary)
             << std::string(128, '\0') << "DICM"
             << "this is no data set, only text after the prefix\n";
       },
       8,
       [](const std::string& folder) -> std::vector<std::string> {
         return {skippedLine(folder + "/IM9.dcm", kCutShort)};
       }},
      {"an image the reader does not read", 1.5f,
       [](const std::string& folder) {
         rewriteSlice(folder + "/IM3.dcm", [](DcmDataset& data) {
           data.putAndInsertString(DCM_PhotometricInterpretation, "PALETTE COLOR");
         });
       },
       7,
       [](const std::string& folder) -> std::vector<std::string> {
         return {
             skippedLine(folder + "/IM3.dcm", "PALETTE COLOR (colour) images are not supported"),
             "warning: slice spacing varies in series 7 (1.5 mm expected, 3.0 mm between z = " +
                 zOf(2) + " and z = " + zOf(4) + "); distances along z are approximate"};
       }},
      {"all at one position", 0, [](const std::string&) {}, 8,
       [](const std::string&) -> std::vector<std::string> {
         return {"warning: slice spacing is zero in series 7 (all 8 slices at one position; 1 mm "
                 "assumed); distances along z are invented"};
       }},
      {"two of eight at one position", 1.5f,
       [](const std::string& folder) {
         SyntheticSeries shifted = eightSlices();
         shifted.origin[2] -= 1.5f; // IM5 where IM4 lies
         writeSlice(shifted, 4, folder + "/IM5.dcm");
       },
       8,
       [](const std::string&) -> std::vector<std::string> {
         return {"warning: slice spacing varies in series 7 (1.5 mm expected, 0.0 mm between z = " +
                 zOf(4) + " and z = " + zOf(4) + "); distances along z are approximate"};
       }},
  };
  ProcessOptions noDisplay;
  noDisplay.unsetEnv = {"DISPLAY"};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = fs::canonical(dir.path).string() + "/series";
    fs::create_directory(folder);
    writeSeries(eightSlices(c.step), folder);
    std::ofstream(folder + "/README") << "Slices of a phantom.\n";
    std::ofstream(folder + "/notes.txt") << "not DICOM";
    c.damage(folder);
    const ProcessResult r =
        runProcess({isoslabPath(), "-in", folder, "-out", dir / "out.cache"}, noDisplay);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find("\nread " + std::to_string(c.images) + " images OK\n"), std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_EQ(noticeLines(r.err), c.warnings(folder)) << c.name << "\n" << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out.cache")) << c.name;
  }
}

} // namespace
