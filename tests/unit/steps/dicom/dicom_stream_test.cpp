// The load of a DICOM file through its descriptor gives what DCMTK's own read
// by name gives up to the end of the pixel data (the reader needs nothing
// after it), on every sample file and on cut copies, including the values
// left on disk, but for a deflated file whose image the reader does not read,
// which it refuses with the reason; and it never reads a file other than the
// one opened.
#include "dcmtk_setup.h"
#include "dicom_load.h"
#include "image_header.h"
#include "step_test_support.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

struct Loaded {
  bool good = false;
  bool directory = false; // a DICOMDIR by its Media Storage SOP Class: the reader refuses it
  // A deflated data set whose image the reader does not read is not inflated:
  // why, or "".
  std::string notInflated;
  std::string dump;  // every element, long values shortened; "" after a failure
  std::string frame; // the bytes of frame 0 of native pixel data, "" when none
};

Loaded describe(DcmDataset& dataset, bool good) {
  Loaded loaded;
  loaded.good = good;
  if (!good)
    return loaded; // the element that failed holds whatever its buffer held
  DcmElement* pixels = nullptr;
  if (!DcmXfer(dataset.getOriginalXfer()).isEncapsulated() &&
      dataset.findAndGetElement(DCM_PixelData, pixels).good()) {
    Uint32 frameSize = 0;
    if (pixels->getUncompressedFrameSize(&dataset, frameSize).good() &&
        frameSize <= pixels->getLength()) {
      loaded.frame.resize(frameSize);
      Uint32 fragment = 0;
      OFString model;
      DcmFileCache cache;
      if (pixels
              ->getUncompressedFrame(&dataset, 0, fragment, &loaded.frame[0], frameSize, model,
                                     &cache)
              .bad())
        loaded.frame = "frame failed";
    }
  }
  // Then the elements alone, every value loaded: a deflated file is read as its
  // inflated copy, in another transfer syntax, with values left in the copy.
  std::ostringstream dump;
  for (unsigned long i = 0; i < dataset.card(); ++i) {
    DcmElement* element = dataset.getElement(i);
    element->loadAllDataIntoMemory();
    element->print(dump, DCMTypes::PF_shortenLongTagValues);
  }
  loaded.dump = dump.str();
  return loaded;
}

// DCMTK's read by name, with what follows the pixel data dropped.
Loaded byName(const std::string& path) {
  DcmFileFormat format;
  const OFCondition status =
      format.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  DcmDataset& dataset = *format.getDataset();
  if (status.good() && dataset.tagExists(DCM_PixelData))
    while (dataset.card() > 0 && dataset.getElement(dataset.card() - 1)->getTag() > DCM_PixelData)
      delete dataset.remove(dataset.card() - 1);
  Loaded loaded = describe(dataset, status.good());
  OFString sopClass;
  loaded.directory =
      format.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).good() &&
      sopClass == UID_MediaStorageDirectoryStorage;
  if (dataset.getOriginalXfer() == EXS_DeflatedLittleEndianExplicit &&
      dataset.tagExists(DCM_PixelData))
    loaded.notInflated = imageHeaderRefusal(imageHeaderOf(dataset)).reason;
  return loaded;
}

Loaded byDescriptor(const std::string& path) {
  LoadedDicom file;
  const bool good = file.load(path.c_str(), LoadedDicom::Pixels);
  return describe(file.dataset(), good);
}

void expectSameRead(const std::string& path, const std::string& label) {
  const Loaded expected = byName(path);
  if (expected.directory) {
    LoadedDicom file;
    EXPECT_FALSE(file.load(path.c_str(), LoadedDicom::Pixels)) << label;
    EXPECT_EQ(file.failure(), "it is a DICOM directory (DICOMDIR), not an image") << label;
    EXPECT_FALSE(file.looksLikeDicom()) << label;
    return;
  }
  if (!expected.notInflated.empty()) {
    LoadedDicom file;
    EXPECT_FALSE(file.load(path.c_str(), LoadedDicom::Pixels)) << label;
    EXPECT_EQ(file.failure(), expected.notInflated) << label;
    return;
  }
  const Loaded got = byDescriptor(path);
  EXPECT_EQ(got.good, expected.good) << label;
  EXPECT_TRUE(got.dump == expected.dump) << label;
  EXPECT_TRUE(got.frame == expected.frame) << label;
}

} // namespace

TEST(DicomStream, EverySampleFileReadsAsByName) {
  setDcmtkLogging(false);
  size_t files = 0, withFrames = 0;
  for (const std::string& path : sampleDicomFiles()) {
    if (std::filesystem::file_size(path) == 0)
      continue;
    ++files;
    expectSameRead(path, path);
    withFrames += !byName(path).frame.empty();
  }
  EXPECT_GE(files, 280u);
  EXPECT_GE(withFrames, 150u); // most samples are native images
}

TEST(DicomStream, CutCopiesReadAsByName) {
  setDcmtkLogging(false);
  TempDir dir;
  const std::string copy = dir / "cut.dcm";
  for (const char* source : {"single_files/CT_small.dcm", "mr_small_syntaxes/MR_small_implicit.dcm",
                             "single_files/CT_small_dataset_only.dcm", "ct_head/CT0054.dcm"}) {
    const std::string bytes = fileBytes(sampleDicom(source));
    for (size_t length = 1; length < bytes.size(); length += 1 + length / 5) {
      std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes.substr(0, length);
      expectSameRead(copy, std::string(source) + " cut at " + std::to_string(length));
    }
  }
}

// Values left on disk load from the file that was opened, even when its name
// has been given to another file since.
TEST(DicomStream, LaterLoadsReadTheOpenedFile) {
  setDcmtkLogging(false);
  TempDir dir;
  const std::string path = dir / "slice.dcm";
  std::filesystem::copy_file(sampleDicom("single_files/CT_small.dcm"), path);
  const Loaded expected = byName(path);
  ASSERT_FALSE(expected.frame.empty());

  LoadedDicom file;
  ASSERT_TRUE(file.load(path.c_str(), LoadedDicom::Pixels));
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(describe(file.dataset(), true).frame == expected.frame);
}
