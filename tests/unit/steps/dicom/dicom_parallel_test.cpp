// The reader reads headers and pixels on several threads: the records, their
// order, the console output, the progress reports and the first failure must
// be exactly those of a read on one thread, whatever the stack of the thread
// that waits for them.
#include "dicom_reader.h"
#include "hostile_folder.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include "progress.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> progressLog;
void logText(const char* text) { progressLog.push_back(std::string("text ") + text); }
void logFraction(float fraction) { progressLog.push_back("fraction " + std::to_string(fraction)); }

// Everything a read gives: what reached the sink, the console and the
// progress hook, and what it threw.
struct Read {
  std::vector<std::string> records; // each record's dump
  std::vector<std::string> samples; // each image record's sample bytes
  std::vector<int> instances;       // each image record's InstanceNumber
  std::string out, err, thrown;
  std::vector<std::string> progress;
};

Read readWith(unsigned threads, pnt request, DicomReader1& reader) {
  const WorkerLimit limit(threads);
  RecordingStep sink;
  reader.setNext(&sink);
  Read read;
  progressLog.clear();
  setProgressHook(logText, logFraction);
  const StepOutput output = sendCapturingConsole(reader, request);
  read.out = output.out;
  read.err = output.err;
  read.thrown = output.thrown;
  setProgressHook(nullptr, nullptr);
  read.progress = progressLog;
  for (pnt& record : sink.records) {
    std::ostringstream dump;
    record.dump("", dump);
    read.records.push_back(dump.str());
    if (record["eventType"].rInt() == steps::EVENT_DATA) {
      cArray& data = record["data"].rCa();
      read.samples.emplace_back(reinterpret_cast<const char*>(data.data), data.byteSize());
      read.instances.push_back(record["InstanceNumber"].rInt());
    }
  }
  return read;
}

Read readWith(unsigned threads, pnt request) {
  DicomReader1 reader;
  return readWith(threads, request, reader);
}

void expectSameRead(const Read& one, const Read& many) {
  EXPECT_EQ(many.thrown, one.thrown);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(many.progress, one.progress);
  EXPECT_EQ(many.records, one.records);
  EXPECT_EQ(many.instances, one.instances);
  EXPECT_TRUE(many.samples == one.samples) << "sample bytes differ";
}

// Files whose names do not follow their InstanceNumbers, a file that is not
// DICOM and one the strict mode refuses among two series, one of them JPEG
// lossless and one with values that are clamped.
void writeMixedTree(const TempDir& dir) {
  SyntheticSeries plain;
  plain.slices = 37;
  plain.width = plain.height = 40;
  plain.rescaleIntercept = -1024;
  for (int slice = 0; slice < plain.slices; ++slice)
    writeSlice(plain, slice, dir / ("P" + std::to_string((slice * 17) % plain.slices) + ".dcm"));
  SyntheticSeries jpeg = plain;
  jpeg.seriesNumber = 8;
  jpeg.slices = 19;
  jpeg.jpegLossless = true;
  jpeg.rescaleSlope = 30; // past the sample range
  for (int slice = 0; slice < jpeg.slices; ++slice)
    writeSlice(jpeg, slice, dir / ("J" + std::to_string((slice * 7) % jpeg.slices) + ".dcm"));
  SyntheticSeries wide = plain;
  wide.width = 64;
  writeSlice(wide, 0, dir / "W.dcm");
  std::ofstream(dir / "notes.txt") << "not DICOM";
}

} // namespace

TEST(DicomParallel, SameRecordsConsoleAndProgressAsOneThread) {
  TempDir dir;
  writeMixedTree(dir);
  for (int log : {0, 1}) {
    SCOPED_TRACE("log " + std::to_string(log));
    pnt request = readRequest(dir.path, {{"entry", -1}, {"reject", 1}, {"log", log}});
    const Read one = readWith(1, request);
    ASSERT_EQ(one.thrown, "");
    ASSERT_EQ(one.instances.size(), 56u);
    // Image records leave in InstanceNumber order, series by series.
    EXPECT_TRUE(std::is_sorted(one.instances.begin(), one.instances.begin() + 19));
    EXPECT_TRUE(std::is_sorted(one.instances.begin() + 19, one.instances.end()));
    EXPECT_NE(one.err.find("warning: series 8: "), std::string::npos);
    for (unsigned threads : {2u, 3u, 0u})
      expectSameRead(one, readWith(threads, request));
  }
}

// Whichever images the workers finish first, the read ends at the first image
// in series order that cannot be decoded, exactly as on one thread.
TEST(DicomParallel, FirstFailingImageInOrderEndsTheRead) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 24;
  series.jpegLossless = true;
  std::vector<std::string> paths = writeSeries(series, dir.path);
  // The header is fine, the decoder finds the data damaged.
  for (int slice : {20, 13, 5}) {
    std::string stream = jpegStream(paths[size_t(slice)]);
    std::fill(stream.begin() + stream.size() / 3, stream.begin() + 2 * stream.size() / 3, '\0');
    replaceJpegStream(paths[size_t(slice)], stream);
  }
  pnt request = readRequest(dir.path);
  const Read one = readWith(1, request);
  const std::string failure = paths[5] + ": pixel data cannot be decoded (Corrupt JPEG data: ";
  EXPECT_EQ(one.thrown.substr(0, failure.size()), failure) << one.thrown;
  EXPECT_EQ(one.instances, (std::vector<int>{1, 2, 3, 4, 5}));
  const std::string line = "image->getStatus() != EIS_Normal\n";
  EXPECT_NE(one.out.find(line), std::string::npos);
  EXPECT_EQ(one.out.find(line), one.out.rfind(line));
  for (int run = 0; run < 5; ++run)
    expectSameRead(one, readWith(0, request));
}

// Every header and pixel read runs on a thread whose stack the program made,
// whichever thread waits for it: a read waited for on a small stack (the
// main thread's under `ulimit -s 48`) gives what one waited for on the usual
// stack gives, a slice whose private sequence nests 30 deep among good ones
// included, on one thread or every core, in every run.
TEST(DicomParallel, TheStackOfTheWaitingThreadChangesNothing) {
  TempDir dir;
  writeHostileFolder(dir / "in", hostile::Kind::DeepPrivateSequence, 7, 1);
  pnt request = readRequest(dir / "in");
  const Read usual = readWith(1, request);
  ASSERT_EQ(usual.thrown, "");
  ASSERT_EQ(usual.instances.size(), 8u) << usual.err;
  for (const unsigned threads : {1u, 0u}) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", run " + std::to_string(run));
      onStackOf(size_t{48} << 10, [&] { expectSameRead(usual, readWith(threads, request)); });
    }
  }
}

namespace {

// Copies the samples of every image record it receives and keeps nothing of
// the record, as a conversion does once it has written it; or keeps the
// "data" node of each.
class CopyingStep : public cChain {
public:
  explicit CopyingStep(bool keepData) : keepData_(keepData) {}
  void event(pnt& record) override {
    if (record["eventType"].rInt() != steps::EVENT_DATA)
      return;
    const cArray& data = record["data"].rCa();
    samples.emplace_back(reinterpret_cast<const char*>(data.data), data.byteSize());
    if (keepData_)
      kept.push_back(record["data"]);
  }
  std::vector<std::string> samples;
  std::vector<pnt> kept;

private:
  const bool keepData_;
};

} // namespace

// Images are decoded into the sample blocks of earlier ones that the next step
// did not keep; a step that keeps a record, or only its samples, keeps them
// as they were sent.
TEST(DicomParallel, SampleBlocksComeBackOnlyWhenNothingHoldsThem) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 40;
  writeSeries(series, dir.path);
  pnt request = readRequest(dir.path);
  const Read kept = readWith(1, request); // a sink that keeps every record
  ASSERT_EQ(kept.samples.size(), 40u);
  for (unsigned threads : {1u, 0u}) {
    for (bool keepData : {false, true}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + (keepData ? ", data kept" : ""));
      const WorkerLimit limit(threads);
      CopyingStep sink(keepData);
      DicomReader1 reader;
      reader.setNext(&sink);
      testing::internal::CaptureStdout();
      reader.event(request);
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(sink.samples == kept.samples) << "samples as sent differ";
      for (size_t i = 0; i < sink.kept.size(); ++i) {
        const cArray& data = sink.kept[i].rCa();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data), data.byteSize()),
                  kept.samples[i])
            << "kept samples of image " << i << " changed";
      }
    }
  }
}

// DCMTK's warnings (with -v) are those of a read on one thread, in the same
// order: each file's when its header, then its pixels, are handed back.
TEST(DicomParallel, DcmtkWarningsComeOutAsFromOneThread) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 60;
  series.oddLengthPrivateElement = true; // a warning naming the file's own element
  std::vector<std::string> paths = writeSeries(series, dir.path);
  const auto warning = [](size_t slice) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "(0009,%04zx)", 0x1000 + slice);
    return "W: DcmItem: Length of element " + std::string(tag) + " is odd\n";
  };
  // The headers are read in the order of the file names, the pixels in
  // instance order.
  std::vector<size_t> byName(paths.size());
  for (size_t i = 0; i < byName.size(); ++i)
    byName[i] = i;
  std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return paths[a] < paths[b]; });
  std::string expected;
  for (size_t slice : byName)
    expected += warning(slice);
  for (size_t slice = 0; slice < paths.size(); ++slice)
    expected += warning(slice);

  pnt request = readRequest(dir.path, {{"log", 1}});
  const Read one = readWith(1, request);
  ASSERT_EQ(one.thrown, "");
  EXPECT_EQ(one.err.substr(one.err.find("W: ")), expected);
  for (int run = 0; run < 20; ++run)
    expectSameRead(one, readWith(0, request));
  pnt quiet = readRequest(dir.path, {{"log", 0}});
  EXPECT_EQ(readWith(0, quiet).err.find("W: "), std::string::npos) << "DCMTK is quiet without -v";
}

namespace {

// A reader whose first `failures` pixel reads of one image fail as when
// memory runs out, and that notes how many other pixel reads are running
// whenever a read of that image starts, and whether a pixel read ran on the
// thread that made the reader (the one that waits for the reads).
class ReaderShortOfMemory : public DicomReader1 {
public:
  ReaderShortOfMemory(int instance, int failures) : instance_(instance), failures_(failures) {}

  PixelRead decodeImage(pnt& record, bool withTags, cArray samples) const override {
    const bool chosen = record["InstanceNumber"].rInt() == instance_;
    const int others = running_.fetch_add(1);
    if (std::this_thread::get_id() == maker_)
      readByTheMaker_ = true;
    if (chosen) {
      const std::lock_guard<std::mutex> lock(mutex_);
      othersRunning_.push_back(others);
    }
    PixelRead read;
    if (chosen && failures_.fetch_sub(1) > 0) {
      record.rNs().clear();
      read.failure = "image too large for memory\n";
      read.reason = "image too large for memory";
      read.outOfMemory = true;
    } else {
      read = DicomReader1::decodeImage(record, withTags, std::move(samples));
    }
    running_.fetch_sub(1);
    return read;
  }

  // Per read of the chosen image, the other reads running when it started.
  std::vector<int> othersRunning() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return othersRunning_;
  }

  bool readByTheMaker() const { return readByTheMaker_; }

private:
  const std::thread::id maker_ = std::this_thread::get_id();
  mutable std::atomic<bool> readByTheMaker_{false};
  const int instance_;
  mutable std::atomic<int> failures_;
  mutable std::atomic<int> running_{0};
  mutable std::mutex mutex_;
  mutable std::vector<int> othersRunning_;
};

} // namespace

// A pixel read that fails for want of memory (which other reads may have
// held) is read once more when no other read runs, where every pixel read
// runs (on a worker thread, for a reader on a stack too small for a parse's
// full depth, as here), and the read goes on as if it had not failed; a
// second failure ends the read naming the file.
TEST(DicomParallel, AnImageShortOfMemoryIsReadOnceMoreAlone) {
  TempDir dir;
  SyntheticSeries series;
  series.slices = 40;
  const std::vector<std::string> paths = writeSeries(series, dir.path);
  pnt request = readRequest(dir.path);
  const Read plain = readWith(1, request);
  ASSERT_EQ(plain.thrown, "");
  for (const unsigned threads : {1u, 0u}) {
    for (const int instance : {1, 20, 40}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", image " + std::to_string(instance));
      onStackOf(size_t{256} << 10, [&] {
        ReaderShortOfMemory once(instance, 1);
        expectSameRead(plain, readWith(threads, request, once));
        const std::vector<int> others = once.othersRunning();
        ASSERT_EQ(others.size(), 2u);
        EXPECT_EQ(others[1], 0) << "other reads ran while the image was read again";
        EXPECT_FALSE(once.readByTheMaker()) << "a pixel read ran on the thread that waits";

        ReaderShortOfMemory twice(instance, 2);
        const Read failed = readWith(threads, request, twice);
        EXPECT_EQ(failed.thrown, paths[size_t(instance - 1)] +
                                     ": pixel data cannot be decoded (image too large for memory)");
        EXPECT_NE(failed.out.find("image too large for memory\n"), std::string::npos);
        std::vector<int> before(size_t(instance - 1));
        std::iota(before.begin(), before.end(), 1);
        EXPECT_EQ(failed.instances, before);
        EXPECT_EQ(twice.othersRunning().size(), 2u);
        EXPECT_FALSE(twice.readByTheMaker()) << "a pixel read ran on the thread that waits";
      });
    }
  }
}
