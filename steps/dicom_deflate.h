// Loading one DICOM file for the reader (LoadedDicom), over DCMTK.
//
// The file is opened without blocking and read only once the descriptor
// proved a regular file, and DCMTK reads it through that descriptor
// (dicom_stream.h), never by name: the name may be given to a named pipe at
// any time.
//
// DCMTK would inflate a file in the Deflated Explicit VR Little Endian
// transfer syntax itself, but it cannot check an element's length against
// what is left of a compressed stream (one damaged length makes it allocate
// up to 4 GiB), nor stop a small file that inflates without end. Such a file
// is inflated here with zlib instead, into an anonymous memory file, and
// DCMTK reads that as a plain explicit VR little endian data set, with the
// checks it makes on any file (an element longer than what follows it is
// refused; values over 4096 bytes, the pixel data, are read only when asked).
//
// The inflate is bounded in two stages. Until the elements before the pixel
// data have come, it stops at kMaxInflatedHeader bytes; once they parse, the
// whole data set may hold those elements, the pixel data that they describe
// (Rows x Columns x Number of Frames x Samples per Pixel x Bits Allocated)
// and kInflatedMargin more, never over kMaxInflated bytes. A file past its
// bound is refused without inflating the rest.
//
// Whether a file is deflated comes from the Transfer Syntax UID (0002,0010)
// of its file meta group, found by walking the whole group element by element
// (no value but that UID's is read), however long the group is.
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <string>

class RegularFile;

constexpr uint64_t kMaxInflatedHeader = uint64_t{16} << 20;
constexpr uint64_t kInflatedMargin = uint64_t{16} << 20;
constexpr uint64_t kMaxInflated = uint64_t{1} << 30;

// What the file meta group says about the rest of a file.
struct DicomFileMeta {
  bool dicm = false;          // the 128-byte preamble and "DICM" are there
  bool deflated = false;      // its transfer syntax is Deflated Explicit VR Little Endian
  uint64_t dataSetOffset = 0; // where the data set begins, after the meta group
};

// Reads the meta group of `file`.
DicomFileMeta readFileMeta(const RegularFile& file);

class LoadedDicom {
public:
  LoadedDicom() = default;
  LoadedDicom(const LoadedDicom&) = delete;
  LoadedDicom& operator=(const LoadedDicom&) = delete;

  // Loads the file with the reader's settings: transfer syntax detected,
  // values longer than 4096 bytes left in the file until read, a bare data
  // set without file meta accepted; a deflated file inflated as above. An
  // empty file is refused, and so, with `prefixRequired`, is one without the
  // DICM prefix. Returns whether DCMTK read it.
  bool load(const char* path, bool prefixRequired = false);

  DcmDataset& dataset() { return *file_.getDataset(); }

  // Why the last load failed, e.g. "Permission denied", "it is not a regular
  // file", "it ends before the data its header announces: cut short or
  // damaged", "deflated data set damaged: invalid block type"; empty when it
  // succeeded.
  const std::string& failure() const { return failure_; }
  // Whether the last load opened the file as a regular file.
  bool opened() const { return opened_; }
  // Whether the file has the DICM prefix after its 128-byte preamble.
  bool hasDicmPrefix() const { return dicm_; }
  // The prefix, or a DICOM SOP Class UID among what DCMTK parsed before it
  // stopped: a file refused although it looks like this is worth a word to
  // the user, any other file (a README, an empty file) is not.
  bool looksLikeDicom() const { return looksLikeDicom_; }

private:
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(-1); }
    // Closes the descriptor held, if any, and holds `newFd`.
    void reset(int newFd);
  };

  std::string inflate(int source, uint64_t offset);

  // The memory file of an inflated data set. DCMTK reads values from it until
  // file_ is gone, so it is declared first and closed last.
  Descriptor inflated_;
  std::string failure_;
  bool opened_ = false;
  bool dicm_ = false;
  bool looksLikeDicom_ = false;
  DcmFileFormat file_;
};
