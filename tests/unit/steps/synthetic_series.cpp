// Synthetic DICOM series through DCMTK's writer and JPEG encoder.
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <cstdio>

namespace {

// Keeps the JPEG encoders registered for the rest of the process.
void registerEncodersOnce() {
  // The comma expression runs registerCodecs only on the first call, as the initializer of a
  // function-local static. Later calls find the static already set and skip it, and C++11 makes
  // that first initialization run once even across threads.
  static const bool registered = (DJEncoderRegistration::registerCodecs(), true);
  (void)registered;
}

// Joins the values with backslashes, the DICOM multi-value separator, each printed as "%g". For
// example {-8, -8, 11.5} gives "-8\-8\11.5", and a count of 0 gives an empty string.
std::string numbers(const float* values, int count) {
  std::string text;
  char value[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(value, sizeof value, i ? "\\%g" : "%g", values[i]);
    text += value;
  }
  return text;
}

// Turns any bad condition into a thrown text, so writeSlice stops at the first element that fails
// to insert.
void check(const OFCondition& condition) {
  if (condition.bad())
    throw "synthetic DICOM write failed";
}

} // namespace

int phantomValue(const SyntheticSeries& series, int x, int y, int slice) {
  // dz doubles the distance in slices, so the sphere is squashed along z. With the defaults (32 x
  // 32, 4 slices), pixel (16, 16) of slice 2 has dx = dy = dz = 0 and lies inside radius 10.67.
  const float dx = x - series.width / 2.0f, dy = y - series.height / 2.0f;
  const float dz = (slice - series.slices / 2.0f) * 2;
  const float radius = series.width / 3.0f;
  const int mask = (1 << series.bitsStored) - 1;
  // % binds before &, so the background is (x*7 + y*13 + slice*5) % 500, then masked. The sphere
  // pixel above gives (3000 + 32) & 4095 = 3032.
  const int value = dx * dx + dy * dy + dz * dz < radius * radius
                        ? (3000 + x + y) & mask
                        : (x * 7 + y * 13 + slice * 5) % 500 & mask;
  // With 12 bits stored, signed output subtracts 2048, so 3032 becomes 984 and every background
  // value, always below 500, becomes negative.
  return series.signedPixels ? value - (1 << (series.bitsStored - 1)) : value;
}

void writeSlice(const SyntheticSeries& series, int slice, const std::string& path) {
  DcmFileFormat file;
  DcmDataset& data = *file.getDataset();
  char uid[100];
  const int instance = series.firstInstance + slice;
  const float position[3] = {series.origin[0], series.origin[1],
                             series.origin[2] + slice * series.sliceStep};
  // A column spacing of 0 or below falls back to the row spacing, which gives square pixels.
  const float spacing[2] = {series.pixelSpacing,
                            series.columnSpacing > 0 ? series.columnSpacing : series.pixelSpacing};
  check(data.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage));
  check(data.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid)));
  check(data.putAndInsertString(DCM_Modality, "CT"));
  check(data.putAndInsertString(DCM_StudyDate, "20260101"));
  check(data.putAndInsertString(DCM_Manufacturer, "isoslab tests"));
  check(data.putAndInsertString(DCM_SeriesNumber, std::to_string(series.seriesNumber).c_str()));
  check(data.putAndInsertString(DCM_AcquisitionNumber,
                                std::to_string(series.acquisitionNumber).c_str()));
  check(data.putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str()));
  check(data.putAndInsertString(DCM_ImagePositionPatient, numbers(position, 3).c_str()));
  check(data.putAndInsertString(DCM_ImageOrientationPatient, series.orientation.c_str()));
  check(data.putAndInsertString(DCM_PixelSpacing, numbers(spacing, 2).c_str()));
  check(data.putAndInsertUint16(DCM_SamplesPerPixel, 1));
  check(data.putAndInsertString(DCM_PhotometricInterpretation, series.photometric.c_str()));
  check(data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(series.height)));
  check(data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(series.width)));
  check(data.putAndInsertUint16(DCM_BitsAllocated, 16));
  check(data.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(series.bitsStored)));
  check(data.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(series.bitsStored - 1)));
  check(data.putAndInsertUint16(DCM_PixelRepresentation, series.signedPixels ? 1 : 0));
  // The identity slope 1 and intercept 0 leave both rescale elements out of the file.
  if (series.rescaleSlope != 1 || series.rescaleIntercept != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", series.rescaleSlope);
    check(data.putAndInsertString(DCM_RescaleSlope, text));
    std::snprintf(text, sizeof text, "%g", series.rescaleIntercept);
    check(data.putAndInsertString(DCM_RescaleIntercept, text));
  }

  std::vector<Uint16> pixels(static_cast<size_t>(series.width) * series.height);
  // A stored callback replaces the phantom. The cast to Uint16 wraps negative values to their
  // two's complement, so -1 is written as 65535.
  for (int y = 0; y < series.height; ++y)
    for (int x = 0; x < series.width; ++x)
      pixels[static_cast<size_t>(y) * series.width + x] = // two's complement when signed
          static_cast<Uint16>(series.stored ? series.stored(x, y, slice)
                                            : phantomValue(series, x, y, slice));
  check(data.putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                                     static_cast<unsigned long>(pixels.size())));

  // The default is uncompressed explicit little endian. For JPEG lossless, chooseRepresentation
  // compresses the pixel data, and canWriteXfer confirms the data now has that representation
  // before saving.
  E_TransferSyntax syntax = EXS_LittleEndianExplicit;
  if (series.jpegLossless) {
    registerEncodersOnce();
    syntax = EXS_JPEGProcess14SV1;
    const DJ_RPLossless parameters;
    check(data.chooseRepresentation(syntax, &parameters));
    if (!data.canWriteXfer(syntax))
      throw "synthetic DICOM: JPEG lossless encoding failed";
  }
  check(file.saveFile(path.c_str(), syntax));
}

std::vector<std::string> writeSeries(const SyntheticSeries& series, const std::string& dir,
                                     const std::string& prefix) {
  std::vector<std::string> paths;
  for (int slice = 0; slice < series.slices; ++slice) {
    // Files are named by instance number, not by slice index. With firstInstance 1 and prefix
    // "IM", the slices become IM1.dcm to IM4.dcm. If a slice throws, the files already written
    // stay in place.
    paths.push_back(dir + "/" + prefix + std::to_string(series.firstInstance + slice) + ".dcm");
    writeSlice(series, slice, paths.back());
  }
  return paths;
}
