// JPEG data that the decoder finds damaged or cut short ends the read with
// the decoder's words, with or without -v, and a stream that ends before its
// end of image with DCMTK's; a JPEG frame that is not of the header's size is
// refused like native pixel data that is too short; the decoder's other
// warnings, which real lossy files give, are no failure.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Read : StepOutput {
  std::vector<pnt> images;
};

Read readDirectory(const std::string& directory, int log) {
  RecordingStep sink;
  DicomReader1 reader;
  reader.setNext(&sink);
  pnt request = readRequest(directory, {{"log", log}});
  Read read;
  static_cast<StepOutput&>(read) = sendCapturingConsole(reader, request);
  setDcmtkLogging(false);
  for (pnt& record : sink.records)
    if (record["eventType"].rInt() == steps::EVENT_DATA)
      read.images.push_back(record);
  return read;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Where the entropy-coded data of a stream starts: after its start of scan.
size_t scanData(const std::string& stream) {
  const size_t sos = stream.find("\xFF\xDA");
  EXPECT_NE(sos, std::string::npos);
  return sos + 2 + ((unsigned char)stream[sos + 2] << 8 | (unsigned char)stream[sos + 3]);
}

// The slice's stream replaced by `stream`, in one fragment, or in fragments
// of `fragmentBytes` bytes.
void replaceStream(const std::string& path, const std::string& stream, size_t fragmentBytes) {
  if (fragmentBytes)
    replaceJpegFragments(path, fragmentsOf(stream, fragmentBytes));
  else
    replaceJpegStream(path, stream);
}

// Writes a JPEG lossless series of three slices into `dir`, its middle
// slice's stream changed by `damage` (in fragments of `fragmentBytes`, or
// one), and returns that slice's path.
std::string writeDamagedSeries(const std::string& dir,
                               const std::function<std::string(std::string)>& damage,
                               size_t fragmentBytes) {
  SyntheticSeries series;
  series.jpegLossless = true;
  series.width = series.height = 64;
  series.slices = 3;
  const std::string path = writeSeries(series, dir)[1];
  const std::string stream = jpegStream(path);
  EXPECT_GT(stream.size(), scanData(stream) + 1000);
  replaceStream(path, damage(stream), fragmentBytes);
  return path;
}

// The reason of a read that ended with "<path>: pixel data cannot be
// decoded (<reason>)", or what it ended with.
std::string undecodableReason(const Read& read, const std::string& path) {
  const std::string head = path + ": pixel data cannot be decoded (";
  if (!startsWith(read.thrown, head) || read.thrown.back() != ')')
    return "not refused as undecodable: " + read.thrown;
  return read.thrown.substr(head.size(), read.thrown.size() - head.size() - 1);
}

} // namespace

// A damaged stream ends the read with the decoder's warning as the reason. A
// stream that ends before its end of image, in a fragment of its new length,
// is no damage the decoder warns about: DCMTK's decoders read a frame from its
// fragments and, at the end of the last one, wait for another instead of
// warning "Premature end of JPEG file" (only the JPEG library's reader of
// files, which DCMTK never uses, says that) and decoding on. The frame then
// fails, as a call for a fragment past the last, with DCMTK's words. So it
// does in 128-byte fragments, which the pixel read joins into one.
TEST(DicomJpegDamage, DamagedAndCutStreamsEndTheReadWithTheDecodersOrDcmtksWords) {
  const std::string damaged = "Corrupt JPEG data"; // the decoder's warning, then its words
  const std::string cut = "DCMTK: Illegal call, perhaps wrong parameters";
  const struct {
    const char* damage;
    std::function<std::string(std::string)> apply;
    std::string reason; // what the reason starts with
  } cases[] = {
      {"a zeroed third",
       [](std::string s) {
         std::fill(s.begin() + s.size() / 3, s.begin() + 2 * s.size() / 3, '\0');
         return s;
       },
       damaged},
      {"cut short, then the end of image",
       [](std::string s) { return s.substr(0, s.size() / 2) + "\xFF\xD9"; }, damaged},
      {"a restart marker where none belongs",
       [](std::string s) { return s.replace(s.size() / 2, 2, "\xFF\xD3"); }, damaged},
      {"cut after its headers", [](std::string s) { return s.substr(0, scanData(s)); }, cut},
      {"cut in its scan", [](std::string s) { return s.substr(0, (scanData(s) + s.size()) / 2); },
       cut},
      {"cut before its end of image",
       [](std::string s) { return s.substr(0, s.rfind("\xFF\xD9")); }, cut},
  };
  for (const auto& c : cases)
    for (const size_t fragmentBytes : {size_t(0), size_t(128)}) {
      SCOPED_TRACE(std::string(c.damage) + (fragmentBytes ? ", in 128-byte fragments" : ""));
      TempDir dir;
      const std::string path = writeDamagedSeries(dir.path, c.apply, fragmentBytes);
      for (int log : {0, 1}) {
        Read read = readDirectory(dir.path, log);
        const std::string reason = undecodableReason(read, path);
        EXPECT_TRUE(startsWith(reason, c.reason)) << reason;
        EXPECT_EQ(read.images.size(), 1u) << "the slice before it went out";
        EXPECT_NE(read.out.find("image->getStatus() != EIS_Normal\n"), std::string::npos);
        // The decoder's warning reaches the console with -v only; a cut stream
        // gives none.
        const bool warned = c.reason == damaged;
        EXPECT_EQ(read.err.find(warned ? "W: " + reason + "\n" : "W: ") != std::string::npos,
                  warned && log == 1)
            << "log " << log << ": " << read.err;
      }
    }
}

// Many lossy encoders write zeros in the scan parameters that a sequential
// stream has no use for; the decoder warns and decodes the pixels as meant.
TEST(DicomJpegDamage, LossyStreamsThatOnlyWarnAreRead) {
  TempDir dir;
  SyntheticSeries series;
  series.jpegExtended = true;
  series.slices = 3;
  const std::vector<std::string> paths = writeSeries(series, dir.path);
  Read clean = readDirectory(dir.path, 1);
  ASSERT_EQ(clean.thrown, "");
  ASSERT_EQ(clean.images.size(), 3u);
  EXPECT_EQ(clean.err.find("W: "), std::string::npos) << clean.err;
  std::string stream = jpegStream(paths[1]);
  const size_t spectralEnd = scanData(stream) - 2; // Ss, Se, Ah/Al end the start of scan
  ASSERT_EQ(stream[spectralEnd], 63);
  stream[spectralEnd] = 0;
  replaceJpegStream(paths[1], stream);
  for (int log : {0, 1}) {
    Read read = readDirectory(dir.path, log);
    ASSERT_EQ(read.thrown, "") << "log " << log;
    ASSERT_EQ(read.images.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const cArray& a = read.images[i]["data"].rCa();
      const cArray& b = clean.images[i]["data"].rCa();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data), a.byteSize()),
                std::string(reinterpret_cast<const char*>(b.data), b.byteSize()))
          << "slice " << i;
    }
    EXPECT_EQ(read.err.find("W: Invalid SOS parameters for sequential JPEG\n") != std::string::npos,
              log == 1)
        << read.err;
  }
}

// A real lossy file (JPEG extended, 12 bits) reads, with or without -v.
TEST(DicomJpegDamage, RealLossySampleReads) {
  const JpegDecoders decoders;
  DicomReader1 reader;
  const std::string path = sampleDicom("single_files/JPGExtended.dcm");
  for (bool verbose : {false, true}) {
    setDcmtkLogging(verbose);
    pnt record = newRecord();
    record.add("eventType", steps::EVENT_DATA);
    record.add("fullpath", path);
    ASSERT_TRUE(reader.readHeader(path.c_str(), record));
    testing::internal::CaptureStdout();
    EXPECT_EQ(reader.readImage(record, false), 1) << verbose;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  setDcmtkLogging(false);
}

// The decoder would store a frame of fewer rows or columns than the header
// says sheared and padded with zeros: such a file is refused at the scan,
// like one whose native pixel data is too short, and the series is read
// without it. The JPEG header is read across fragments, down to fragments of
// 2 bytes, which split each of its fields.
TEST(DicomJpegDamage, FramesNotOfTheHeadersSizeAreRefusedLikeShortNativeData) {
  const struct {
    const char* name;
    bool jpeg;
    int width, height;    // as encoded
    Uint16 rows, columns; // as the header then says
    bool accepted;
    size_t fragmentBytes = 0; // the JPEG stream in fragments of this many bytes; 0: in one
  } cases[] = {
      {"JPEG of the header's size", true, 32, 32, 32, 32, true},
      {"JPEG of fewer rows", true, 32, 24, 32, 32, false},
      {"JPEG of fewer columns", true, 24, 32, 32, 32, false},
      {"JPEG of fewer rows and more columns", true, 40, 24, 32, 32, false},
      {"JPEG of the header's size in 2-byte fragments", true, 32, 32, 32, 32, true, 2},
      {"JPEG of fewer rows in 2-byte fragments", true, 32, 24, 32, 32, false, 2},
      {"JPEG of fewer columns in 6-byte fragments", true, 24, 32, 32, 32, false, 6},
      {"native data of fewer rows", false, 32, 24, 32, 32, false},
      {"native data of the header's size", false, 32, 32, 32, 32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SyntheticSeries series;
    series.jpegLossless = c.jpeg;
    series.slices = 3;
    const std::vector<std::string> paths = writeSeries(series, dir.path);
    series.width = c.width;
    series.height = c.height;
    writeSlice(series, 1, paths[1]);
    rewriteSlice(paths[1], [&](DcmDataset& data) {
      data.putAndInsertUint16(DCM_Rows, c.rows);
      data.putAndInsertUint16(DCM_Columns, c.columns);
    });
    if (c.fragmentBytes)
      replaceJpegFragments(paths[1], fragmentsOf(jpegStream(paths[1]), c.fragmentBytes));

    DicomReader1 reader;
    pnt record = newRecord();
    record.add("eventType", steps::EVENT_DATA);
    record.add("fullpath", paths[1]);
    EXPECT_EQ(reader.readHeader(paths[1].c_str(), record), c.accepted);
    Read read = readDirectory(dir.path, 0);
    EXPECT_EQ(read.thrown, "");
    EXPECT_EQ(read.images.size(), c.accepted ? 3u : 2u);
    for (pnt& image : read.images)
      EXPECT_NE(image["fullpath"].rString(), c.accepted ? "" : paths[1]);
  }
}
