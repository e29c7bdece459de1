// Whole-process conversion speed: `isoslab -in DIR -out FILE` against
// `dcm2niix -z n` converting the same folder, each a fresh process that scans,
// decodes and writes its volume file, timed the same way: the median of
// alternating runs after one untimed run of each (so both read from a warm
// page cache). Series: synthetic CT-like series of 256^2 x 150, 512^2 x 300
// and 512^2 x 600 uncompressed slices and a 256^2 x 181 JPEG lossless series,
// written here into a temporary folder, plus the sample head CT both ways, and
// two slices of 64^2, whose conversion is the fixed start-up of each program.
// Prints the core count, each side's median time, ratio = dcm2niix's time /
// ours (above 1: we are faster), the peak memory of both processes (ours also
// beyond the decoded volume) and the sizes of the files written. Then our
// conversion of the sample head CT resampled to 256^2 x 150 and 512^2 x 300
// (with a scanner's noise: it deflates to about half, as real CT does),
// deflated, against that of the same series uncompressed, timed the same
// way: ratio = deflated time / uncompressed time (the cost of the inflate; at
// most 1.3 is the goal), and the size the series deflates to. Last, the time and
// peak memory of our conversion of folders of seven good 256^2 slices with
// hostile files among them (hostile_dicom.h): goals 10 s and 256 MiB. And
// our conversion of a 4096^2 JPEG lossless slice of noise stored in 128-byte
// fragments against the same slice in one fragment, timed the same way:
// ratio = fragmented time / one-fragment time (at most 3 is the goal).
//
//   dicom_read_bench [runs]    alternating runs per side, default 7
//
// The conversion needs no display; the child inherits the environment.
#include "dicom_scratch.h"
#include "hostile_folder.h"
#include "process.h"
#include "process_runs.h"
#include "series.h"
#include "test_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kDcm2niix = "/usr/bin/dcm2niix";

struct Case {
  std::string name;
  std::string dir;
  double volumeMiB; // decoded samples, 2 bytes each
};

struct Side {
  double seconds = 0;
  double peakMiB = 0;
  uint64_t outputBytes = 0;
};

uint64_t bytesBelow(const fs::path& dir) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      bytes += entry.file_size();
  return bytes;
}

// One run of argv of either kind; throws `failure` when it fails.
ProcessRun runOnce(const std::vector<std::string>& argv, Measure measure, const char* failure) {
  const ProcessRun run = runProcess(argv, measure);
  if (run.status != 0)
    throw failure;
  return run;
}

std::vector<std::string> conversion(const std::string& dir, const fs::path& cache,
                                    const char* strict = "1") {
  return {isoslabPath(), "-in", dir, "-out", cache.string(), "-r", strict};
}

const char* const kConversionFailed = "isoslab conversion failed";

// The time of one conversion (argv) into `cache`, which goes first.
double timedConversion(const std::vector<std::string>& argv, const fs::path& cache,
                       const char* failure = kConversionFailed) {
  fs::remove(cache);
  return runOnce(argv, Measure::Time, failure).seconds;
}

// Runs one side `runs` times alternating with the other, then once more
// each for its memory; fills both sides.
void measure(const Case& c, const fs::path& work, int runs, Side& ours, Side& theirs) {
  const fs::path cache = work / "volume.cache";
  const fs::path niiDir = work / "nii";
  const std::vector<std::string> ourRun = conversion(c.dir, cache);
  const std::vector<std::string> theirRun = {kDcm2niix,       "-z", "n", "-f", "volume", "-o",
                                             niiDir.string(), c.dir};
  const auto freshNiiDir = [&] {
    fs::remove_all(niiDir);
    fs::create_directories(niiDir);
  };
  const auto runOurs = [&] {
    const double seconds = timedConversion(ourRun, cache);
    ours.outputBytes = fs::file_size(cache);
    return seconds;
  };
  const auto runTheirs = [&] {
    freshNiiDir();
    const double seconds = runOnce(theirRun, Measure::Time, "dcm2niix failed").seconds;
    theirs.outputBytes = bytesBelow(niiDir);
    return seconds;
  };
  const AlternatingMedians times = alternatingMedians(runs, runOurs, runTheirs);
  ours.seconds = times.a;
  theirs.seconds = times.b;
  fs::remove(cache);
  ours.peakMiB = runOnce(ourRun, Measure::Memory, kConversionFailed).peakMiB;
  freshNiiDir();
  theirs.peakMiB = runOnce(theirRun, Measure::Memory, "dcm2niix failed").peakMiB;
  fs::remove(cache);
  fs::remove_all(niiDir);
}

Case synthetic(const fs::path& work, int side, int slices, Encoding encoding) {
  const char* const name = encoding == Encoding::JpegLossless ? "JPEG lossless" : "uncompressed";
  char title[96];
  std::snprintf(title, sizeof title, "%s %d^2 x %d", name, side, slices);
  const std::string dir = writeBenchmarkSeries(
      work / ("series_" + std::to_string(side) + "_" + std::to_string(slices) + "_" + name), side,
      slices, encoding);
  return {title, dir, 2.0 * side * side * slices / (1 << 20)};
}

// The stored values (HU + 1024) of the head CT resampled into `ct`, with the
// noise of a few HU that a scanner leaves and the resampling smooths away:
// such slices deflate to about half their size, as real CT does, where the
// synthetic phantom deflates to about 1 %.
std::function<int(int, int, int)> ctLike(const Series& ct) {
  return [&ct](int x, int y, int slice) {
    const size_t at = size_t(y) * size_t(ct.width) + size_t(x);
    const int stored = int(ct.slice(size_t(slice))[at]) - 32768 + 1024;
    if (stored <= 0)
      return 0; // outside the scanner's field of view
    uint64_t mixed = (uint64_t(slice) * uint64_t(ct.height) + uint64_t(y)) * uint64_t(ct.width) +
                     uint64_t(x); // splitmix64's finish
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebu;
    mixed ^= mixed >> 31;
    return std::clamp(stored + int(mixed % 7) - 3, 0, 4095);
  };
}

// Our conversion of the head CT resampled to side^2 x slices, deflated,
// against that of the same series uncompressed, timed as the tables above
// time each side.
void deflatedHeadCt(const fs::path& work, int runs, const Series& headCt, int side, int slices) {
  const Series ct = resample(headCt, side, side, slices);
  const fs::path series = work / "ct_like";
  const std::string plain =
      writeBenchmarkSeries(series / "plain", side, slices, Encoding::Uncompressed, ctLike(ct));
  const std::string deflated =
      writeBenchmarkSeries(series / "deflated", side, slices, Encoding::Deflated, ctLike(ct));
  const double deflatedTo = double(bytesBelow(deflated)) / double(bytesBelow(plain));
  const fs::path cache = work / "volume.cache";
  const std::vector<std::string> deflatedRun = conversion(deflated, cache);
  const std::vector<std::string> plainRun = conversion(plain, cache);
  const AlternatingMedians times = alternatingMedians(
      runs, [&] { return timedConversion(deflatedRun, cache); },
      [&] { return timedConversion(plainRun, cache); });
  const double deflatedMiB = runOnce(deflatedRun, Measure::Memory, kConversionFailed).peakMiB;
  const double plainMiB = runOnce(plainRun, Measure::Memory, kConversionFailed).peakMiB;
  fs::remove(cache);
  fs::remove_all(series);
  char name[96];
  std::snprintf(name, sizeof name, "head CT resampled %d^2 x %d", side, slices);
  std::printf("%-44s %10.3f %10.3f %6.2f | %11.1f %11.1f | %5.1f %%\n", name, times.a, times.b,
              times.a / times.b, deflatedMiB, plainMiB, 100 * deflatedTo);
  std::fflush(stdout);
}

// The 4096^2 JPEG lossless slice in 128-byte fragments against the same
// slice in one fragment, as above. Its values are noise over 72 levels,
// which compresses to some 7 bits a pixel: about 114,000 fragments, a 15.5 MB
// file.
void fragmentedJpegSlice(const fs::path& work, int runs) {
  constexpr int kSide = 4096;
  constexpr size_t kFragmentBytes = 128;
  const auto noise = [](int x, int y, int) {
    uint64_t mixed = uint64_t(y) * kSide + uint64_t(x); // splitmix64's finish
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebu;
    return 1000 + int((mixed ^ (mixed >> 31)) % 72);
  };
  const fs::path whole =
      writeBenchmarkSeries(work / "jpeg_whole", kSide, 1, Encoding::JpegLossless, noise);
  const fs::path fragmented = work / "jpeg_fragments";
  fs::create_directories(fragmented);
  fs::copy_file(whole / "IM1.dcm", fragmented / "IM1.dcm");
  const std::vector<std::string> fragments =
      fragmentsOf(jpegStream(whole / "IM1.dcm"), kFragmentBytes);
  replaceJpegFragments(fragmented / "IM1.dcm", fragments);
  const fs::path cache = work / "volume.cache";
  // A series of one slice is read with -r 0 only.
  const std::vector<std::string> fragmentedRun = conversion(fragmented.string(), cache, "0");
  const std::vector<std::string> wholeRun = conversion(whole.string(), cache, "0");
  const AlternatingMedians times = alternatingMedians(
      runs, [&] { return timedConversion(fragmentedRun, cache); },
      [&] { return timedConversion(wholeRun, cache); });
  const double fragmentedMiB = runOnce(fragmentedRun, Measure::Memory, kConversionFailed).peakMiB;
  const double wholeMiB = runOnce(wholeRun, Measure::Memory, kConversionFailed).peakMiB;
  const double fileMB = double(fs::file_size(fragmented / "IM1.dcm")) / 1e6;
  fs::remove(cache);
  fs::remove_all(whole);
  fs::remove_all(fragmented);
  char name[96];
  std::snprintf(name, sizeof name, "%d^2 in %zu fragments of %zu bytes", kSide, fragments.size(),
                kFragmentBytes);
  std::printf("%-44s %10.3f %10.3f %6.2f | %11.1f %11.1f | %7.1f MB\n", name, times.a, times.b,
              times.a / times.b, fragmentedMiB, wholeMiB, fileMB);
  std::fflush(stdout);
}

// Our conversion of seven good slices and `copies` hostile files of `kind`,
// timed as the tables above time each side.
void hostileFolder(const fs::path& work, int runs, hostile::Kind kind, int copies) {
  const fs::path folder = work / "hostile";
  fs::remove_all(folder);
  writeHostileFolder(folder.string(), kind, 7, copies);
  const fs::path cache = work / "volume.cache";
  // Without a preamble a file is read with -r 0 only.
  const std::vector<std::string> argv =
      conversion(folder.string(), cache, kind == hostile::Kind::NoPreamble ? "0" : "1");
  const char* const failure = "isoslab conversion of hostile files failed";
  const double seconds =
      alternatingMedians(runs, {[&] { return timedConversion(argv, cache, failure); }})[0];
  const double peakMiB = runOnce(argv, Measure::Memory, failure).peakMiB;
  fs::remove(cache);
  fs::remove_all(folder);
  char name[96];
  std::snprintf(name, sizeof name, "%d x %s", copies, hostile::name(kind));
  std::printf("%-44s %10.3f | %11.1f\n", name, seconds, peakMiB);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) try {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const ScratchDir scratch("isoslab_dicom_bench_");
  const fs::path& work = scratch.path;
  std::vector<Case> cases = {
      synthetic(work, 256, 150, Encoding::Uncompressed),
      synthetic(work, 512, 300, Encoding::Uncompressed),
      synthetic(work, 512, 600, Encoding::Uncompressed),
      synthetic(work, 256, 181, Encoding::JpegLossless),
      {"head CT 256^2 x 108 (sample, uncompressed)", sampleDicom("ct_head"), 13.5},
      {"head CT 256^2 x 108 (sample, JPEG lossless)", sampleCtJpegLossless(), 13.5},
      synthetic(work, 64, 2, Encoding::Uncompressed),
  };

  std::printf("whole-process conversion: isoslab -in DIR -out FILE vs dcm2niix -z n\n");
  std::printf("%u cores, load average %.2f at start; median of %d alternating runs per side\n",
              coreCount(), loadAverage(), runs);
  std::printf("%-44s %10s %10s %6s | %11s %11s %11s | %9s %9s\n", "series", "isoslab s",
              "dcm2niix s", "ratio", "isoslab MiB", "over volume", "dcm2niix MiB", "ours MB",
              "theirs MB");
  for (const Case& c : cases) {
    Side ours, theirs;
    measure(c, work, runs, ours, theirs);
    std::printf("%-44s %10.3f %10.3f %6.2f | %11.1f %11.1f %11.1f | %9.1f %9.1f\n", c.name.c_str(),
                ours.seconds, theirs.seconds, theirs.seconds / ours.seconds, ours.peakMiB,
                ours.peakMiB - c.volumeMiB, theirs.peakMiB, ours.outputBytes / 1e6,
                theirs.outputBytes / 1e6);
    std::fflush(stdout);
  }

  std::printf("\nour conversion of deflated series against the same series uncompressed\n");
  std::printf("%-44s %10s %10s %6s | %11s %11s | %s\n", "series", "deflated s", "plain s", "ratio",
              "deflated MiB", "plain MiB", "deflated to");
  Series headCt;
  if (!readHeadCt(headCt))
    throw "the deflated series are made of the head CT";
  deflatedHeadCt(work, runs, headCt, 256, 150);
  deflatedHeadCt(work, runs, headCt, 512, 300);

  std::printf("\nour conversion of 7 good 256^2 slices and hostile files\n");
  std::printf("%-44s %10s | %11s\n", "hostile files", "isoslab s", "isoslab MiB");
  using hostile::Kind;
  for (const Kind kind : {Kind::MetaWithEmptyElement,
                          Kind::ImplicitMeta,
                          Kind::PaddedSyntaxUid,
                          Kind::NoPreamble,
                          Kind::TrailingZeros,
                          Kind::DeflatedTrailingZeros,
                          Kind::ManyElements,
                          Kind::ManyItems,
                          Kind::DeepNesting,
                          Kind::ManyFragments,
                          Kind::MetaNesting,
                          Kind::DescendingElements,
                          Kind::DeflatedDescendingElements,
                          Kind::HugeDeflatedImage,
                          Kind::ManySamplesDeflated,
                          Kind::DamagedDirectoryRecord,
                          Kind::SliceWithDamagedDirectoryRecord,
                          Kind::DeflatedCostlyHeader,
                          Kind::ItemsAtTheAllowance,
                          Kind::LargeItemsAtTheAllowance,
                          Kind::SmallSliceFirst,
                          Kind::LargeDeflatedSlice,
                          Kind::DeepPrivateSequence})
    hostileFolder(work, runs, kind, 1);
  for (const Kind kind :
       {Kind::HugeDeflatedImage, Kind::ManySamplesDeflated, Kind::DeflatedTrailingZeros,
        Kind::ManyFragments, Kind::LargeDeflatedSlice})
    hostileFolder(work, runs, kind, 3);

  std::printf("\nour conversion of a JPEG lossless slice in many fragments against it in one\n");
  std::printf("%-44s %10s %10s %6s | %11s %11s | %s\n", "slice", "fragments s", "one s", "ratio",
              "fragments MiB", "one MiB", "file");
  fragmentedJpegSlice(work, runs);
  return 0;
} catch (const char* text) {
  std::fprintf(stderr, "dicom_read_bench: %s\n", text);
  return 1;
} catch (const std::exception& missing) {
  std::fprintf(stderr, "dicom_read_bench: %s\n", missing.what());
  return 1;
}
