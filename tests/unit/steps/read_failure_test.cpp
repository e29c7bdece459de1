// The reasons a user reads for failed volume reads, from the texts the reader
// and the cache replay throw.
#include "read_failure.h"

#include "dcmtk_setup.h"
#include "step_test_support.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a thrown text with the reject flag and series entry; the same text can give
// different reasons, as "[seriesArray] not found" gains the -r 1 hint only when reject is true.
TEST(ReadFailure, DicomReasonsNameTheDirectory) {
  const struct {
    const char* thrown;
    bool reject;
    int entry;
    std::string reason;
  } cases[] = {
      {"[pathArray] not found", true, 1, "no DICOM files in /d"},
      {"[seriesArray] not found", false, 1, "no DICOM files in /d"},
      {"[seriesArray] not found", true, 1,
       "no DICOM files in /d that -r 1 accepts (square axial slices with a position; -r 0 reads "
       "others)"},
      {"No images Error", false, 4, "no series 4 in /d"},
      {"No images Error", true, 1, "no series 1 in /d (-r 1 drops series of one image)"},
      {"/d/IM1.dcm: pixel data cannot be decoded (RLE is not supported)", true, 1,
       "/d/IM1.dcm: pixel data cannot be decoded (RLE is not supported)"},
      {"[PixelSpacing_mm] not found", false, 1,
       "the first image of the series read from /d has no Pixel Spacing (0028,0030), so the "
       "series cannot form a volume"},
      {"[imageW] not found", false, 3,
       "the first image of the series read from /d has no Columns (0028,0011), so the series "
       "cannot form a volume"},
      {"[Fancy] not found", true, 1, "/d: [Fancy] not found"},
  };
  // A text no case names is returned prefixed with the directory, as "/d: [Fancy] not found"
  // shows, while a decoding failure that already names its file comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(dicomFailureReason("/d", c.thrown, c.reject, c.entry), c.reason) << c.thrown;
}

// Case matters: "read error" and "Read Error" give different reasons, and the slice-step text
// comes back as thrown.
TEST(ReadFailure, CacheReasons) {
  const struct {
    const char* thrown;
    const char* reason;
  } cases[] = {
      {"read error", "it is cut short (read error)"},
      {"Read Error", "a record is damaged or cut short (Read Error)"},
      {"No images Error", "it holds no images"},
      {"[dataX] not found", "a record lacks \"dataX\""},
      {"[bp] already found", "a record lists \"bp\" twice"},
      {"slice step in the header is zero or not a finite number",
       "slice step in the header is zero or not a finite number"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cacheFailureReason(c.thrown), c.reason) << c.thrown;
}

// Each sample file's reason names the one thing it uses that the reader refuses: an encoding,
// colour, or a bit depth outside 9 to 16.
TEST(ReadFailure, UndecodablePixelsSayWhy) {
  // Kept in scope across every case, so whatever it sets up lasts until all the files have been
  // checked.
  const JpegDecoders decoders;
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"single_files/JPEG2000.dcm", "JPEG 2000 is not supported"},
      {"mr_small_syntaxes/MR_small_RLE.dcm", "RLE is not supported"},
      {"mr_small_syntaxes/MR_small_jpeg_ls_lossless.dcm", "JPEG-LS is not supported"},
      {"single_files/ExplVR_BigEnd.dcm", "RGB (colour) images are not supported"},
      {"single_files/rtdose_1frame.dcm", "32 bits stored; only 9 to 16 are supported"},
  };
  // The file name is streamed after a failure, so a mismatch shows which sample gave the wrong
  // reason.
  for (const auto& c : cases)
    EXPECT_EQ(undecodablePixelsReason(sampleDicom(c.file).c_str()), c.reason) << c.file;
}

} // namespace
