// The image header the walk notes from a data set's encoded bytes is the one
// DCMTK reads from them, attribute by attribute: present, absent, empty,
// padded, of several values, given twice, or inside a sequence's item, where
// it is not the image's. The inflate judges an image by the first before any
// of its pixels is inflated, the scan and the pixel read by the second.
#include "dcmtk_setup.h"
#include "dicom_header_walk.h"
#include "hostile_dicom.h"
#include "image_header.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <tuple>

namespace {

using namespace hostile;

std::string us(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }

DataSetWalk walk(const std::string& bytes) {
  const int fd = memfd_create("walk", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  const DataSetWalk result =
      walkDataSet(fd, 0, bytes.size(), false, DataSetSyntax{}, headerObjectAllowance(bytes.size()));
  close(fd);
  return result;
}

// DCMTK's read of an explicit VR little endian data set.
void dcmtkRead(const std::string& bytes, DcmDataset& dataset) {
  DcmInputBufferStream stream;
  stream.setBuffer(bytes.data(), offile_off_t(bytes.size()));
  stream.setEos();
  dataset.transferInit();
  ASSERT_TRUE(dataset.read(stream, EXS_LittleEndianExplicit).good());
  dataset.transferEnd();
}

auto fields(const ImageHeader& h) {
  return std::make_tuple(h.rows, h.columns, h.bitsAllocated, h.bitsStored, h.samplesPerPixel,
                         h.highBit, h.photometric, h.modalityLut);
}

std::string attribute(uint16_t number, const std::string& vr, const std::string& value) {
  return element(0x0028, number, vr, value);
}

TEST(ImageHeaderTest, TheWalkNotesWhatDcmtkReads) {
  setDcmtkLogging(false); // its warning about the count given twice
  const std::string samples = attribute(0x0002, "US", us(1));
  const std::string photometric = attribute(0x0004, "CS", "MONOCHROME2 ");
  const std::string frames = attribute(0x0008, "IS", "3 ");
  const std::string rows = attribute(0x0010, "US", us(4));
  const std::string columns = attribute(0x0011, "US", us(3));
  const std::string bits = attribute(0x0100, "US", us(16)) + attribute(0x0101, "US", us(12)) +
                           attribute(0x0102, "US", us(11));
  const std::string pixels = element(0x7FE0, 0x0010, "OW", std::string(24, '\0'));
  // An item of a sequence (Referenced Image) holding image attributes of its own.
  const std::string nestedRows = attribute(0x0010, "US", us(9)) + attribute(0x0011, "US", us(9));
  const std::string sequence = header(0x0008, 0x1140, "SQ", uint32_t(8 + nestedRows.size())) +
                               item(uint32_t(nestedRows.size())) + nestedRows;
  const std::string lut = header(0x0028, 0x3000, "SQ", kUndefinedLength) + sequenceEnd();
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t frames; // as the walk notes them
  };
  const Case cases[] = {
      {"every attribute", samples + photometric + frames + rows + columns + bits + pixels, 3},
      {"none", pixels, 0},
      {"a text of two values, padded before",
       attribute(0x0004, "CS", " MONOCHROME1\\MONOCHROME2") + attribute(0x0008, "IS", " 12\\4 ") +
           rows + columns + pixels,
       12},
      {"empty values", attribute(0x0004, "CS", "") + attribute(0x0010, "US", "") + columns + pixels,
       0},
      {"a colour image",
       attribute(0x0002, "US", us(3)) + attribute(0x0004, "CS", "RGB ") + rows + columns +
           attribute(0x0100, "US", us(8)) + pixels,
       0},
      {"a count given twice", rows + attribute(0x0010, "US", us(7)) + columns + pixels, 0},
      {"values of a sequence's item", sequence + columns + pixels, 0},
      {"a modality LUT", rows + columns + lut + pixels, 0},
      {"a US value of two words", attribute(0x0010, "US", us(5) + us(6)) + columns + pixels, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSetWalk walked = walk(c.bytes);
    ASSERT_EQ(walked.outcome, DataSetWalk::Complete);
    DcmDataset dataset;
    dcmtkRead(c.bytes, dataset);
    const ImageHeader read = imageHeaderOf(dataset);
    EXPECT_TRUE(fields(walked.image) == fields(read));
    EXPECT_EQ(imageHeaderRefusal(walked.image).reason, imageHeaderRefusal(read).reason);
    EXPECT_EQ(walked.image.frames, c.frames);
    Sint32 numberOfFrames = 0;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, numberOfFrames).good()) {
      EXPECT_EQ(walked.image.frames, uint32_t(std::max(numberOfFrames, 1)));
    }
  }
}

} // namespace
