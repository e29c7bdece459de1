// Series read speed: the reader step's full read (scan, grouping, sorting and
// every image's pixels) against dcm2niix converting the same folder, in the
// same run, on the sample head CT (uncompressed and JPEG lossless) and on a
// larger synthetic series written here (uncompressed and JPEG lossless).
// Prints images/s and MB/s of decoded pixels for both, and their ratio; the
// reader's scan alone is reported in files/s. Each figure is the best of
// several runs after a warm-up, so both read from the page cache.
//
//   dicom_read_bench [slices] [size]    synthetic series, default 300 x 512 x 512
#include "bench_timing.h"
#include "dicom_reader.h"
#include "process.h"
#include "synthetic_series.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;

// Counts what reaches the end of the chain.
class CountingSink : public cChain {
public:
  void event(pnt& record) override {
    if (record["eventType"].rInt() == steps::EVENT_DATA) {
      ++images;
      pixelBytes += record["data"].rCa().byteSize();
    }
  }
  int images = 0;
  uint64_t pixelBytes = 0;
};

// The reader's console output (dumps, traces) goes to a sink while it is timed.
class QuietConsole {
public:
  QuietConsole() : oldOut(std::cout.rdbuf(sink.rdbuf())), oldErr(std::cerr.rdbuf(sink.rdbuf())) {}
  ~QuietConsole() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
  }

private:
  std::ostringstream sink;
  std::streambuf* oldOut;
  std::streambuf* oldErr;
};

double bestSeconds(const std::function<void()>& run) {
  run(); // warm-up: page cache, decoder tables
  return ::bestSeconds(kRuns, run);
}

struct Result {
  int images = 0;
  uint64_t pixelBytes = 0;
  double seconds = 0;
};

Result readSeries(const std::string& dir) {
  Result result;
  result.seconds = bestSeconds([&] {
    CountingSink sink;
    {
      QuietConsole quiet;
      DicomReader1 reader;
      reader.setNext(&sink);
      pnt request = pnt::make(tNameSpace);
      request.add("eventType", steps::EVENT_HEAD);
      request.add("filename", dir);
      request.add("entry", 1);
      reader.event(request);
    }
    result.images = sink.images;
    result.pixelBytes = sink.pixelBytes;
  });
  return result;
}

double scanSeconds(const std::string& dir, size_t* files) {
  return bestSeconds([&] {
    QuietConsole quiet;
    DicomReader1 reader;
    pnt tree = pnt::make(tNameSpace);
    reader.scanRoot(dir, tree);
    reader.groupSeries(tree);
    reader.sortSeries(tree);
    *files = tree["pathArray"].rNsa().size();
  });
}

double dcm2niixSeconds(const std::string& dir, const std::string& outDir) {
  return bestSeconds([&] {
    fs::remove_all(outDir);
    fs::create_directories(outDir);
    const ProcessResult result =
        runProcess({"/usr/bin/dcm2niix", "-z", "n", "-b", "n", "-f", "volume", "-o", outDir, dir});
    if (result.status != 0)
      throw "dcm2niix failed";
  });
}

void report(const char* name, const std::string& dir, const std::string& work) {
  size_t files = 0;
  const double scan = scanSeconds(dir, &files);
  const Result ours = readSeries(dir);
  const double theirs = dcm2niixSeconds(dir, work + "/nii");
  const double mb = ours.pixelBytes / 1e6;
  std::printf("%s: %d images, %.1f MB of pixels\n", name, ours.images, mb);
  std::printf("  scan only      %8.3f s  %8.0f files/s\n", scan, files / scan);
  std::printf("  isoslab read   %8.3f s  %8.0f images/s  %7.1f MB/s\n", ours.seconds,
              ours.images / ours.seconds, mb / ours.seconds);
  std::printf("  dcm2niix       %8.3f s  %8.0f images/s  %7.1f MB/s\n", theirs,
              ours.images / theirs, mb / theirs);
  std::printf("  ratio          %8.2f x dcm2niix's speed\n", theirs / ours.seconds);
}

} // namespace

int main(int argc, char** argv) {
  try {
    SyntheticSeries series;
    series.slices = argc > 1 ? std::atoi(argv[1]) : 300;
    series.width = series.height = argc > 2 ? std::atoi(argv[2]) : 512;
    series.pixelSpacing = 0.7f;
    series.sliceStep = 0.625f;

    const fs::path work =
        fs::temp_directory_path() / ("isoslab_dicom_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string data = std::string(ISOSLAB_SHARED_DATA) + "/dicom/";
    report("ct_head (uncompressed)", data + "ct_head", work.string());
    report("ct_head_jpegll (JPEG lossless)", data + "ct_head_jpegll", work.string());
    for (bool jpeg : {false, true}) {
      series.jpegLossless = jpeg;
      const std::string dir = (work / (jpeg ? "jpegll" : "plain")).string();
      fs::create_directories(dir);
      writeSeries(series, dir);
      char name[96];
      std::snprintf(name, sizeof name, "synthetic %d x %d x %d (%s)", series.slices, series.width,
                    series.height, jpeg ? "JPEG lossless" : "uncompressed");
      report(name, dir, work.string());
      fs::remove_all(dir);
    }
    fs::remove_all(work);
  } catch (const char* text) {
    std::fprintf(stderr, "%s\n", text);
    return 1;
  }
  return 0;
}
