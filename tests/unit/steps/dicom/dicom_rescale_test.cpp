// Stored samples are modality values: stored value x slope + intercept,
// rounded (halves away from zero), + 32768, clamped to 0..65535, for any
// rescale and for MONOCHROME1 as for MONOCHROME2. The expected samples are
// computed here from each file's own stored words, slope and intercept, read
// back with DCMTK's data set calls, never from the reader.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// What a file says about its pixels, read with DCMTK directly.
struct StoredImage {
  std::vector<int32_t> values; // stored values, sign-extended where signed
  double slope = 1;
  double intercept = 0;
};

StoredImage storedImage(const std::string& path) {
  const JpegDecoders decoders; // the reader removes its own after every read
  DcmFileFormat file;
  EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
  DcmDataset& data = *file.getDataset();
  // JPEG files are decompressed by DCMTK's own data set conversion.
  EXPECT_TRUE(data.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good()) << path;
  Uint16 bits = 0, representation = 0;
  data.findAndGetUint16(DCM_BitsStored, bits);
  data.findAndGetUint16(DCM_PixelRepresentation, representation);
  StoredImage image;
  data.findAndGetFloat64(DCM_RescaleSlope, image.slope);
  data.findAndGetFloat64(DCM_RescaleIntercept, image.intercept);
  const Uint16* words = nullptr;
  unsigned long count = 0;
  EXPECT_TRUE(data.findAndGetUint16Array(DCM_PixelData, words, &count).good()) << path;
  for (unsigned long i = 0; i < count; ++i) {
    int32_t v = words[i] & ((1 << bits) - 1);
    if (representation == 1 && v >= 1 << (bits - 1))
      v -= 1 << bits;
    image.values.push_back(v);
  }
  return image;
}

uint16_t expectedSample(int32_t stored, double slope, double intercept) {
  const double modality = std::round(stored * slope + intercept);
  return uint16_t(std::clamp(modality + 32768, 0.0, 65535.0));
}

struct Case {
  const char* what;
  double slope;
  double intercept;
  std::string photometric;
  bool isSigned;
  bool jpeg;
  bool clamps; // some value lies outside -32768..32767
};

} // namespace

TEST(DicomRescale, SamplesAreModalityValuesForAnyRescaleAndBothMonochromes) {
  const Case cases[] = {
      {"slope 2, intercept -1024", 2, -1024, "MONOCHROME2", false, false, false},
      {"slope 0.5", 0.5, 0, "MONOCHROME2", false, false, false},
      {"slope 0.684, intercept 200.5", 0.684, 200.5, "MONOCHROME2", false, false, false},
      {"slope 1.37, signed", 1.37, -7.25, "MONOCHROME2", true, false, false},
      {"MONOCHROME1, intercept -1024", 1, -1024, "MONOCHROME1", false, false, false},
      {"MONOCHROME1, slope 0.5, JPEG lossless", 0.5, 10, "MONOCHROME1", false, true, false},
      {"slope 20 past the top", 20, 0, "MONOCHROME2", false, false, true},
      {"intercept -40000 past the bottom", 1, -40000, "MONOCHROME2", false, false, true},
      {"signed, slope -30", -30, 100, "MONOCHROME1", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SyntheticSeries series;
    series.slices = 3;
    series.width = 24;
    series.height = 20;
    series.rescaleSlope = c.slope;
    series.rescaleIntercept = c.intercept;
    series.photometric = c.photometric;
    series.signedPixels = c.isSigned;
    series.jpegLossless = c.jpeg;
    const std::vector<std::string> paths = writeSeries(series, dir.path);

    RecordingStep sink;
    DicomReader1 reader;
    reader.setNext(&sink);
    pnt request = readRequest(dir.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reader.event(request);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(sink.records.size(), 5u);

    bool clamped = false;
    for (int slice = 0; slice < series.slices; ++slice) {
      const StoredImage stored = storedImage(paths[size_t(slice)]);
      EXPECT_DOUBLE_EQ(stored.slope, c.slope);
      EXPECT_DOUBLE_EQ(stored.intercept, c.intercept);
      cArray& data = sink.records[size_t(1 + slice)]["data"].rCa();
      ASSERT_EQ(data.count(), stored.values.size());
      const uint16_t* samples = data.ptr<uint16_t>();
      int mismatches = 0;
      for (size_t i = 0; i < stored.values.size(); ++i) {
        const uint16_t expected = expectedSample(stored.values[i], c.slope, c.intercept);
        clamped |= expected == 0 || expected == 65535;
        mismatches += samples[i] != expected;
      }
      EXPECT_EQ(mismatches, 0) << "slice " << slice;
    }
    EXPECT_EQ(clamped, c.clamps) << "the case does what it says";
    // A clamp is reported once for the series, naming its first image.
    const std::string warning = "warning: series 7: modality values outside -32768..32767 were "
                                "clamped to that range (first in " +
                                paths[0] + ")\n";
    EXPECT_EQ(err.find("IJG"), 0u);
    EXPECT_EQ(err.find(warning) != std::string::npos, c.clamps) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.clamps ? 2 : 1) << err;
  }
}

// The range the stored bits can give, mapped by the rescale.
TEST(DicomRescale, ValueRangeFollowsTheRescale) {
  TempDir dir;
  SyntheticSeries series;
  series.rescaleSlope = -0.5;
  series.rescaleIntercept = 100;
  series.signedPixels = true;
  writeSlice(series, 0, dir / "slice.dcm");
  DicomReader1 reader;
  pnt record = newRecord();
  record.add("fullpath", dir / "slice.dcm", true);
  ASSERT_TRUE(reader.readHeader((dir / "slice.dcm").c_str(), record));
  ASSERT_EQ(reader.readImage(record, false), 1);
  // 12 bits signed: -2048..2047, times -0.5, plus 100.
  EXPECT_EQ(record["vmin"].rDouble(), 2047 * -0.5 + 100);
  EXPECT_EQ(record["vmax"].rDouble(), -2048 * -0.5 + 100);
}
