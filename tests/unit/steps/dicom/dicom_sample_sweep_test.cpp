// Every sample DICOM file through the header and pixel reads, in both modes:
// accepted or refused as the sample data's README says, never a crash, and a
// decoded image always as large as its header. Also the read's console when
// nothing is usable, and the refusal without a data dictionary.
#include "dcmtk_setup.h"
#include "dicom_reader.h"
#include "process.h"
#include "step_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

namespace {

enum class Outcome { Rejected, Refused, Decoded }; // header refused, pixels refused, read

Outcome readFile(DicomReader1& reader, const std::string& path) {
  pnt record = newRecord();
  record.add("eventType", steps::EVENT_DATA);
  record.add("fullpath", path);
  if (!reader.readHeader(path.c_str(), record)) {
    EXPECT_TRUE(record.rNs().empty()) << path;
    return Outcome::Rejected;
  }
  testing::internal::CaptureStdout();
  const int decoded = reader.readImage(record, true);
  testing::internal::GetCapturedStdout();
  if (!decoded) {
    EXPECT_TRUE(record.rNs().empty()) << path;
    return Outcome::Refused;
  }
  cArray& data = record["data"].rCa();
  EXPECT_EQ(data.nx, record["imageW"].rInt()) << path;
  EXPECT_EQ(data.ny, record["imageH"].rInt()) << path;
  EXPECT_EQ(data.elemTag, tUshort) << path;
  return Outcome::Decoded;
}

} // namespace

TEST(DicomSampleSweep, EveryFileInBothModes) {
  setDcmtkLogging(false);
  const JpegDecoders decoders;
  // Outcomes without strict mode, from the sample data's README.
  const std::map<std::string, Outcome> expected = {
      {"bad_tree/MR_truncated.dcm", Outcome::Rejected},
      {"bad_tree/reportsi.dcm", Outcome::Rejected},
      {"bad_tree/zipMR.gz", Outcome::Rejected},
      {"bad_tree/empty.dcm", Outcome::Rejected},
      {"bad_tree/sub/standard.nii.gz", Outcome::Rejected},
      {"bad_tree/sub/DICOMDIR-empty.dcm", Outcome::Rejected},
      {"single_files/CT_small.dcm", Outcome::Decoded},
      {"single_files/CT_small_dataset_only.dcm", Outcome::Decoded},
      {"single_files/no_meta.dcm", Outcome::Rejected},
      {"single_files/JPGExtended.dcm", Outcome::Decoded},
      {"single_files/JPEG2000.dcm", Outcome::Refused},
      {"single_files/ExplVR_BigEnd.dcm", Outcome::Rejected},
      {"single_files/rtdose_1frame.dcm", Outcome::Rejected},
      {"single_files/image_dfl.dcm", Outcome::Rejected}, // deflated, 8 bits stored
      {"mr_small_syntaxes/MR_small_RLE.dcm", Outcome::Refused},
      {"mr_small_syntaxes/MR_small_jpeg_ls_lossless.dcm", Outcome::Refused},
      {"mr_orientation/axmb/AxInt36mb/jp2k1.dcm", Outcome::Refused},
      {"mr_orientation/axmb/AxInt36mb/jp2k2.dcm", Outcome::Refused},
      {"mr_orientation/axmb/AxAsc36mb2a/jpg1.dcm", Outcome::Decoded},
      {"mr_orientation/LICENSE", Outcome::Rejected},
      {"multiseries_tree/README.txt", Outcome::Rejected},
      {"multiseries_tree/DICOMDIR", Outcome::Rejected},
  };
  const std::string root = sampleDicom("");
  size_t files = 0, checked = 0;
  for (const std::string& path : sampleDicomFiles()) {
    ++files;
    const std::string relative = std::filesystem::path(path).lexically_relative(root).string();
    for (bool strict : {false, true}) {
      DicomReader1 reader;
      reader.reject = strict;
      const Outcome outcome = readFile(reader, path);
      const auto known = expected.find(relative);
      if (known == expected.end())
        continue;
      if (!strict) {
        EXPECT_EQ(outcome, known->second) << relative;
        ++checked;
      } else if (known->second == Outcome::Rejected) {
        EXPECT_EQ(outcome, Outcome::Rejected) << relative << " strict";
      }
    }
  }
  EXPECT_GE(files, 287u); // every sample folder
  EXPECT_EQ(checked, expected.size());
}

// Only the cut-short MR file looks like DICOM among the files that cannot be
// read (the structured report and the DICOMDIR are read, but are no images),
// so it alone is named.
TEST(DicomSampleSweep, UnusableTreeNamesOnlyTheUnreadableDicomFile) {
  RecordingStep sink;
  DicomReader1 reader;
  reader.setNext(&sink);
  pnt request = readRequest(sampleDicom("bad_tree"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string thrown;
  try {
    reader.event(request);
  } catch (const char* text) {
    thrown = text;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown, "No DICOM files Error");
  const std::string truncated =
      std::filesystem::canonical(sampleDicom("bad_tree/MR_truncated.dcm")).string();
  EXPECT_EQ(err, std::string(jpegLibraryVersion()) + "\n" + truncated +
                     ": skipped (it ends before the data its header announces: cut short or "
                     "damaged)\n")
      << "DCMTK itself stays quiet";
  EXPECT_TRUE(sink.records.empty());
}

// Without a data dictionary a read is refused before any file is parsed. The
// dictionary is loaded once per process, so a child process runs the read.
TEST(DicomDictionary, ReadRefusesWithoutDictionary) {
  if (std::getenv("ISOSLAB_DICTIONARY_CHILD")) {
    DicomReader1 reader;
    pnt request = readRequest(sampleDicom("mr_two_slices"));
    try {
      reader.event(request);
    } catch (const char* text) {
      std::cout << "thrown: " << text << "\n";
    }
    return;
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  ProcessOptions options;
  options.setEnv = {{"DCMDICTPATH", "/nonexistent/dicom.dic"}, {"ISOSLAB_DICTIONARY_CHILD", "1"}};
  const ProcessResult result =
      runProcess({self, "--gtest_filter=DicomDictionary.ReadRefusesWithoutDictionary"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("thrown: DICOM data dictionary not loaded (check DCMDICTPATH)\n"),
            std::string::npos)
      << result.out;
}
