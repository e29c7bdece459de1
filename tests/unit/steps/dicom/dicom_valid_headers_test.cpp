// Valid files whose headers are large or unusual read through the loader and
// the reader, their pixels those of the same image stored plainly: a
// multi-frame image with per-frame functional groups, a JPEG slice written in
// small fragments, an opaque value whose bytes begin like an item, an image
// that carries a Directory Record Sequence, and slices with thousands of
// private elements.
#include "dcmtk_objects.h"
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "hostile_dicom.h"
#include "step_test_support.h"
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hostile::element;
using hostile::header;
using hostile::item;
using hostile::kUndefinedLength;
using hostile::sequenceEnd;

void put(DcmItem& item, const DcmTagKey& tag, const char* value) {
  ASSERT_TRUE(item.putAndInsertString(tag, value).good()) << DcmTag(tag).getTagName();
}

// A sequence of one item holding `values`, in `item`.
void putSequence(DcmItem& item, const DcmTagKey& sequence,
                 std::initializer_list<std::pair<DcmTagKey, const char*>> values,
                 DcmItem** inside = nullptr) {
  DcmItem* sub = nullptr;
  ASSERT_TRUE(item.findOrCreateSequenceItem(sequence, sub, 0).good());
  for (const auto& value : values)
    put(*sub, value.first, value.second);
  if (inside)
    *inside = sub;
}

// The per-frame functional groups of an enhanced MR frame: 69 elements and
// items, with the frame's item 70.
void putFrameGroups(DcmItem& frame, int index) {
  const std::string number = std::to_string(index + 1);
  putSequence(frame, DCM_FrameContentSequence,
              {{DCM_FrameAcquisitionNumber, number.c_str()},
               {DCM_FrameReferenceDateTime, "20260101120000"},
               {DCM_FrameAcquisitionDateTime, "20260101120000"},
               {DCM_FrameAcquisitionDuration, "1.5"},
               {DCM_CardiacCyclePosition, "UNDETERMINED"},
               {DCM_RespiratoryCyclePosition, "UNDETERMINED"},
               {DCM_DimensionIndexValues, "1"},
               {DCM_TemporalPositionIndex, "1"},
               {DCM_StackID, "1"},
               {DCM_InStackPositionNumber, number.c_str()},
               {DCM_FrameComments, "frame"}});
  putSequence(frame, DCM_PlanePositionSequence, {{DCM_ImagePositionPatient, "-8\\-8\\10"}});
  putSequence(frame, DCM_PlaneOrientationSequence,
              {{DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"}});
  putSequence(frame, DCM_PixelMeasuresSequence,
              {{DCM_PixelSpacing, "0.5\\0.5"},
               {DCM_SliceThickness, "1.5"},
               {DCM_SpacingBetweenSlices, "1.5"}});
  putSequence(frame, DCM_FrameVOILUTSequence,
              {{DCM_WindowCenter, "40"},
               {DCM_WindowWidth, "400"},
               {DCM_WindowCenterWidthExplanation, "BRAIN"}});
  putSequence(frame, DCM_PixelValueTransformationSequence,
              {{DCM_RescaleIntercept, "0"}, {DCM_RescaleSlope, "1"}, {DCM_RescaleType, "US"}});
  putSequence(frame, DCM_MRImageFrameTypeSequence,
              {{DCM_FrameType, "ORIGINAL\\PRIMARY\\M\\NONE"},
               {DCM_PixelPresentation, "MONOCHROME"},
               {DCM_VolumetricProperties, "VOLUME"},
               {DCM_VolumeBasedCalculationTechnique, "NONE"},
               {DCM_ComplexImageComponent, "MAGNITUDE"},
               {DCM_AcquisitionContrast, "T1"}});
  putSequence(frame, DCM_MREchoSequence, {{DCM_EffectiveEchoTime, "4.2"}});
  putSequence(frame, DCM_MRAveragesSequence, {{DCM_NumberOfAverages, "1"}});
  putSequence(frame, DCM_CardiacSynchronizationSequence,
              {{DCM_NominalCardiacTriggerDelayTime, "0"}, {DCM_RRIntervalTimeNominal, "800"}});
  DcmItem* anatomy = nullptr;
  putSequence(frame, DCM_FrameAnatomySequence, {{DCM_FrameLaterality, "U"}}, &anatomy);
  putSequence(*anatomy, DCM_AnatomicRegionSequence,
              {{DCM_CodeValue, "T-A0100"},
               {DCM_CodingSchemeDesignator, "SRT"},
               {DCM_CodeMeaning, "Brain"}});
  putSequence(frame, DCM_MRDiffusionSequence,
              {{DCM_DiffusionBValue, "0"}, {DCM_DiffusionDirectionality, "NONE"}});
  putSequence(frame, DCM_MRTimingAndRelatedParametersSequence,
              {{DCM_RepetitionTime, "8"}, {DCM_FlipAngle, "15"}, {DCM_EchoTrainLength, "1"}});
}

class DicomValidHeaders : public testing::Test {
protected:
  void SetUp() override { setDcmtkLogging(false); }

  // The samples of `path` as the reader reads them; none when it refuses the
  // file, and then its line on standard error in `errors`.
  std::string samples(const std::string& path, std::string* errors = nullptr) {
    std::string printed;
    pnt record = readSlice(reader, path, &printed);
    if (errors)
      *errors = printed;
    EXPECT_EQ(printed, "") << path;
    return record.exists("data") ? sampleBytes(record) : "";
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  TempDir dir;
  DicomReader1 reader;
};

// 2,000 frames of 64 x 64 with 70 objects of functional groups each: 140,000
// in an 18 MB file, beyond the 131,072 of a small file but within one per 64
// bytes.
TEST_F(DicomValidHeaders, MultiFrameImageWithPerFrameFunctionalGroupsGivesFrameZero) {
  constexpr int kFrames = 2000;
  SyntheticSeries series;
  series.width = series.height = 64;
  const std::string plain = dir / "plain.dcm";
  writeSlice(series, 0, plain);
  const std::string frames = dir / "frames.dcm";
  std::filesystem::copy_file(plain, frames);
  rewriteSlice(frames, [&](DcmDataset& data) {
    const Uint16* first = nullptr;
    ASSERT_TRUE(data.findAndGetUint16Array(DCM_PixelData, first).good());
    std::vector<Uint16> pixels(size_t{64} * 64 * kFrames);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = Uint16(first[i % (64 * 64)] + i / (64 * 64)); // frame 0 as the slice
    ASSERT_TRUE(data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size()).good());
    put(data, DCM_NumberOfFrames, std::to_string(kFrames).c_str());
    DcmItem* shared = nullptr;
    ASSERT_TRUE(
        data.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, 0).good());
    putSequence(*shared, DCM_MRReceiveCoilSequence, {{DCM_ReceiveCoilName, "HEAD"}});
    for (int i = 0; i < kFrames; ++i) {
      DcmItem* frame = nullptr;
      ASSERT_TRUE(
          data.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, -2).good());
      putFrameGroups(*frame, i);
    }
  });
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(frames.c_str()).good());
  EXPECT_GT(objectsIn(*file.getDataset(), EXS_LittleEndianExplicit), 140000u);
  reader.reject = false;
  const std::string expected = samples(plain);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(samples(frames) == expected);
}

// A 4096 x 4096 JPEG lossless slice of noise (as little compressible as a
// real one) whose one frame is split into fragments of 1 KB, as `dcmcjpeg
// +e1 +fs 1` writes them: tens of thousands, in a file of some 25 MB.
TEST_F(DicomValidHeaders, JpegSliceInSmallFragmentsGivesItsImage) {
  const JpegDecoders decoders;
  SyntheticSeries series;
  series.width = series.height = 4096;
  series.stored = [](int x, int y, int) {
    return int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 20);
  };
  const std::string plain = dir / "plain.dcm";
  writeSlice(series, 0, plain);
  series.jpegLossless = true;
  const std::string jpeg = dir / "jpeg.dcm";
  writeSlice(series, 0, jpeg);
  std::string stream = jpegStream(jpeg);
  if (stream.size() % 2)
    stream += '\0';
  std::string pixels = header(0x7FE0, 0x0010, "OB", kUndefinedLength) + item(0);
  uint32_t fragments = 0;
  for (size_t at = 0; at < stream.size(); at += 1024, ++fragments) {
    const std::string fragment = stream.substr(at, 1024);
    pixels += item(uint32_t(fragment.size())) + fragment;
  }
  pixels += sequenceEnd();
  EXPECT_GT(fragments, 10000u);
  const std::string bytes = fileBytes(jpeg);
  const size_t at = bytes.rfind(header(0x7FE0, 0x0010, "OB", kUndefinedLength));
  ASSERT_NE(at, std::string::npos);
  const std::string expected = samples(plain);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(samples(write("fragments.dcm", bytes.substr(0, at) + pixels)) == expected);
}

// Values DCMTK reads as bytes, however they begin, and an image's Directory
// Record Sequence, are the slice's own: it reads as the slice.
TEST_F(DicomValidHeaders, SlicesWithUnusualValuesReadAsTheSlice) {
  SyntheticSeries series;
  const std::string plain = dir / "plain.dcm";
  writeSlice(series, 0, plain);
  const std::string slice = fileBytes(plain);
  // A private creator for the private values.
  const std::string creator = element(0x0029, 0x0010, "LO", "ISOSLAB TESTS ");
  // Bytes of an item of undefined length, then zeros (each eight an empty
  // element, were they read as a data set).
  const std::string likeAnItem = item(kUndefinedLength) + std::string((1 << 20) - 8, '\0');
  const std::string record =
      element(0x0004, 0x1430, "CS", "IMAGE ") + element(0x0004, 0x1500, "CS", "IM1 ");
  const std::string directoryRecords = header(0x0004, 0x1220, "SQ", kUndefinedLength) +
                                       item(kUndefinedLength) + record + hostile::itemEnd() +
                                       sequenceEnd();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a private OB value of 1 MB beginning like an item",
       hostile::withAdditions(slice, {creator + element(0x0029, 0x1010, "OB", likeAnItem)})},
      {"a private UN value of 1 MB beginning like an item",
       hostile::withAdditions(slice, {creator + element(0x0029, 0x1010, "UN", likeAnItem)})},
      // Before the slice's own elements, whose tags are larger.
      {"a Directory Record Sequence",
       slice.substr(0, slice.find(std::string("\x08\x00", 2), 132)) + directoryRecords +
           slice.substr(slice.find(std::string("\x08\x00", 2), 132))},
  };
  const std::string expected = samples(plain);
  ASSERT_FALSE(expected.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool strict : {false, true}) {
      reader.reject = strict;
      EXPECT_TRUE(samples(write("unusual.dcm", c.bytes)) == expected) << strict;
    }
  }
}

// Thousands and tens of thousands of private elements: DCMTK reads each with
// a few reads, beyond what its meta group took.
TEST_F(DicomValidHeaders, SlicesWithThousandsOfPrivateElementsReadAsTheSlice) {
  SyntheticSeries series;
  const std::string plain = dir / "plain.dcm";
  writeSlice(series, 0, plain);
  const std::string slice = fileBytes(plain);
  const std::string expected = samples(plain);
  ASSERT_FALSE(expected.empty());
  for (const uint32_t count : {3000u, 50000u}) {
    SCOPED_TRACE(count);
    std::string elements = element(0x0029, 0x0010, "LO", "ISOSLAB TESTS ");
    for (uint32_t i = 0; i < count; ++i)
      elements += element(uint16_t(0x0029 + 2 * (i / 0xF000)), uint16_t(0x1000 + i % 0xF000), "LO",
                          "value ");
    EXPECT_TRUE(samples(write("private.dcm", hostile::withAdditions(slice, {elements}))) ==
                expected);
  }
}

} // namespace
