// What every DICOM read needs from DCMTK around it: its logging (dcmtk_log.h),
// a loaded data dictionary and the JPEG decoders.
#pragma once

#include "dcmtk_log.h"

// Throws a text when DCMTK's data dictionary is not loaded: without it the
// attributes of implicit-VR files read as raw bytes and give wrong numbers.
void requireDicomDictionary();

// The version string of the JPEG library behind the decoders.
const char* jpegLibraryVersion();

// Registers the JPEG decoders (baseline, extended, spectral selection,
// progressive, lossless) for the lifetime of the object.
class JpegDecoders {
public:
  JpegDecoders();
  ~JpegDecoders();
  JpegDecoders(const JpegDecoders&) = delete;
  JpegDecoders& operator=(const JpegDecoders&) = delete;
};
