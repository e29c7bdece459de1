// The reader step's stream: record order, header composition, entry
// selection, reuse of a scan tree, failures and console output.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include "progress.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <sys/stat.h>

#include <filesystem>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using steps::EVENT_DATA;
using steps::EVENT_END;
using steps::EVENT_HEAD;

using Output = StepOutput;

// Sends the request to a fresh reader whose next step is `sink`.
Output runRead(pnt& request, RecordingStep& sink) {
  // A new reader is built for every call, so nothing from an earlier read carries over. A scan
  // tree is reused only when a test puts it into the request under "root".
  DicomReader1 reader;
  reader.setNext(&sink);
  // The Output from sendCapturingConsole carries the thrown message and the captured out and err
  // text, which the tests below compare against.
  const Output output = sendCapturingConsole(reader, request);
  // DCMTK logging is set off after every read, so each later read or direct reader call starts
  // with it off.
  setDcmtkLogging(false);
  return output;
}

// The sum runs over all nx * ny * nz samples as unsigned 16-bit values, widened to 64 bits. For
// example, a 16 x 16 x 1 image adds 256 samples. Tests use the sum as a fingerprint to show that
// two reads gave the same pixels.
uint64_t sampleSum(pnt& record) {
  cArray& data = record["data"].rCa();
  const auto* samples = data.ptr<uint16_t>();
  uint64_t sum = 0;
  for (int i = 0; i < data.nx * data.ny * data.nz; ++i)
    sum += samples[i];
  return sum;
}

// Each pair is (event type, count). insert places `count` copies of the type at the end. For
// example, {{EVENT_HEAD, 1}, {EVENT_DATA, 2}, {EVENT_END, 1}} becomes HEAD, DATA, DATA, END.
std::vector<int> repeated(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> types;
  for (const auto& run : runs)
    types.insert(types.end(), run.second, run.first);
  return types;
}

// Progress fractions gathered through recordFraction while its hook is installed. The progress
// test clears the list before each read.
std::vector<float> fractions;
void recordFraction(float fraction) { fractions.push_back(fraction); }

} // namespace

// Entry 13 sends 6 data events, which matches the image count of seriesArrayHeader[12], not [13].
// Entry 0 sends nothing but the end record, so entries behave as counted from 1.
TEST(DicomReader, ChosenEntryStreamsHeaderImagesEnd) {
  RecordingStep sink;
  pnt request = readRequest(sampleDicom("multiseries_tree"), {{"entry", 13}});
  const Output output = runRead(request, sink);
  ASSERT_EQ(output.thrown, "");
  EXPECT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 6}, {EVENT_END, 1}}));
  pnt& header = sink.records[0];
  EXPECT_EQ(header["entries"].rInt(), 14);
  EXPECT_EQ(header["seriesArrayHeader"].rNsa().size(), 14u);
  EXPECT_EQ(header["seriesArrayHeader"][12]["images"].rInt(), 6);
  EXPECT_EQ(header["seriesArrayHeader"][13]["SeriesNumber"].rInt(), 700);
  EXPECT_EQ(header["numDataEvents"].rInt(), 6);
  EXPECT_EQ(header["dataType"].rInt(), 0x1003);
  EXPECT_EQ(header["dataFormat"].rString(), "CPU::u_1x16");
  EXPECT_EQ(header["filename"].rString(), sampleDicom("multiseries_tree"));
  EXPECT_EQ(header["entry"].rInt(), 13);
  // The header carries the whole scan tree under "root", with all 14 series, not only the chosen
  // one.
  EXPECT_EQ(header["root"]["seriesArray"].rNsa().size(), 14u);
  EXPECT_EQ(sink.records.back().rNs().size(), 1u) << "the end record holds only eventType";
  // Records 1 to 6 are the images, between the header at 0 and the end record at 7.
  for (size_t i = 1; i <= 6; ++i)
    EXPECT_EQ(sink.records[i]["data"].rCa().nx, 16);
}

// An entry of 0 or a negative number other than -1 yields only the end record. An entry above the
// 14 series clamps to the last one. That last series has 7 images, which is one more than the 6
// that entry 13 yields above.
TEST(DicomReader, EntrySelectionIsClamped) {
  struct Case {
    int entry;
    std::vector<int> types;
  };
  const Case cases[] = {
      {0, {EVENT_END}},
      {-5, {EVENT_END}},
      {99, repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 7}, {EVENT_END, 1}})},
  };
  for (const Case& c : cases) {
    RecordingStep sink;
    pnt request = readRequest(sampleDicom("multiseries_tree"), {{"entry", c.entry}});
    EXPECT_EQ(runRead(request, sink).thrown, "") << c.entry;
    // The records are looked into below: only once they are known to be there.
    ASSERT_EQ(sink.eventTypes(), c.types) << c.entry;
    // Only the clamped case reaches an image series. Its header's "bp" position equals the first
    // image's position, so the header geometry comes from the first image sent.
    if (c.entry == 99) {
      EXPECT_EQ(sink.records[0]["bp"]["ImagePositionX"].rFloat(),
                sink.records[1]["ImagePositionX"].rFloat());
    }
  }
}

// A request with no "entry" key behaves like entry -1. Each series of the folder gets its own
// header and images, here 1, 1, 3 and 2 images, and one end record closes the whole stream.
TEST(DicomReader, AllEntriesStreamEverySeriesThenOneEnd) {
  for (bool missingEntry : {false, true}) {
    RecordingStep sink;
    pnt request = missingEntry
                      ? readRequest(sampleDicom("multiseries_tree/98892001"))
                      : readRequest(sampleDicom("multiseries_tree/98892001"), {{"entry", -1}});
    ASSERT_EQ(runRead(request, sink).thrown, "");
    EXPECT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1},
                                           {EVENT_DATA, 1},
                                           {EVENT_HEAD, 1},
                                           {EVENT_DATA, 1},
                                           {EVENT_HEAD, 1},
                                           {EVENT_DATA, 3},
                                           {EVENT_HEAD, 1},
                                           {EVENT_DATA, 2},
                                           {EVENT_END, 1}}));
  }
}

// Entry 5 falls from z 8.7625 on its first image to -1.2375 on its fifth. That is (-1.2375 -
// 8.7625) / 4 = -2.5 per slice, the negative thickness checked below.
TEST(DicomReader, HeaderGeometryOfFallingSlices) {
  RecordingStep sink;
  pnt request = readRequest(sampleDicom("multiseries_tree"), {{"entry", 5}, {"mergeacc", 1}});
  ASSERT_EQ(runRead(request, sink).thrown, "");
  ASSERT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 5}, {EVENT_END, 1}}));
  pnt& header = sink.records[0];
  EXPECT_FLOAT_EQ(header["imageThick_mm"].rFloat(), -2.5f);
  EXPECT_EQ(header["dataX"].rInt(), 16);
  EXPECT_EQ(header["dataY"].rInt(), 16);
  pnt& bp = header["bp"];
  EXPECT_FLOAT_EQ(bp["imageThick"].rFloat(), -2.5f);
  EXPECT_FLOAT_EQ(bp["pixelSpacing_mm"].rFloat(), 0.488281f);
  // The reconstructed field of view is the image width times the pixel spacing: 16 columns at
  // 0.488281 mm.
  EXPECT_FLOAT_EQ(bp["rfov_mm"].rFloat(), 16 * 0.488281f);
  EXPECT_FLOAT_EQ(bp["ImagePositionX"].rFloat(), -72.2f);
  EXPECT_FLOAT_EQ(bp["ImagePositionY"].rFloat(), -143.0f);
  EXPECT_FLOAT_EQ(bp["ImagePositionZ"].rFloat(), 8.7625f);
  EXPECT_FLOAT_EQ(sink.records[5]["ImagePositionZ"].rFloat(), -1.2375f);
}

// The two slices are copied into an empty temporary folder, so the scan finds this one series and
// nothing else.
TEST(DicomReader, TwoSliceMrSeries) {
  TempDir dir;
  for (const char* name : {"0.dcm", "1.dcm"})
    std::filesystem::copy_file(sampleDicom(std::string("mr_two_slices/") + name), dir / name);
  RecordingStep sink;
  pnt request = readRequest(dir.path);
  ASSERT_EQ(runRead(request, sink).thrown, "");
  ASSERT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 2}, {EVENT_END, 1}}));
  EXPECT_FLOAT_EQ(sink.records[0]["imageThick_mm"].rFloat(), 3.0f);
  EXPECT_FLOAT_EQ(sink.records[0]["bp"]["rfov_mm"].rFloat(), 460.0f);
  // Both slices give the same sample sum.
  EXPECT_EQ(sampleSum(sink.records[1]), 2281668608u);
  EXPECT_EQ(sampleSum(sink.records[2]), 2281668608u);
}

// The second request names a path that does not exist but carries the first read's scan tree. Its
// read succeeds with the same events, so the reader takes the supplied tree instead of scanning.
TEST(DicomReader, ReusedScanTreeSkipsTheScan) {
  RecordingStep first;
  pnt request = readRequest(sampleDicom("multiseries_tree"), {{"entry", 9}});
  ASSERT_EQ(runRead(request, first).thrown, "");
  pnt root = first.records[0]["root"];
  const size_t files = root["pathArray"].rNsa().size();

  RecordingStep second;
  pnt again = readRequest("/nonexistent/bogus", {{"entry", 9}});
  // The first header's whole "root" node is placed into the new request.
  again.add("root", root.rNs(), true);
  ASSERT_EQ(runRead(again, second).thrown, "");
  ASSERT_EQ(second.eventTypes(), first.eventTypes());
  // The supplied tree's pathArray count is unchanged by the second read.
  EXPECT_EQ(root["pathArray"].rNsa().size(), files);
  // The header echoes the request's filename as given, even though the data came from the reused
  // tree.
  EXPECT_EQ(second.records[0]["filename"].rString(), "/nonexistent/bogus");
  EXPECT_EQ(second.records[0]["root"]["pathArray"].rNsa().size(), files);
  // The loop compares only the image records: index 0 is the header and the last record is the
  // end.
  for (size_t i = 1; i + 1 < first.records.size(); ++i)
    EXPECT_EQ(sampleSum(second.records[i]), sampleSum(first.records[i]));
}

// Entry 1 lacks a pixel spacing. The read throws before anything is sent downstream: no header, no
// images, not even an end record.
TEST(DicomReader, MissingPixelSpacingFailsWithoutEndAndCleansUp) {
  RecordingStep sink;
  pnt request = readRequest(sampleDicom("multiseries_tree"), {{"entry", 1}});
  const Output output = runRead(request, sink);
  EXPECT_EQ(output.thrown, "[PixelSpacing_mm] not found");
  EXPECT_TRUE(sink.records.empty());

  // The JPEG decoders are gone again: a JPEG image no longer decodes.
  DicomReader1 reader;
  pnt record = newRecord();
  record.add("fullpath", sampleDicom("single_files/JPGExtended.dcm"), true);
  // readHeader accepts the JPEG file, so the zero from readImage below comes from decoding, not
  // from the header.
  ASSERT_TRUE(reader.readHeader(sampleDicom("single_files/JPGExtended.dcm").c_str(), record));
  // Stdout is captured only to keep the console quiet; its text is thrown away.
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.readImage(record, false), 0);
  testing::internal::GetCapturedStdout();
}

// Each folder holds two undecodable files. Their order in the scan is not fixed, so the thrown
// message may name either one.
TEST(DicomReader, UndecodableImageEndsTheReadNamingTheFile) {
  struct Case {
    const char* dir;
    const char* names[2];   // either may come first
    const char* reasons[2]; // why each cannot be decoded
    bool firstImageFails;   // image 0 of the first series cannot be decoded
  };
  const Case cases[] = {
      {"mr_small_syntaxes",
       {"MR_small_RLE.dcm", "MR_small_jpeg_ls_lossless.dcm"},
       {"RLE is not supported", "JPEG-LS is not supported"},
       false},
      {"mr_orientation/axmb/AxInt36mb",
       {"jp2k1.dcm", "jp2k2.dcm"},
       {"JPEG 2000 is not supported", "JPEG 2000 is not supported"},
       true},
  };
  for (const Case& c : cases) {
    RecordingStep sink;
    pnt request = readRequest(sampleDicom(c.dir));
    const Output output = runRead(request, sink);
    // "<file>: pixel data cannot be decoded (<reason>)", the file absolute.
    const std::string dir = std::filesystem::canonical(sampleDicom(c.dir)).string();
    const std::string thrown[2] = {
        dir + "/" + c.names[0] + ": pixel data cannot be decoded (" + c.reasons[0] + ")",
        dir + "/" + c.names[1] + ": pixel data cannot be decoded (" + c.reasons[1] + ")"};
    EXPECT_TRUE(output.thrown == thrown[0] || output.thrown == thrown[1]) << output.thrown;
    // A read that fails never sends the end record, whatever it sent before.
    for (int type : sink.eventTypes())
      EXPECT_NE(type, EVENT_END) << c.dir;
    // The header waits for image 0's decode: a failure there sends nothing.
    if (c.firstImageFails) {
      EXPECT_TRUE(sink.records.empty()) << c.dir;
    } else if (!sink.records.empty()) {
      EXPECT_EQ(sink.eventTypes().front(), EVENT_HEAD) << c.dir;
    }
  }
}

namespace {

using DatasetChange = std::function<void(DcmDataset&)>;

// The change writes the tag with the value. An ASSERT failure inside the lambda only returns from
// the lambda, and gtest still records the failure.
DatasetChange setUint16(const DcmTagKey& tag, Uint16 value) {
  return [=](DcmDataset& data) { ASSERT_TRUE(data.putAndInsertUint16(tag, value).good()); };
}

DatasetChange removeTag(const DcmTagKey& tag) {
  // DcmItem::remove detaches the element and hands it to the caller, who deletes it here.
  return [=](DcmDataset& data) { delete data.remove(tag); };
}

// Called once the scan is done and the pixels are about to be read.
std::function<void()> afterTheScan;
// The progress hook receives the reader's status text. "Go Read Images" marks the point between
// the end of the scan and the first pixel read. The callback runs only when one is set.
void runAfterTheScan(const char* text) {
  if (std::strcmp(text, "Go Read Images") == 0 && afterTheScan)
    afterTheScan();
}

// The folder `series` (created) holding a copy of a sample file or, for "", a
// synthetic slice (32 x 32, 12 bits stored) with `change` made to it; returns
// the file's path.
std::string folderOfOne(const std::string& series, const std::string& sample,
                        const DatasetChange& change) {
  std::filesystem::create_directory(series);
  // A sample file keeps its own file name inside the new folder.
  if (!sample.empty()) {
    const std::string path = series + "/" + std::filesystem::path(sample).filename().string();
    std::filesystem::copy_file(sampleDicom(sample), path);
    return path;
  }
  // The synthetic case writes a single slice and then rewrites it with the change, if one is
  // given. An empty change leaves the slice as it was written.
  SyntheticSeries one;
  one.slices = 1;
  const std::string path = writeSeries(one, series).front();
  if (change)
    rewriteSlice(path, change);
  return path;
}

// Reads the folder `series`; `afterScan` runs once the scan is done and the
// pixels are about to be read.
Output readChanging(const std::string& series, const std::function<void()>& afterScan) {
  // The callback is stored before the hook is installed and cleared after the hook is removed.
  // This way no progress text from another test can reach a stale callback.
  afterTheScan = afterScan;
  setProgressHook(runAfterTheScan, nullptr);
  RecordingStep sink;
  pnt request = readRequest(series);
  const Output output = runRead(request, sink);
  setProgressHook(nullptr, nullptr);
  afterTheScan = nullptr;
  return output;
}

} // namespace

// An image that the pixel read does not read is named and skipped by the
// scan with the pixel read's reason, whatever check it fails, so that a
// folder of nothing else holds no DICOM files; a file that becomes such an
// image after the scan ends the read with that reason, next to the line the
// reader has always printed.
TEST(DicomReader, UnreadableImageIsSkippedByTheScanOrEndsThePixelRead) {
  TempDir dir;
  const std::string layout = "image BitsAllocated or HighBit not supported\n";
  const std::string colour = "image is not monochrome\n";
  struct Case {
    std::string sample; // a sample file (skipped by the scan only), or "" for a synthetic slice
    DatasetChange change;
    std::string line, reason;
  };
  const Case cases[] = {
      {"single_files/ExplVR_BigEnd.dcm", {}, colour, "RGB (colour) images are not supported"},
      {"", setUint16(DCM_SamplesPerPixel, 1), "", ""}, // what the slice says: read
      {"", setUint16(DCM_BitsAllocated, 16), "", ""},
      {"single_files/rtdose_1frame.dcm",
       {},
       "image BitsStored outside 9..16\n",
       "32 bits stored; only 9 to 16 are supported"},
      {"", // one bit short of what the reader takes
       setUint16(DCM_BitsStored, 8), "image BitsStored outside 9..16\n",
       "8 bits stored; only 9 to 16 are supported"},
      {"", setUint16(DCM_BitsStored, 17), "image BitsStored outside 9..16\n",
       "17 bits stored; only 9 to 16 are supported"},
      {"",
       [](DcmDataset& data) {
         DcmItem* item = nullptr;
         // In DCMTK, position -2 appends a new item to the sequence, creating the sequence if
         // needed. The new item then gets a LUT type.
         ASSERT_TRUE(data.findOrCreateSequenceItem(DCM_ModalityLUTSequence, item, -2).good());
         item->putAndInsertString(DCM_ModalityLUTType, "HU");
       },
       "image has a modality LUT, which is not supported\n",
       "it has a modality LUT, which is not supported"},
      {"", setUint16(DCM_BitsAllocated, 8), layout, "8 bits allocated; only 16 are supported"},
      {"", setUint16(DCM_BitsAllocated, 32), layout, "32 bits allocated; only 16 are supported"},
      {"", setUint16(DCM_HighBit, 10), layout,
       "high bit 10 does not hold 12 bits stored in 16 bits"},
      {"", setUint16(DCM_HighBit, 16), layout,
       "high bit 16 does not hold 12 bits stored in 16 bits"},
      {"",
       [](DcmDataset& data) {
         // Three samples' worth of pixel data, so that it is long enough.
         const std::vector<Uint16> words(32 * 32 * 3, 100);
         ASSERT_TRUE(
             data.putAndInsertUint16Array(DCM_PixelData, words.data(), words.size()).good());
         // The pixel data above already has room for three samples. So the samples-per-pixel
         // count, not a short buffer, is what the check refuses.
         ASSERT_TRUE(data.putAndInsertUint16(DCM_SamplesPerPixel, 3).good());
       },
       colour, "3 samples per pixel; only 1 is supported"},
      {"", setUint16(DCM_SamplesPerPixel, 0), colour, "0 samples per pixel; only 1 is supported"},
      {"",
       [](DcmDataset& data) {
         // Samples per pixel stays at 1 here, so only the photometric interpretation marks the
         // slice as colour.
         ASSERT_TRUE(
             data.putAndInsertString(DCM_PhotometricInterpretation, "PALETTE COLOR").good());
       },
       colour, "PALETTE COLOR (colour) images are not supported"},
      {"", removeTag(DCM_PhotometricInterpretation), "image->getStatus() != EIS_Normal\n",
       "it has no Photometric Interpretation (0028,0004)"},
      {"", setUint16(DCM_Columns, 8193), "image too large\n",
       "8193 x 32 pixels; at most 8192 on a side are supported"},
      {"", setUint16(DCM_Rows, 8193), "image too large\n",
       "32 x 8193 pixels; at most 8192 on a side are supported"},
      {"", setUint16(DCM_Rows, 0), "image size missing from its header\n",
       "its header gives no Rows or no Columns"},
  };
  // Each case runs in its own folder named by its index, such as "3" for the fourth case. The
  // later variant goes into "3-later".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string series = dir / std::to_string(&c - cases);
    const std::string path = folderOfOne(series, c.sample, c.change);
    // The first read has no after-scan change, so the file is judged by the scan alone.
    const Output scanned = readChanging(series, {});
    // The two cases with no reason change a value to what the slice already holds. They must read
    // without error.
    if (c.reason.empty()) {
      EXPECT_EQ(scanned.thrown, "");
      continue;
    }
    // The only file was skipped, so the folder holds no DICOM files that the reader accepts.
    EXPECT_EQ(scanned.thrown, "No DICOM files Error");
    // The skip message sits on a line of its own in stderr: the path, then the same reason the
    // pixel read would give.
    EXPECT_NE(scanned.err.find("\n" + path + ": skipped (" + c.reason + ")\n"), std::string::npos)
        << scanned.err;
    // Sample files are checked only by the scan. Only synthetic slices are changed again after a
    // scan.
    if (!c.sample.empty())
      continue;
    // The same change after the scan of the slice as it was written.
    const std::string changed = dir / (std::to_string(&c - cases) + "-later");
    // The fresh slice is written unchanged, so the scan accepts it. The same change is then made
    // from the hook before its pixels are read.
    const std::string later = folderOfOne(changed, "", {});
    const Output read = readChanging(changed, [&] { rewriteSlice(later, c.change); });
    // The pixel read ends the whole read, naming the file with the reason the scan gave for the
    // same change.
    EXPECT_EQ(read.thrown, later + ": pixel data cannot be decoded (" + c.reason + ")");
    // Stdout must still hold the reader's own one-line message for that check.
    EXPECT_NE(read.out.find(c.line), std::string::npos) << read.out;
  }
}

// An image that the pixel read cannot decode ends the read with the reason
// that refused it, next to the line the reader has always printed.
TEST(DicomReader, RefusedImageEndsTheReadWithItsReason) {
  // Each case passes the scan and is refused only at the pixel read. Either its encoding cannot be
  // decoded, its pixel data is missing, or the file is changed from the hook after the scan.
  TempDir dir;
  const std::string status = "image->getStatus() != EIS_Normal\n";
  struct Case {
    std::string sample; // a sample file, or "" for a synthetic slice (32 x 32, 12 bits stored)
    DatasetChange beforeScan;
    std::function<void(const std::string& path)> afterScan;
    std::string line, reason;
  };
  const Case cases[] = {
      {"single_files/JPEG2000.dcm", {}, {}, status, "JPEG 2000 is not supported"},
      {"mr_small_syntaxes/MR_small_RLE.dcm", {}, {}, status, "RLE is not supported"},
      {"mr_small_syntaxes/MR_small_jpeg_ls_lossless.dcm",
       {},
       {},
       status,
       "JPEG-LS is not supported"},
      {"", removeTag(DCM_PixelData), {}, status, "it holds no pixel data"},
      {"",
       {},
       [](const std::string& path) { rewriteSlice(path, setUint16(DCM_Rows, 16)); },
       "image size differs from its header\n",
       "its size is now 32 x 16, 32 x 32 when its folder was scanned"},
      {"",
       {},
       [](const std::string& path) { std::ofstream(path) << "not DICOM any more"; },
       status,
       "the file no longer reads as DICOM"},
  };
  for (const Case& c : cases) {
    const std::string series = dir / std::to_string(&c - cases);
    const std::string path = folderOfOne(series, c.sample, c.beforeScan);
    const Output output = readChanging(series, [&] {
      // Cases without an after-scan action still install the hook, which then does nothing.
      if (c.afterScan)
        c.afterScan(path);
    });
    EXPECT_EQ(output.thrown, path + ": pixel data cannot be decoded (" + c.reason + ")");
    EXPECT_NE(output.out.find(c.line), std::string::npos) << c.reason;
  }
}

// A slice that becomes a named pipe after the scan (as before a series is
// chosen in the viewer) is never opened for reading: the read ends, naming it.
TEST(DicomReader, SliceSwappedForAPipeAfterTheScanEndsTheRead) {
  // The first read only produces a scan tree. The second read reuses that tree, so the pipe is
  // never seen by a scan.
  TempDir dir;
  SyntheticSeries series;
  series.slices = 6;
  writeSeries(series, dir.path);
  RecordingStep first;
  pnt request = readRequest(dir.path);
  ASSERT_EQ(runRead(request, first).thrown, "");
  // The path is made canonical because the thrown message names the absolute path.
  const std::string swapped = std::filesystem::canonical(dir / "IM4.dcm").string();
  std::filesystem::remove(swapped);
  // Opening a FIFO for reading waits for a writer, so if the reader opened it, this test would
  // hang instead of failing.
  ASSERT_EQ(mkfifo(swapped.c_str(), 0600), 0);

  RecordingStep second;
  pnt again = readRequest(dir.path);
  again.add("root", first.records[0]["root"].rNs(), true);
  EXPECT_EQ(runRead(again, second).thrown,
            swapped + ": pixel data cannot be decoded (it is not a regular file)");
  // Three images are sent before the swapped slice is reached. The stream then stops without an
  // end record.
  EXPECT_EQ(second.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 3}}));
}

// A series keeps the images of the size most of them have (a tie: the size
// of its earliest image); each slice of another size is skipped by name with
// both sizes, wherever it sorts, and the header describes the images kept.
TEST(DicomReader, SlicesOfAnotherSizeAreSkippedByNameAndTheRestRead) {
  // Worked examples. In "several sizes", 4 slices are 32 wide, 2 are 40 and 1 is 24, so 32 wins
  // and instances 2, 3, 5 and 6 are kept. In the first tie case, slices 0, 2 and 5 are 40 wide,
  // three against three, and slice 0 decides for 40. In the second, slice 0 is 32 wide, so 32
  // wins.
  struct Case {
    const char* label;
    int slices;
    std::vector<std::pair<int, int>> odd; // slice index, width (height 32)
    std::vector<int> kept;                // instances read, in order
    int width;                            // of the slices read
  };
  const Case cases[] = {
      {"first", 5, {{0, 40}}, {2, 3, 4, 5}, 32},
      {"middle", 5, {{2, 40}}, {1, 2, 4, 5}, 32},
      {"last", 5, {{4, 16}}, {1, 2, 3, 4}, 32},
      {"several sizes", 7, {{0, 40}, {3, 40}, {6, 24}}, {2, 3, 5, 6}, 32},
      {"a tie, the earliest size kept", 6, {{0, 40}, {2, 40}, {5, 40}}, {1, 3, 6}, 40},
      {"a tie, the other order", 6, {{1, 40}, {2, 40}, {5, 40}}, {1, 4, 5}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SyntheticSeries series;
    series.slices = c.slices;
    const std::vector<std::string> paths = writeSeries(series, dir.path);
    std::string skipLines;
    // Each odd slice is written again over its own file with another width, keeping its place and
    // instance number.
    for (const auto& [slice, width] : c.odd) {
      SyntheticSeries other = series;
      other.width = width;
      writeSlice(other, slice, paths[size_t(slice)]);
    }
    // The expected skip lines are built in slice order and searched as one block. So the reader
    // must print them one after another in that order.
    for (int slice = 0; slice < c.slices; ++slice) {
      const auto odd =
          std::find_if(c.odd.begin(), c.odd.end(), [&](const auto& o) { return o.first == slice; });
      const int width = odd == c.odd.end() ? 32 : odd->second;
      if (width != c.width)
        skipLines += std::filesystem::canonical(paths[size_t(slice)]).string() +
                     ": skipped (its image is " + std::to_string(width) +
                     " x 32 pixels; its series is read at " + std::to_string(c.width) + " x 32)\n";
    }
    RecordingStep sink;
    pnt request = readRequest(dir.path);
    const Output output = runRead(request, sink);
    ASSERT_EQ(output.thrown, "");
    EXPECT_NE(output.err.find(skipLines), std::string::npos) << output.err;
    const size_t n = c.kept.size();
    ASSERT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, int(n)}, {EVENT_END, 1}}));
    pnt& header = sink.records[0];
    EXPECT_EQ(header["numDataEvents"].rInt(), int(n));
    EXPECT_EQ(header["seriesArrayHeader"][0]["images"].rInt(), int(n));
    EXPECT_EQ(header["dataX"].rInt(), c.width);
    // The step and the origin are those of the first and last slices read.
    const auto z = [&](int instance) {
      return series.origin[2] + (instance - 1) * series.sliceStep;
    };
    EXPECT_FLOAT_EQ(header["bp"]["ImagePositionZ"].rFloat(), z(c.kept.front()));
    // The thickness spans the first and last kept slices, gaps included. In "middle", with
    // instances 1, 2, 4 and 5, it is 4 steps over 3 intervals, not one step.
    EXPECT_FLOAT_EQ(header["imageThick_mm"].rFloat(),
                    (z(c.kept.back()) - z(c.kept.front())) / float(n - 1));
    for (size_t i = 0; i < n; ++i) {
      pnt& record = sink.records[1 + i];
      EXPECT_EQ(record["InstanceNumber"].rInt(), c.kept[i]);
      EXPECT_EQ(record["data"].rCa().nx, c.width);
    }
  }
}

// Strict mode drops a series of one image counting the slices of the size
// the series is read at: a pair of slices of two sizes is a series of one
// image then, which -r 0 reads; a pair of one size is read in both modes.
TEST(DicomReader, StrictModeCountsTheSlicesOfTheSizeKept) {
  // A 256 x 256 first slice and a second slice of the given side. With sides 256 and 128, only one
  // slice is of the kept size.
  struct Case {
    int secondSide; // of the second slice; the first is 256 x 256
    int reject;
    int imagesRead; // 0: no series is read
  };
  const Case cases[] = {{128, 1, 0}, {128, 0, 1}, {256, 1, 2}, {256, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.secondSide) + ", -r " + std::to_string(c.reject));
    TempDir dir;
    SyntheticSeries series;
    series.width = series.height = 256;
    series.slices = 2;
    const std::vector<std::string> paths = writeSeries(series, dir.path);
    SyntheticSeries second = series;
    second.width = second.height = c.secondSide;
    writeSlice(second, 1, paths[1]);
    RecordingStep sink;
    pnt request = readRequest(dir.path, {{"reject", c.reject}});
    const Output output = runRead(request, sink);
    ASSERT_EQ(output.thrown, "");
    // With -r 1, the lone kept-size slice makes a series of one image, which is dropped entirely.
    // Only the end record is sent, and no skip line is printed for the other slice.
    if (c.imagesRead == 0) {
      EXPECT_EQ(sink.eventTypes(), repeated({{EVENT_END, 1}}));
      EXPECT_EQ(output.err.find(": skipped ("), std::string::npos) << output.err;
      continue;
    }
    EXPECT_EQ(sink.eventTypes(),
              repeated({{EVENT_HEAD, 1}, {EVENT_DATA, c.imagesRead}, {EVENT_END, 1}}));
    // In the 128 cases with -r 0, the series header counts only the one image of the kept size.
    EXPECT_EQ(sink.records[0]["seriesArrayHeader"][0]["images"].rInt(), c.imagesRead);
  }
}

// The same read with log off and on. The lines checked first must appear either way. The prefixes
// in the last loop must appear only with log 1.
TEST(DicomReader, ConsoleOutputWithAndWithoutLog) {
  for (int log : {0, 1}) {
    RecordingStep sink;
    pnt request = readRequest(sampleDicom("mr_two_slices"), {{"log", log}});
    const Output output = runRead(request, sink);
    ASSERT_EQ(output.thrown, "");
    // Stderr must begin with this banner text, at position 0.
    EXPECT_EQ(output.err.rfind("IJG, Version 6b", 0), 0u) << output.err;
    EXPECT_NE(output.out.find("image0::BitsStored <tInt> = 12\n"), std::string::npos);
    EXPECT_NE(output.out.find("            3 SliceThick\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("            256 image[\"imageW\"].rInt()\n"), std::string::npos);
    for (const char* prefix : {"\nroot::", "\nHead::", "\nns::OK::", " pathname\n", " fullpath\n"})
      EXPECT_EQ(output.out.find(prefix) != std::string::npos, log == 1) << prefix << log;
  }
}

// Each case uses 17 slices with a falling step, raw and JPEG lossless. The same phantom must come
// back exactly.
TEST(DicomReader, ProgressAndBitExactSyntheticSeries) {
  for (bool jpeg : {false, true}) {
    TempDir dir;
    SyntheticSeries series;
    series.slices = 17;
    series.jpegLossless = jpeg;
    series.sliceStep = -0.75f;
    writeSeries(series, dir.path);
    RecordingStep sink;
    pnt request = readRequest(dir.path, {{"reject", 1}});
    fractions.clear();
    // Only the fraction hook is installed; the text hook stays empty.
    setProgressHook(nullptr, recordFraction);
    const Output output = runRead(request, sink);
    setProgressHook(nullptr, nullptr);
    ASSERT_EQ(output.thrown, "");
    // Exactly three progress reports, in this order: before the first image, after 8 and after 16
    // of the 17.
    EXPECT_EQ(fractions, (std::vector<float>{0.0f, 8.0f / 17, 16.0f / 17}));
    ASSERT_EQ(sink.eventTypes(), repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 17}, {EVENT_END, 1}}));
    EXPECT_FLOAT_EQ(sink.records[0]["imageThick_mm"].rFloat(), -0.75f);
    int mismatches = 0;
    for (int slice = 0; slice < series.slices; ++slice) {
      pnt& record = sink.records[1 + slice];
      EXPECT_EQ(record["InstanceNumber"].rInt(), slice + 1);
      const auto* samples = record["data"].rCa().ptr<uint16_t>();
      for (int y = 0; y < series.height; ++y)
        for (int x = 0; x < series.width; ++x)
          mismatches += samples[y * series.width + x] !=
                        static_cast<uint16_t>(phantomValue(series, x, y, slice) + 32768);
    }
    EXPECT_EQ(mismatches, 0) << "jpeg " << jpeg;
  }
}

// The same CT head is read raw and JPEG lossless. Both must give the same geometry and
// byte-identical images.
TEST(DicomReader, RealCtSeriesUncompressedAndJpegLosslessAreIdentical) {
  RecordingStep plain, jpeg;
  pnt plainRequest = readRequest(sampleDicom("ct_head"), {{"reject", 1}});
  pnt jpegRequest = readRequest(sampleCtJpegLossless(), {{"reject", 1}});
  ASSERT_EQ(runRead(plainRequest, plain).thrown, "");
  ASSERT_EQ(runRead(jpegRequest, jpeg).thrown, "");
  const std::vector<int> expected = repeated({{EVENT_HEAD, 1}, {EVENT_DATA, 108}, {EVENT_END, 1}});
  ASSERT_EQ(plain.eventTypes(), expected);
  ASSERT_EQ(jpeg.eventTypes(), expected);
  for (RecordingStep* sink : {&plain, &jpeg}) {
    pnt& header = sink->records[0];
    EXPECT_EQ(header["dataX"].rInt(), 256);
    EXPECT_EQ(header["dataY"].rInt(), 256);
    EXPECT_FLOAT_EQ(header["imageThick_mm"].rFloat(), 1.5f);
    EXPECT_FLOAT_EQ(header["bp"]["ImagePositionZ"].rFloat(), -80.25f);
  }
  for (size_t i = 1; i <= 108; ++i) {
    EXPECT_EQ(plain.records[i]["InstanceNumber"].rInt(), static_cast<int>(i));
    cArray& a = plain.records[i]["data"].rCa();
    cArray& b = jpeg.records[i]["data"].rCa();
    ASSERT_EQ(a.byteSize(), b.byteSize());
    // The whole volume buffer is compared byte for byte, after its sizes are shown equal.
    EXPECT_EQ(std::memcmp(a.at(0, 0, 0), b.at(0, 0, 0), a.byteSize()), 0) << i;
  }
  // Stored value = HU + 1024 with intercept -1024: samples are HU + 32768.
  EXPECT_EQ(plain.records[1]["vmin"].rDouble(), -1024);
}

// Request keys pass into the header. "bp" and "entries" in the request are overwritten by the
// reader's own values, whatever their type.
TEST(DicomReader, RequestKeysAndReplacedHeaderKeys) {
  RecordingStep sink;
  pnt request = readRequest(sampleDicom("mr_two_slices"), {{"eventType2", 1}});
  request.add("bp", 5, true);
  request.add("entries", 99.0f, true);
  ASSERT_EQ(runRead(request, sink).thrown, "");
  pnt& header = sink.records[0];
  EXPECT_EQ(header["eventType2"].rInt(), 1);
  EXPECT_EQ(header["entries"].rInt(), 1);
  // The integer 5 under "bp" is replaced by the six-key geometry node.
  EXPECT_TRUE(header["bp"].rNs().size() == 6u);
  // The header is built as a separate record: keys the reader adds never appear in the request.
  EXPECT_FALSE(request.exists("dataX")) << "the request itself is not changed";
}

TEST(DicomReader, RequestWithoutFilenameThrows) {
  RecordingStep sink;
  pnt request = newRecord();
  request.add("eventType", EVENT_HEAD, true);
  // The check happens before any scan, and the message names the missing key.
  EXPECT_EQ(runRead(request, sink).thrown, "[filename] not found");
}

TEST(DicomReader, KeysOfHeaderAndImageRecords) {
  RecordingStep sink;
  pnt request = readRequest(sampleDicom("mr_two_slices"), {{"log", 0}});
  ASSERT_EQ(runRead(request, sink).thrown, "");
  ASSERT_EQ(sink.records.size(), 4u);
  const auto keysOf = [](pnt& record) {
    std::vector<std::string> keys;
    // The expected lists below follow the byte order of the keys, uppercase before lowercase,
    // which is the order this iteration must yield.
    for (const auto& entry : record.rNs())
      keys.push_back(entry.first);
    return keys;
  };
  EXPECT_EQ(keysOf(sink.records[0]),
            (std::vector<std::string>{"bp", "dataFormat", "dataType", "dataX", "dataY", "entries",
                                      "eventType", "filename", "imageThick_mm", "log",
                                      "numDataEvents", "root", "seriesArrayHeader"}));
  EXPECT_EQ(keysOf(sink.records[0]["bp"]),
            (std::vector<std::string>{"ImagePositionX", "ImagePositionY", "ImagePositionZ",
                                      "imageThick", "pixelSpacing_mm", "rfov_mm"}));
  const std::vector<std::string> imageKeys = {"AcquisitionNumber",
                                              "BitsStored",
                                              "ImageOrientationPatient",
                                              "ImagePositionX",
                                              "ImagePositionY",
                                              "ImagePositionZ",
                                              "InstanceNumber",
                                              "PixelSpacing",
                                              "PixelSpacing_mm",
                                              "SeriesNumber",
                                              "data",
                                              "eventType",
                                              "fullpath",
                                              "imageH",
                                              "imageW",
                                              "vmax",
                                              "vmin"};
  EXPECT_EQ(keysOf(sink.records[2]), imageKeys);
  // The first image also carries the descriptive attributes the file has.
  std::vector<std::string> firstKeys = keysOf(sink.records[1]);
  for (const char* key : {"ImageType", "Manufacturer", "ManufacturersModelName", "Modality",
                          "StationName", "StudyDate", "StudyDescription", "SliceThickness"}) {
    const auto found = std::find(firstKeys.begin(), firstKeys.end(), key);
    ASSERT_NE(found, firstKeys.end()) << key;
    firstKeys.erase(found);
  }
  EXPECT_EQ(firstKeys, imageKeys);
  EXPECT_EQ(sink.records[1]["Modality"].rString(), "MR");
  EXPECT_EQ(sink.records[0]["seriesArrayHeader"][0]["images"].rInt(), 2);
}
