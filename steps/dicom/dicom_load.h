// Loading one DICOM file for the reader (LoadedDicom), over DCMTK, at a cost
// bounded whatever the file holds.
//
// The file is opened only once it is known to be a regular file, and DCMTK
// reads it through that descriptor (dicom_stream.h), never by name: the name
// may be given to a named pipe at any time.
//
// Before DCMTK reads anything, the header walk (dicom_header_walk.h) goes
// over the file meta group as DCMTK's read of it will, in the syntax DCMTK
// guesses for it: a meta group past a bound, or with a sequence in it (no
// meta element is one; DCMTK would read it by recursion), is refused, and
// DCMTK reads the group only as far as the walk went. So DCMTK decides, as it
// would for the whole file, where the data set starts and in which transfer
// syntax. A DICOMDIR (by the Media Storage SOP Class of its meta group) is
// refused then, without a word: it holds no image. Before DCMTK reads the
// data set, the walk goes over it: a data set past one of its bounds is
// refused, and DCMTK reads only up to the end of the pixel data, within a
// budget of reads taken from what the walk counted. The meta group and the
// data set share one allowance of elements, items and fragments, by the
// file's size. A deflated data set is never inflated by DCMTK: it is inflated
// here within a bound (dicom_deflate.h) and DCMTK reads the inflated copy as
// explicit VR little endian.
//
// Memory that runs out while a file is loaded fails the load as such
// (outOfMemory), and what DCMTK built of the file is given back: while a
// LoadedDicom lives no allocation throws out of DCMTK, which would lose what
// it built, and a header whose objects cannot fit in the memory left is not
// parsed (parse_memory.h).
#pragma once

#include "dicom_deflate.h"
#include "parse_memory.h"
#include "regular_file.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <memory>
#include <string>

class DicomFileStream;

// What the file meta group says about the rest of a file, as DCMTK reads it.
struct DicomFileMeta {
  bool dicm = false;      // the 128-byte preamble and "DICM" are there
  bool found = false;     // there is a file meta group
  bool deflated = false;  // its transfer syntax is Deflated Explicit VR Little Endian
  bool directory = false; // its Media Storage SOP Class is the DICOMDIR's
  E_TransferSyntax syntax = EXS_Unknown; // the one it names
  uint64_t dataSetOffset = 0;
  uint64_t objects = 0;     // the elements its walk counted
  std::string failure;      // why it was refused or DCMTK could not read it; "" when it could
  bool outOfMemory = false; // the failure: memory ran out
};

// Reads the file meta group of `file` into `meta`: walks it, then lets DCMTK
// read it from `stream` (a stream over `file` at its start), which is then at
// the data set, with its end at the end of the file and a few reads allowed.
DicomFileMeta readFileMeta(const std::shared_ptr<const RegularFile>& file, DicomFileStream& stream,
                           DcmMetaInfo& meta);
// The same, into a meta group and a stream of its own.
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
  // damaged", "its header holds more than 131072 elements, items and
  // fragments", "deflated data set damaged: invalid block type"; empty when
  // it succeeded.
  const std::string& failure() const { return failure_; }
  // Whether the last load failed for want of memory: an allocation failed
  // meanwhile, or DCMTK's objects for its header could not fit in the memory
  // left. failure() then says "not enough memory to read it".
  bool outOfMemory() const { return outOfMemory_; }
  // Whether the last load opened the file as a regular file.
  bool opened() const { return opened_; }
  // Whether the file has the DICM prefix after its 128-byte preamble.
  bool hasDicmPrefix() const { return dicm_; }
  // Frame 0 of a deflated data set's pixel data when the pixel load inflated
  // it outside the memory file that DCMTK reads, which holds a hole there;
  // empty when DCMTK reads the frame.
  const InflatedFrame& inflatedFrame() const { return frame_; }
  // The prefix, a file meta group, or a DICOM SOP Class UID among what DCMTK
  // parsed before it stopped: a file refused although it looks like this is
  // worth a word to the user, any other file (a README, an empty file) is
  // not.
  bool looksLikeDicom() const { return looksLikeDicom_; }

private:
  bool loadFile(const char* path, Part part);
  bool loadInflated(const RegularFile& source, uint64_t offset, Part part);
  // DCMTK's read from `stream` of the data set, of which the walk counted
  // `objects` elements, items and fragments.
  OFCondition parse(DicomFileStream& stream, E_TransferSyntax xfer, uint64_t objects);

  std::string failure_;
  bool outOfMemory_ = false;
  bool opened_ = false;
  bool dicm_ = false;
  bool looksLikeDicom_ = false;
  InflatedFrame frame_;
  // While DCMTK builds, parses and reads the file, and until what it built
  // is gone, no allocation on this thread throws out of it (so made first).
  const ParseMemory memory_;
  // DCMTK loads the values it left in a file through descriptors that its
  // elements keep, so the file (an inflated copy too) stays open while it
  // needs it.
  DcmFileFormat file_;
};
