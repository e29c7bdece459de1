// The check of an image's header against what the reader reads, and the
// header as DCMTK reads it.
#include "image_header.h"

#include "image_limits.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace {

const char* const kNotMonochrome = "image is not monochrome\n";
const char* const kBitLayout = "image BitsAllocated or HighBit not supported\n";

// Every refusal has a non-null line; only the success at the end leaves it null, which is how
// callers tell a readable image.
ImageRefusal refuse(const char* line, std::string reason) { return {line, std::move(reason)}; }

// An absent element and one whose value DCMTK cannot give as a Uint16 both come back as none, so
// the check treats them alike.
std::optional<uint16_t> findUint16(DcmItem& dataset, const DcmTagKey& tag) {
  Uint16 value = 0;
  if (dataset.findAndGetUint16(tag, value).good())
    return value;
  return std::nullopt;
}

} // namespace

ImageRefusal imageHeaderRefusal(const ImageHeader& header) {
  // An absent Rows or Columns counts as 0, so a missing size and a zero size fail the same test.
  const int rows = header.rows.value_or(0), columns = header.columns.value_or(0);
  if (rows == 0 || columns == 0)
    return refuse("image size missing from its header\n", "its header gives no Rows or no Columns");
  if (rows > kMaxImageSide || columns > kMaxImageSide)
    return refuse("image too large\n", std::to_string(columns) + " x " + std::to_string(rows) +
                                           " pixels; at most " + std::to_string(kMaxImageSide) +
                                           " on a side are supported");
  if (!header.photometric)
    return refuse(kUndecodableLine, "it has no Photometric Interpretation (0028,0004)");
  // The comparison is exact, so an empty value ("") fails here as colour rather than at the check
  // above.
  if (*header.photometric != "MONOCHROME1" && *header.photometric != "MONOCHROME2")
    return refuse(kNotMonochrome, *header.photometric + " (colour) images are not supported");
  const int samples = header.samplesPerPixel.value_or(1);
  if (samples != 1)
    return refuse(kNotMonochrome,
                  std::to_string(samples) + " samples per pixel; only 1 is supported");
  // Only 9 to 16 bits stored in 16-bit words give one 16-bit sample per pixel.
  const int bitsStored = header.bitsStored.value_or(0);
  // The checks run in a fixed order, so an image with several faults is refused for the first one
  // met; e.g. 8 bits stored is refused here before Bits Allocated is looked at.
  if (bitsStored < 9 || bitsStored > 16)
    return refuse("image BitsStored outside 9..16\n",
                  std::to_string(bitsStored) + " bits stored; only 9 to 16 are supported");
  const int bitsAllocated = header.bitsAllocated.value_or(0);
  if (bitsAllocated != 16)
    return refuse(kBitLayout,
                  std::to_string(bitsAllocated) + " bits allocated; only 16 are supported");
  // Bits Stored is 9..16 by now, so the default fits a uint16_t. With 12 bits stored, a high bit
  // of 11 to 15 passes, and 10 fails because 10 + 1 < 12.
  const int highBit = header.highBit.value_or(uint16_t(bitsStored - 1));
  if (highBit + 1 < bitsStored || highBit > 15)
    return refuse(kBitLayout, "high bit " + std::to_string(highBit) + " does not hold " +
                                  std::to_string(bitsStored) + " bits stored in 16 bits");
  if (header.modalityLut)
    return refuse("image has a modality LUT, which is not supported\n",
                  "it has a modality LUT, which is not supported");
  return {};
}

ImageHeader imageHeaderOf(DcmItem& dataset) {
  ImageHeader header;
  header.rows = findUint16(dataset, DCM_Rows);
  header.columns = findUint16(dataset, DCM_Columns);
  header.bitsAllocated = findUint16(dataset, DCM_BitsAllocated);
  header.bitsStored = findUint16(dataset, DCM_BitsStored);
  header.samplesPerPixel = findUint16(dataset, DCM_SamplesPerPixel);
  header.highBit = findUint16(dataset, DCM_HighBit);
  OFString photometric;
  if (dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
    header.photometric = photometric.c_str();
  // Presence alone refuses the image, even for an empty sequence.
  header.modalityLut = dataset.tagExists(DCM_ModalityLUTSequence);
  return header;
}
