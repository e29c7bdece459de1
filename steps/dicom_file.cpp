// Reading one DICOM file: the header keys of an image record (readHeader) and
// its pixels (readImage), over DCMTK.
//
// Neither operation throws for a bad file: a file that cannot be loaded,
// lacks a required attribute, holds less uncompressed pixel data than its
// header describes or cannot be decoded is rejected with its record cleared.
// Pixels are read only for monochrome images of 9 to 16 bits stored, whose
// decoded output is 16 bits per sample and as large as the header says.
#include "dicom_reader.h"

#include "progress.h"
#include "trace.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>

namespace {

// Loads the file with the reader's settings: transfer syntax detected, values
// longer than 4096 bytes (the pixel data) left on disk, a bare data set
// without file meta accepted.
bool loadDicom(DcmFileFormat& file, const char* path) {
  return file.loadFile(path, EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).good();
}

// The attribute's whole value, all values joined by backslashes.
bool findString(DcmItem& dataset, const DcmTagKey& tag, OFString& value) {
  return dataset.findAndGetOFStringArray(tag, value, OFFalse).good();
}

// The DICM prefix after the 128-byte preamble of a DICOM file.
bool hasDicmPrefix(const char* path) {
  char head[132];
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head + 128, "DICM", 4) == 0;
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

void addDescriptiveTags(const char* path, pnt& record) {
  DcmFileFormat file;
  if (!loadDicom(file, path))
    return;
  DcmDataset& dataset = *file.getDataset();
  OFString value;
  for (const DescriptiveTag& t : descriptiveTags)
    if (findString(dataset, t.tag, value))
      record.add(t.key, std::string(value.c_str()));
}

// Native (not encapsulated) pixel data must hold at least the first frame
// that Rows, Columns, SamplesPerPixel and BitsAllocated describe; a damaged
// header would otherwise make the decoder allocate and pad an image far
// larger than the file.
bool pixelDataTooShort(DcmDataset& dataset) {
  DcmElement* pixels = nullptr;
  if (DcmXfer(dataset.getOriginalXfer()).isEncapsulated() ||
      dataset.findAndGetElement(DCM_PixelData, pixels).bad())
    return false;
  Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 0;
  dataset.findAndGetUint16(DCM_Rows, rows);
  dataset.findAndGetUint16(DCM_Columns, columns);
  dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad())
    samples = 1;
  const uint64_t bits = uint64_t{rows} * columns * samples * bitsAllocated;
  return pixels->getLength() < (bits + 7) / 8;
}

int failImage(pnt& record, const char* message) {
  std::cout << message;
  record.rNs().clear();
  return 0;
}

// An int key of the record, or `fallback` when it is missing.
int intOr(pnt& record, const char* key, int fallback) {
  return record.exists(key) ? record[key].rInt() : fallback;
}

// The pixels of the image the record describes, checked against its header.
int decodePixels(pnt& record, const std::string& fullpath) {
  // Larger than any slice a scanner makes; refused before DCMTK allocates it.
  constexpr int kMaxSide = 16384;
  const int width = intOr(record, "imageW", 0);
  const int height = intOr(record, "imageH", 0);
  if (width <= 0 || height <= 0)
    return failImage(record, "image size missing from its header\n");
  if (width > kMaxSide || height > kMaxSide)
    return failImage(record, "image too large\n");

  const std::unique_ptr<DicomImage> image(new DicomImage(fullpath.c_str()));
  if (image->getStatus() != EIS_Normal)
    return failImage(record, "image->getStatus() != EIS_Normal\n");
  if (!image->isMonochrome())
    return failImage(record, "image is not monochrome\n");

  // Only 9 to 16 bits stored give one 16-bit output sample per pixel.
  const int bits = intOr(record, "BitsStored", 0);
  if (bits < 9 || bits > 16)
    return failImage(record, "image BitsStored outside 9..16\n");
  if (image->getWidth() != static_cast<unsigned long>(width) ||
      image->getHeight() != static_cast<unsigned long>(height))
    return failImage(record, "image size differs from its header\n");

  double vmin = 0, vmax = 0;
  if (!image->getMinMaxValues(vmin, vmax, 1) || !std::isfinite(vmin) || !std::isfinite(vmax))
    return failImage(record, "image value range unknown\n");
  image->hideOverlay(0);
  const size_t pixels = static_cast<size_t>(width) * height;
  const auto* output = static_cast<const uint16_t*>(image->getOutputData(bits, 0, 0));
  if (!output || image->getOutputDataSize(bits) < pixels * sizeof(uint16_t))
    return failImage(record, "image output missing or short\n");

  record.rNs().addNew("data", tArray);
  cArray& data = record["data"].rCa();
  data.resize(tUshort, width, height, 1);
  uint16_t* samples = data.ptr<uint16_t>();
  // Samples are stored as signed value + 32768, modulo 65536.
  const auto offset =
      static_cast<uint16_t>(static_cast<int32_t>(std::fmod(std::trunc(vmin) - 32768, 65536.0)));
  for (size_t i = 0; i < pixels; ++i)
    samples[i] = static_cast<uint16_t>(offset + output[i]);
  record.add("vmin", vmin);
  record.add("vmax", vmax);
  return 1;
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
  if (log)
    TRACE_AS(path, "pathname");
  if (reject && !hasDicmPrefix(path))
    return rejectFile(record);

  DcmFileFormat file;
  if (!loadDicom(file, path)) {
    if (log)
      TRACE("STATUS WRONG!!!");
    return rejectFile(record);
  }
  DcmDataset& dataset = *file.getDataset();
  OFString value;

  float position[3] = {0, 0, 0};
  if (findString(dataset, DCM_ImagePositionPatient, value)) {
    if (log)
      std::cout << value << "\n";
    parseFloats(value.c_str(), position, 3);
  } else {
    if (log)
      std::cout << " NO position"
                << "\n";
    if (reject)
      return rejectFile(record);
  }
  record.add("ImagePositionX", position[0]);
  record.add("ImagePositionY", position[1]);
  record.add("ImagePositionZ", position[2]);

  if (!findString(dataset, DCM_SeriesNumber, value)) {
    if (log)
      std::cout << "no SeriesNumber"
                << "\n";
    return rejectFile(record);
  }
  if (log)
    std::cout << "SeriesNumber " << value << "\n";
  record.add("SeriesNumber", std::atoi(value.c_str()));

  if (!findString(dataset, DCM_InstanceNumber, value))
    return rejectFile(record);
  if (log)
    std::cout << "InstanceNumber " << value << "\n";
  const int instance = std::atoi(value.c_str());
  if (instance % 10 == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "Index Files %d", instance);
    progressText(text);
  }
  record.add("InstanceNumber", instance);

  int acquisition = -1;
  if (findString(dataset, DCM_AcquisitionNumber, value)) {
    if (log)
      std::cout << "AcquisitionNumber " << value << "\n";
    acquisition = std::atoi(value.c_str());
  }
  record.add("AcquisitionNumber", acquisition);

  float orientation[6] = {0, 0, 0, 0, 0, 0};
  if (findString(dataset, DCM_ImageOrientationPatient, value)) {
    parseFloats(value.c_str(), orientation, 6);
    if (!isAxial(orientation)) {
      if (log)
        std::cout << value << "\n";
      if (reject)
        return rejectFile(record);
    }
  } else {
    if (log)
      std::cout << " NO ImageOrientationPatient"
                << "\n";
    if (reject)
      return rejectFile(record);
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

  if (pixelDataTooShort(dataset)) {
    if (log)
      std::cout << "Pixel Data shorter than the image"
                << "\n";
    return rejectFile(record);
  }

  if (reject) {
    if (!record.exists("imageW") || !record.exists("imageH")) {
      if (log)
        record.dump("Not Exist WH:");
      return rejectFile(record);
    }
    if (record["imageW"].rInt() != record["imageH"].rInt()) {
      if (log)
        record.dump("W!=H");
      return rejectFile(record);
    }
  }
  return true;
}

int DicomReader1::readImage(pnt& record, bool withTags) {
  const std::string fullpath = record["fullpath"].rString();
  if (withTags)
    addDescriptiveTags(fullpath.c_str(), record);
  try {
    return decodePixels(record, fullpath);
  } catch (const std::bad_alloc&) {
    return failImage(record, "image too large for memory\n");
  }
}
