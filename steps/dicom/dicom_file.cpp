// Reading one DICOM file: the header keys of an image record (scanHeader,
// readHeader) and its pixels (decodeImage, readImage), over DCMTK.
//
// Neither operation throws for a bad file: a file that cannot be loaded,
// lacks a required attribute, has an image the pixel read does not read
// (image_header.h), holds less uncompressed pixel data than its header
// describes or a JPEG frame of another size, or cannot be decoded is rejected
// with its record cleared; a refused image comes with the reason in the
// decoder's words. The scan names a file whose image the pixel read would
// refuse, so that the other files of its series are read; the pixel read
// checks again (the file may have changed). A JPEG stream that the decoder
// warns is damaged or cut short is refused too: it would decode on into wrong
// pixels.
// Files are loaded through LoadedDicom (dicom_load.h), which reads them
// through a descriptor checked as a regular file, within bounds of what
// their header may cost, and inflates deflated ones within a bound; a file
// that looks like DICOM but that the header read refuses as unreadable (cut
// short, damaged, past a bound, no longer a regular file) is named with the
// reason on its error stream.
// Pixels are read only for monochrome images of 9 to 16 bits stored in 16-bit
// words, at most kMaxImageSide on a side. The words of frame 0 come straight
// into the record's array (from DCMTK, read from the file or its inflated
// data set or decoded from JPEG in any number of fragments (pixel_frame.h),
// or copied from a deflated file's frame as it was inflated) and are turned
// into samples there: the modality value, stored value x slope + intercept
// rounded half away from zero, plus 32768 and clamped to 0..65535, whatever
// the slope and for MONOCHROME1 as for MONOCHROME2 (window and level work on
// modality values). Overlays and display transforms play no part.
//
// scanHeader and decodeImage only read the reader's flags, so they may run on
// several threads at once, each on records of its own; each hands back what
// DCMTK logged on its thread meanwhile.
#include "dicom_reader.h"

#include "allocation_failures.h"
#include "dcmtk_log.h"
#include "dicom_load.h"
#include "image_header.h"
#include "pixel_frame.h"
#include "progress.h"
#include "read_failure.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <ostream>
#include <sstream>

namespace {

// The attribute's whole value, all values joined by backslashes.
bool findString(DcmItem& dataset, const DcmTagKey& tag, OFString& value) {
  return dataset.findAndGetOFStringArray(tag, value, OFFalse).good();
}

// A trace line (the program's TRACE format) written to `out`.
template <class T> void traceTo(std::ostream& out, const T& value, const char* label) {
  out << std::setw(15) << value << " " << label << "\n";
}

// Row direction along x and column direction along y, in the same sense.
bool isAxial(const float orientation[6]) {
  return (orientation[0] == 1 && orientation[4] == 1) ||
         (orientation[0] == -1 && orientation[4] == -1);
}

cArray floatArray(const float* values, int count) {
  cArray array(tFloat, count, 1, 1);
  std::copy(values, values + count, array.ptr<float>());
  return array;
}

bool rejectFile(pnt& record) {
  record.rNs().clear();
  return false;
}

struct DescriptiveTag {
  const char* key;
  DcmTagKey tag;
};

// Attributes copied as text into the first image of a series.
const DescriptiveTag descriptiveTags[] = {
    {"Modality", DCM_Modality},
    {"ManufacturersModelName", DCM_ManufacturerModelName},
    {"Manufacturer", DCM_Manufacturer},
    {"ImageType", DCM_ImageType},
    {"StudyDate", DCM_StudyDate},
    {"StationName", DCM_StationName},
    {"StudyDescription", DCM_StudyDescription},
    {"OverlayBitsAllocated", DcmTagKey(0x6000, 0x0100)},
    {"SliceThickness", DCM_SliceThickness},
    {"ReconstructionDiameter", DCM_ReconstructionDiameter},
    {"TableHeight", DCM_TableHeight},
};

void addDescriptiveTags(DcmDataset& dataset, pnt& record) {
  OFString value;
  for (const DescriptiveTag& t : descriptiveTags)
    if (findString(dataset, t.tag, value))
      record.add(t.key, std::string(value.c_str()));
}

const char* const kShortPixelData = "Pixel Data shorter than the image";

// Why the pixel data cannot hold the first frame that Rows, Columns,
// SamplesPerPixel and BitsAllocated describe, or null. Native data must be
// long enough: a damaged header would otherwise make the decoder allocate and
// pad an image far larger than the file. A JPEG stream must be of that size:
// the decoder would store a smaller one sheared and padded with zeros.
const char* pixelDataMismatch(DcmDataset& dataset) {
  DcmElement* pixels = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, pixels).bad())
    return nullptr;
  Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 0;
  dataset.findAndGetUint16(DCM_Rows, rows);
  dataset.findAndGetUint16(DCM_Columns, columns);
  dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad())
    samples = 1;
  const DcmXfer xfer(dataset.getOriginalXfer());
  if (!xfer.isEncapsulated()) {
    const uint64_t bits = uint64_t{rows} * columns * samples * bitsAllocated;
    return pixels->getLength() < (bits + 7) / 8 ? kShortPixelData : nullptr;
  }
  JpegFrameSize frame;
  if (!readJpegFrameSize(dataset, *pixels, frame))
    return nullptr;
  return frame.rows != rows || frame.columns != columns || frame.components != samples
             ? "JPEG frame not of the image's size"
             : nullptr;
}

// Why the pixel read would refuse the image of a data set that has pixel
// data, or null (a data set without pixel data is no image for this check).
const ImageRefusal* imageRefusal(DcmDataset& dataset, ImageRefusal& refusal) {
  if (!dataset.tagExists(DCM_PixelData))
    return nullptr;
  refusal = imageHeaderRefusal(imageHeaderOf(dataset));
  return refusal.line ? &refusal : nullptr;
}

// Whether the header read without strict mode would keep a data set: the
// attributes it cannot do without, an image the pixel read takes, and pixel
// data that holds it.
bool lenientModeAccepts(DcmDataset& dataset) {
  ImageRefusal refusal;
  return dataset.tagExistsWithValue(DCM_SeriesNumber) &&
         dataset.tagExistsWithValue(DCM_InstanceNumber) &&
         dataset.tagExistsWithValue(DCM_BitsStored) && !imageRefusal(dataset, refusal) &&
         !pixelDataMismatch(dataset);
}

DicomReader1::PixelRead failImage(pnt& record, const char* line, std::string reason) {
  record.rNs().clear();
  DicomReader1::PixelRead read;
  read.failure = line;
  read.reason = std::move(reason);
  return read;
}

DicomReader1::PixelRead failForMemory(pnt& record) {
  DicomReader1::PixelRead read =
      failImage(record, "image too large for memory\n", "image too large for memory");
  read.outOfMemory = true;
  return read;
}

std::string sizeText(int columns, int rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

// Compressed transfer syntaxes that no registered decoder reads.
const char* unsupportedCompression(E_TransferSyntax xfer) {
  switch (xfer) {
  case EXS_JPEG2000LosslessOnly:
  case EXS_JPEG2000:
  case EXS_JPEG2000MulticomponentLosslessOnly:
  case EXS_JPEG2000Multicomponent:
    return "JPEG 2000";
  case EXS_JPEGLSLossless:
  case EXS_JPEGLSLossy:
    return "JPEG-LS";
  case EXS_RLELossless:
    return "RLE";
  default:
    return nullptr;
  }
}

// Why the frame could not be had: a compression without a decoder, else
// DCMTK's condition (a decoder's error comes in its own words).
std::string frameFailure(DcmDataset& dataset, const OFCondition& condition) {
  if (const char* compression = unsupportedCompression(dataset.getOriginalXfer()))
    return std::string(compression) + " is not supported";
  return std::string("DCMTK: ") + condition.text();
}

// An int key of the record, or `fallback` when it is missing.
int intOr(pnt& record, const char* key, int fallback) {
  return record.exists(key) ? record[key].rInt() : fallback;
}

Uint16 uint16Or(DcmItem& dataset, const DcmTagKey& tag, Uint16 fallback) {
  Uint16 value = fallback;
  return dataset.findAndGetUint16(tag, value).good() ? value : fallback;
}

// How the stored value of a pixel sits in its 16-bit word, and the linear
// map from stored values to modality values.
struct SampleLayout {
  int bitsStored = 16;
  int shift = 0; // HighBit + 1 - BitsStored
  bool isSigned = false;
  double slope = 1;
  double intercept = 0;

  int32_t storedMin() const { return isSigned ? -(1 << (bitsStored - 1)) : 0; }
  int32_t storedMax() const {
    return isSigned ? (1 << (bitsStored - 1)) - 1 : (1 << bitsStored) - 1;
  }
};

// The rescale of the data set: both values present, finite and the slope not
// zero, as DCMTK takes it; otherwise the identity.
void readRescale(DcmItem& dataset, SampleLayout& layout) {
  Float64 slope = 1, intercept = 0;
  if (dataset.findAndGetFloat64(DCM_RescaleSlope, slope).good() &&
      dataset.findAndGetFloat64(DCM_RescaleIntercept, intercept).good() && std::isfinite(slope) &&
      std::isfinite(intercept) && slope != 0) {
    layout.slope = slope;
    layout.intercept = intercept;
  }
}

// Turns the stored words of an image, in place, into samples: modality value
// + 32768, clamped to 0..65535. Returns whether any value was clamped. The
// stored value is the word's BitsStored bits from its shift on, sign-extended
// for signed pixels, so bits outside them (overlays) are dropped. The loop is
// built as vector code (see CMakeLists.txt).
template <bool Signed, class Sample, class Map>
bool storeSamples(uint16_t* words, size_t count, const SampleLayout& layout, Map modality) {
  const uint32_t mask = (1u << layout.bitsStored) - 1;
  const int32_t sign = 1 << (layout.bitsStored - 1);
  const int shift = layout.shift;
  Sample low = 0, high = 65535;
  for (size_t i = 0; i < count; ++i) {
    int32_t stored = int32_t((uint32_t(words[i]) >> shift) & mask);
    if (Signed)
      stored = (stored ^ sign) - sign;
    const Sample sample = modality(stored) + 32768;
    low = std::min(low, sample);
    high = std::max(high, sample);
    words[i] = uint16_t(std::clamp<Sample>(sample, 0, 65535));
  }
  return low < 0 || high > 65535;
}

// Out of line: inlined into the decode the loop above is not vectorized.
template <bool Signed>
[[gnu::noinline]] bool storeSamples(uint16_t* words, size_t count, const SampleLayout& layout) {
  const double intercept = layout.intercept;
  // Slope 1 and a whole intercept (most CT): integer arithmetic. Stored values
  // are below 2^16 in size, so with such an intercept the sum fits 32 bits.
  if (layout.slope == 1 && intercept == std::trunc(intercept) && std::fabs(intercept) < 1e9) {
    const int32_t offset = int32_t(intercept);
    return storeSamples<Signed, int32_t>(words, count, layout,
                                         [offset](int32_t stored) { return stored + offset; });
  }
  const double slope = layout.slope;
  return storeSamples<Signed, double>(words, count, layout, [slope, intercept](int32_t stored) {
    return std::round(stored * slope + intercept); // halves away from zero
  });
}

} // namespace

int parseFloats(const char* value, float* dest, int destSize) {
  char buffer[256];
  std::strncpy(buffer, value, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  int count = 0;
  for (const char* token = buffer;; ++count) {
    const char* separator = std::strchr(token, '\\');
    if (count < destSize)
      dest[count] = static_cast<float>(std::atof(token)); // atof stops at the separator
    if (!separator)
      return count + 1;
    token = separator + 1;
  }
}

bool DicomReader1::readHeader(const char* path, pnt& record) {
  const HeaderScan scan = scanHeader(path, record);
  std::cout << scan.log;
  std::cerr << scan.errors;
  printDcmtkLog(scan.dcmtkLog);
  if (!scan.progress.empty())
    progressText(scan.progress.c_str());
  return scan.accepted;
}

DicomReader1::HeaderScan DicomReader1::scanHeader(const char* path, pnt& record) const {
  HeaderScan scan;
  std::ostringstream out, err;
  const uint64_t failedAllocations = allocationFailuresOnThisThread();
  {
    const DcmtkLogCapture capture(scan.dcmtkLog);
    try {
      scan.accepted = scanFile(path, record, out, err, scan.progress, scan.refusedByStrictMode);
    } catch (...) {
      // What fails in the read of one file (memory running out, above all)
      // skips that file, not the scan.
      scan.outOfMemory = isMemoryFailure();
      err << skippedFileLine(path, fileFailureReason());
      scan.accepted = rejectFile(record);
    }
  }
  // DCMTK and zlib report an allocation that failed as some other error.
  if (!scan.accepted &&
      (scan.outOfMemory || allocationFailuresOnThisThread() != failedAllocations)) {
    scan.outOfMemory = true;
    scan.refusedByStrictMode = false;
    err.str(skippedFileLine(path, kNotEnoughMemoryToRead));
  }
  scan.log = out.str();
  scan.errors = err.str();
  return scan;
}

bool DicomReader1::scanFile(const char* path, pnt& record, std::ostream& out, std::ostream& err,
                            std::string& progress, bool& refusedByStrictMode) const {
  if (log)
    traceTo(out, path, "pathname");
  LoadedDicom file;
  const bool loaded = file.load(path, LoadedDicom::Header);
  if (file.outOfMemory())
    throw std::bad_alloc(); // scanHeader's to handle, as when it is thrown
  // A refusal of strict mode, told apart when -r 0 would read the file.
  const auto refuseStrictly = [&] {
    refusedByStrictMode = loaded && lenientModeAccepts(file.dataset());
    return rejectFile(record);
  };
  if (reject && file.opened() && !file.hasDicmPrefix())
    return refuseStrictly();
  if (!loaded) {
    if (log)
      traceTo(out, "STATUS WRONG!!!", "\"STATUS WRONG!!!\"");
    // A file listed as regular that no longer opens as one may have been
    // anything; any other file is named only when it looks like DICOM.
    if (file.looksLikeDicom() || !file.opened())
      err << skippedFileLine(path, file.failure());
    return rejectFile(record);
  }
  DcmDataset& dataset = file.dataset();
  // An image the pixel read would refuse is named here, in either mode,
  // rather than failing the read of its series.
  ImageRefusal refusal;
  if (imageRefusal(dataset, refusal)) {
    if (log)
      out << refusal.reason << "\n";
    err << skippedFileLine(path, refusal.reason);
    return rejectFile(record);
  }
  OFString value;

  float position[3] = {0, 0, 0};
  if (findString(dataset, DCM_ImagePositionPatient, value)) {
    if (log)
      out << value << "\n";
    parseFloats(value.c_str(), position, 3);
  } else {
    if (log)
      out << " NO position"
          << "\n";
    if (reject)
      return refuseStrictly();
  }
  record.add("ImagePositionX", position[0]);
  record.add("ImagePositionY", position[1]);
  record.add("ImagePositionZ", position[2]);

  if (!findString(dataset, DCM_SeriesNumber, value)) {
    if (log)
      out << "no SeriesNumber"
          << "\n";
    return rejectFile(record);
  }
  if (log)
    out << "SeriesNumber " << value << "\n";
  record.add("SeriesNumber", std::atoi(value.c_str()));

  if (!findString(dataset, DCM_InstanceNumber, value))
    return rejectFile(record);
  if (log)
    out << "InstanceNumber " << value << "\n";
  const int instance = std::atoi(value.c_str());
  if (instance % 10 == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "Index Files %d", instance);
    progress = text;
  }
  record.add("InstanceNumber", instance);

  int acquisition = -1;
  if (findString(dataset, DCM_AcquisitionNumber, value)) {
    if (log)
      out << "AcquisitionNumber " << value << "\n";
    acquisition = std::atoi(value.c_str());
  }
  record.add("AcquisitionNumber", acquisition);

  float orientation[6] = {0, 0, 0, 0, 0, 0};
  if (findString(dataset, DCM_ImageOrientationPatient, value)) {
    parseFloats(value.c_str(), orientation, 6);
    if (!isAxial(orientation)) {
      if (log)
        out << value << "\n";
      if (reject)
        return refuseStrictly();
    }
  } else {
    if (log)
      out << " NO ImageOrientationPatient"
          << "\n";
    if (reject)
      return refuseStrictly();
  }
  record.rNs().add("ImageOrientationPatient", floatArray(orientation, 6));

  if (findString(dataset, DCM_PixelSpacing, value)) {
    record.add("PixelSpacing", std::string(value.c_str()));
    record.add("PixelSpacing_mm", static_cast<float>(std::atof(value.c_str())));
  }

  if (!findString(dataset, DCM_BitsStored, value))
    return rejectFile(record);
  record.add("BitsStored", std::atoi(value.c_str()));
  if (findString(dataset, DCM_Rows, value))
    record.add("imageH", std::atoi(value.c_str()));
  if (findString(dataset, DCM_Columns, value))
    record.add("imageW", std::atoi(value.c_str()));

  if (const char* mismatch = pixelDataMismatch(dataset)) {
    if (log)
      out << mismatch << "\n";
    err << skippedFileLine(path, mismatch);
    return rejectFile(record);
  }

  if (reject) {
    if (!record.exists("imageW") || !record.exists("imageH")) {
      if (log)
        record.dump("Not Exist WH:", out);
      return refuseStrictly();
    }
    if (record["imageW"].rInt() != record["imageH"].rInt()) {
      if (log)
        record.dump("W!=H", out);
      return refuseStrictly();
    }
  }
  return true;
}

int DicomReader1::readImage(pnt& record, bool withTags) {
  const PixelRead read = decodeImage(record, withTags);
  printDcmtkLog(read.dcmtkLog);
  if (read.failure)
    std::cout << read.failure;
  return read.failure ? 0 : 1;
}

DicomReader1::PixelRead DicomReader1::decodeImage(pnt& record, bool withTags,
                                                  cArray samples) const {
  DcmtkLog dcmtkLog;
  PixelRead read;
  const uint64_t failedAllocations = allocationFailuresOnThisThread();
  {
    const DcmtkLogCapture capture(dcmtkLog);
    try {
      read = decodePixels(record, withTags, samples, dcmtkLog);
    } catch (...) {
      read = isMemoryFailure() ? failForMemory(record)
                               : failImage(record, kUndecodableLine, currentExceptionText());
    }
  }
  // DCMTK reports an allocation that failed as some other error.
  if (read.failure && allocationFailuresOnThisThread() != failedAllocations)
    read = failForMemory(record);
  read.dcmtkLog = std::move(dcmtkLog);
  return read;
}

DicomReader1::PixelRead DicomReader1::decodePixels(pnt& record, bool withTags, cArray& samples,
                                                   const DcmtkLog& dcmtkLog) const {
  const std::string fullpath = record["fullpath"].rString();
  const int width = intOr(record, "imageW", 0);
  const int height = intOr(record, "imageH", 0);
  if (width <= 0 || height <= 0) { // refused as a header without a size
    const ImageRefusal refusal = imageHeaderRefusal(ImageHeader());
    return failImage(record, refusal.line, refusal.reason);
  }

  LoadedDicom file;
  const bool loaded = file.load(fullpath.c_str(), LoadedDicom::Pixels);
  if (file.outOfMemory())
    return failForMemory(record);
  if (!loaded)
    return failImage(record, kUndecodableLine,
                     file.looksLikeDicom() || !file.opened() ? file.failure()
                                                             : "the file no longer reads as DICOM");
  DcmDataset& dataset = file.dataset();
  if (withTags)
    addDescriptiveTags(dataset, record);

  // The file may have changed since the scan took its header.
  const ImageHeader header = imageHeaderOf(dataset);
  const ImageRefusal refusal = imageHeaderRefusal(header);
  if (refusal.line)
    return failImage(record, refusal.line, refusal.reason);
  const int columns = *header.columns, rows = *header.rows;
  if (columns != width || rows != height)
    return failImage(record, "image size differs from its header\n",
                     "its size is now " + sizeText(columns, rows) + ", " + sizeText(width, height) +
                         " when its folder was scanned");
  SampleLayout layout;
  layout.bitsStored = *header.bitsStored;
  layout.shift = header.highBit.value_or(uint16_t(layout.bitsStored - 1)) + 1 - layout.bitsStored;
  layout.isSigned = uint16Or(dataset, DCM_PixelRepresentation, 0) == 1;
  readRescale(dataset, layout);

  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, element).bad())
    return failImage(record, kUndecodableLine, "it holds no pixel data");

  // The words go straight into the record's array: read from the file when
  // they are stored plainly, decoded into it when they are compressed.
  record.rNs().addNew("data", tArray);
  cArray& data = record["data"].rCa();
  if (samples.elemTag == tUshort && samples.nx == width && samples.ny == height &&
      samples.nz == 1) {
    samples.zero(); // as a new block would be
    data.swap(samples);
  } else {
    data.resize(tUshort, width, height, 1);
  }
  uint16_t* words = data.ptr<uint16_t>();
  const size_t pixels = size_t(width) * size_t(height);
  if (const InflatedFrame& inflated = file.inflatedFrame(); inflated.dataSet) {
    // Inflated with its data set, the frame's little-endian words are in memory.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are taken as they are");
    if (inflated.size < pixels * 2)
      return failImage(record, kUndecodableLine, kShortPixelData);
    std::memcpy(words, inflated.data(), pixels * 2);
  } else {
    const OFCondition decoded = decodeFrameZero(dataset, *element, words, Uint32(pixels * 2));
    if (decoded.bad())
      return failImage(record, kUndecodableLine, frameFailure(dataset, decoded));
  }
  // The JPEG decoders only warn about damaged data and decode on.
  if (const DcmtkLogLine* damage = jpegDataDamage(dcmtkLog))
    return failImage(record, kUndecodableLine, damage->message);
  PixelRead read;
  read.clamped = layout.isSigned ? storeSamples<true>(words, pixels, layout)
                                 : storeSamples<false>(words, pixels, layout);
  // The absolute range of modality values the stored bits can give.
  const double a = layout.storedMin() * layout.slope + layout.intercept;
  const double b = layout.storedMax() * layout.slope + layout.intercept;
  record.add("vmin", std::min(a, b));
  record.add("vmax", std::max(a, b));
  return read;
}
