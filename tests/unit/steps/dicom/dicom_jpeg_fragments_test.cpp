// A JPEG frame stored in many fragments reads as in one: the pixel read joins
// frame 0's fragments once, in order, whatever their number and even length
// (2 bytes included), and in a file of several frames takes as frame 0 the
// fragments that the Basic Offset Table gives it, or without a table those up
// to the next JPEG stream. (The size check across fragments and damaged
// streams in fragments: dicom_jpeg_damage_test.cpp.)
#include "dcmtk_setup.h"
#include "dicom_load.h"
#include "dicom_reader.h"
#include "pixel_frame.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A JPEG lossless slice whose stream is over 18 KB: longer than three of the
// largest fragments below, one of which DCMTK leaves in the file until read.
SyntheticSeries fragmentedSeries() {
  SyntheticSeries series;
  series.jpegLossless = true;
  series.width = 256;
  series.height = 192;
  series.slices = 3;
  return series;
}

// The fragments that the pixel read takes for frame 0 of the file.
FrameFragments frameZeroOf(const std::string& path) {
  LoadedDicom file;
  EXPECT_TRUE(file.load(path.c_str(), LoadedDicom::Pixels)) << file.failure();
  DcmElement* pixels = nullptr;
  EXPECT_TRUE(file.dataset().findAndGetElement(DCM_PixelData, pixels).good());
  return pixels ? frameZeroFragments(file.dataset(), *pixels) : FrameFragments();
}

// Reads the file through the reader's header and pixel reads; returns the
// reason the pixel read gave when it failed, else "".
std::string readInto(const std::string& path, pnt& record) {
  DicomReader1 reader;
  record = newRecord();
  record.add("eventType", steps::EVENT_DATA);
  record.add("fullpath", path);
  testing::internal::CaptureStderr();
  const bool accepted = reader.readHeader(path.c_str(), record);
  const std::string errors = testing::internal::GetCapturedStderr();
  if (!accepted)
    return "header refused: " + errors;
  const DicomReader1::PixelRead read = reader.decodeImage(record, false);
  return read.failure ? read.reason : "";
}

// How many samples of the record differ from the phantom's slice `slice`.
int phantomMismatches(pnt& record, const SyntheticSeries& series, int slice) {
  const uint16_t* samples = record["data"].rCa().ptr<uint16_t>();
  int mismatches = 0;
  for (int y = 0; y < series.height; ++y)
    for (int x = 0; x < series.width; ++x)
      mismatches +=
          samples[y * series.width + x] != uint16_t(phantomValue(series, x, y, slice) + 32768);
  return mismatches;
}

size_t fragmentsOfBytes(size_t stream, size_t bytes) { return (stream + bytes - 1) / bytes; }

// The offset of the item tag of the fragment after `fragments` from the first
// one's, as the Basic Offset Table counts it: each item's 8-byte header and
// its bytes, padded to even.
uint32_t offsetAfter(const std::vector<std::string>& fragments) {
  uint32_t offset = 0;
  for (const std::string& fragment : fragments)
    offset += uint32_t(8 + fragment.size() + fragment.size() % 2);
  return offset;
}

} // namespace

// One image in one fragment, and in fragments of 2 bytes (valid: fragments
// need only be of even length; DCMTK's decoder looks for the JPEG header in
// the first fragment alone), 128 bytes, 1 KB and 6000 bytes (left in the file
// until read), gives the same samples: the phantom's.
TEST(DicomJpegFragments, OneImageInAnyFragmentsGivesTheSameSamples) {
  const JpegDecoders decoders;
  const SyntheticSeries series = fragmentedSeries();
  for (const size_t bytes : {size_t(0), size_t(2), size_t(128), size_t(1024), size_t(6000)}) {
    SCOPED_TRACE(bytes ? std::to_string(bytes) + "-byte fragments" : "one fragment");
    TempDir dir;
    const std::string path = dir / "IM1.dcm";
    writeSlice(series, 1, path);
    const std::string stream = jpegStream(path);
    ASSERT_GT(stream.size(), 3 * size_t(6000));
    if (bytes)
      replaceJpegFragments(path, fragmentsOf(stream, bytes));
    const FrameFragments frameZero = frameZeroOf(path);
    EXPECT_EQ(frameZero.count, bytes ? fragmentsOfBytes(stream.size(), bytes) : 1u);
    EXPECT_EQ(frameZero.bytes, stream.size() + stream.size() % 2);
    pnt record;
    ASSERT_EQ(readInto(path, record), "");
    EXPECT_EQ(phantomMismatches(record, series, 1), 0);
  }
}

// In a file of two frames, frame 0 is slice 1's stream in 128-byte fragments
// and frame 1 slice 2's in 1 KB fragments. Frame 0 ends where the Basic
// Offset Table starts frame 1, or, without a table or with a damaged one
// (its first entry not 0), at the next fragment that starts a JPEG stream;
// in a file of one frame every fragment belongs to it. Each way frame 0
// decodes to slice 1.
TEST(DicomJpegFragments, FrameZeroOfSeveralFramesEndsWhereTheNextBegins) {
  const JpegDecoders decoders;
  const SyntheticSeries series = fragmentedSeries();
  TempDir dir;
  const std::vector<std::string> slices = writeSeries(series, dir.path, "slice");
  const std::vector<std::string> first = fragmentsOf(jpegStream(slices[1]), 128);
  const std::vector<std::string> second = fragmentsOf(jpegStream(slices[2]), 1024);
  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  const uint64_t firstBytes = offsetAfter(first) - 8 * first.size();
  const uint64_t bothBytes = offsetAfter(both) - 8 * both.size();
  const struct {
    const char* name;
    const char* frames;
    std::vector<uint32_t> offsets;
    uint64_t count, bytes; // of frame 0
  } cases[] = {
      {"offset table", "2", {0, offsetAfter(first)}, first.size(), firstBytes},
      {"empty offset table", "2", {}, first.size(), firstBytes},
      {"damaged offset table", "2", {8, 16}, first.size(), firstBytes},
      {"one frame", "1", {}, both.size(), bothBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".dcm");
    writeSlice(series, 1, path);
    rewriteSlice(path, [&](DcmDataset& data) {
      ASSERT_TRUE(data.putAndInsertString(DCM_NumberOfFrames, c.frames).good());
    });
    replaceJpegFragments(path, both, c.offsets);
    const FrameFragments frameZero = frameZeroOf(path);
    EXPECT_EQ(frameZero.count, c.count);
    EXPECT_EQ(frameZero.bytes, c.bytes);
    pnt record;
    ASSERT_EQ(readInto(path, record), "");
    EXPECT_EQ(phantomMismatches(record, series, 1), 0);
  }
}
