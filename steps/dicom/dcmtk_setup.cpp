// DCMTK dictionary check and JPEG decoder registration.
#include "dcmtk_setup.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmimgle/dcmimage.h> // before the JPEG plug-in, which needs its export macros
#include <dcmtk/dcmjpeg/dipijpeg.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include <cstdlib>
#include <string>

namespace {

// Unless DCMDICTPATH says otherwise, DCMTK loads only the first dictionary of
// its default path, the standard one, not the private dictionary after it:
// the reader uses no private attribute, and parsing that file takes longer
// than converting a small series. Set before main, while the process has one
// thread, and before DCMTK's first look at the dictionary.
const bool standardDictionaryOnly = [] {
  const std::string defaults = DCM_DICT_DEFAULT_PATH;
  const std::string standard = defaults.substr(0, defaults.find(ENVIRONMENT_PATH_SEPARATOR));
  return setenv(DCM_DICT_ENVIRONMENT_VARIABLE, standard.c_str(), 0) == 0;
}();

} // namespace

void requireDicomDictionary() {
  if (!dcmDataDict.isDictionaryLoaded())
    throw "DICOM data dictionary not loaded (check DCMDICTPATH)";
}

const char* jpegLibraryVersion() {
  static const std::string version = DiJPEGPlugin::getLibraryVersionString().c_str();
  return version.c_str();
}

// The defaults of registerCodecs are those the reader wants (colour
// conversion as the photometric interpretation says, default UID and planar
// handling, no workarounds for broken encoders), so it takes no arguments.
JpegDecoders::JpegDecoders() { DJDecoderRegistration::registerCodecs(); }

JpegDecoders::~JpegDecoders() { DJDecoderRegistration::cleanup(); }
