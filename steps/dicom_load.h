// Loading one DICOM file for the reader (LoadedDicom), over DCMTK, at a cost
// bounded whatever the file holds.
//
// The file is opened only once it is known to be a regular file, and DCMTK
// reads it through that descriptor (dicom_stream.h), never by name: the name
// may be given to a named pipe at any time.
//
// DCMTK reads the file meta group itself, within a few thousand reads (a
// real group holds a handful of elements), and so decides, as it would for
// the whole file, where the data set starts and in which transfer syntax.
// Before DCMTK reads the data set, the header walk (dicom_header_walk.h)
// goes over its bytes: a data set past one of its bounds is refused, and
// DCMTK reads only up to the end of the pixel data, within a budget of reads
// taken from what the walk counted. A deflated data set is never inflated by
// DCMTK: it is inflated here within a bound (dicom_deflate.h) and DCMTK reads
// the inflated copy as explicit VR little endian. A DICOMDIR is refused
// without a word: it holds no image.
#pragma once

#include "regular_file.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <memory>
#include <string>

class DicomFileStream;
struct DataSetWalk;

// What the file meta group says about the rest of a file, as DCMTK reads it.
struct DicomFileMeta {
  bool dicm = false;     // the 128-byte preamble and "DICM" are there
  bool found = false;    // there is a file meta group
  bool deflated = false; // its transfer syntax is Deflated Explicit VR Little Endian
  uint64_t dataSetOffset = 0;
  std::string failure; // why DCMTK could not read the group; "" when it could
};

DicomFileMeta readFileMeta(const std::shared_ptr<const RegularFile>& file);

class LoadedDicom {
public:
  LoadedDicom() = default;
  LoadedDicom(const LoadedDicom&) = delete;
  LoadedDicom& operator=(const LoadedDicom&) = delete;

  // What a load is for: the header keys alone, or the pixels too (only then
  // is the pixel data of a deflated file inflated).
  enum Part { Header, Pixels };

  // Loads the file with the reader's settings: transfer syntax detected,
  // values longer than 4096 bytes left in the file until read, a bare data
  // set without file meta accepted. An empty file is refused. Returns
  // whether DCMTK read it.
  bool load(const char* path, Part part);

  DcmDataset& dataset() { return *file_.getDataset(); }

  // Why the last load failed, e.g. "Permission denied", "it is not a regular
  // file", "it ends before the data its header announces: cut short or
  // damaged", "its header holds more than 100000 elements and items",
  // "deflated data set damaged: invalid block type"; empty when it succeeded.
  const std::string& failure() const { return failure_; }
  // Whether the last load opened the file as a regular file.
  bool opened() const { return opened_; }
  // Whether the file has the DICM prefix after its 128-byte preamble.
  bool hasDicmPrefix() const { return dicm_; }
  // The prefix, a file meta group, or a DICOM SOP Class UID among what DCMTK
  // parsed before it stopped: a file refused although it looks like this is
  // worth a word to the user, any other file (a README, an empty file) is
  // not.
  bool looksLikeDicom() const { return looksLikeDicom_; }

private:
  bool loadInflated(const RegularFile& source, uint64_t offset, Part part);
  // Whether the header walk lets DCMTK read the data set; else says why.
  bool acceptWalk(const DataSetWalk& walk);
  // DCMTK's read of the data set from `stream`.
  OFCondition parse(DicomFileStream& stream, E_TransferSyntax xfer);

  std::string failure_;
  bool opened_ = false;
  bool dicm_ = false;
  bool looksLikeDicom_ = false;
  // DCMTK loads the values it left in a file through descriptors that its
  // elements keep, so the file (an inflated copy too) stays open while it
  // needs it.
  DcmFileFormat file_;
};
