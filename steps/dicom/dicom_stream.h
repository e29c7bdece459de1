// DCMTK reads our DICOM files from a descriptor we opened and checked
// (RegularFile), never by name: DcmFileFormat::loadFile opens the name again,
// and so does every later load of a value it left on disk (the pixel data),
// so a file swapped for a named pipe in between would block the read for
// ever. Here the stream of the read and of every later value load is the one
// descriptor, read with pread (each stream keeps its own position, the
// descriptor none), and never beyond the size the file had when it was
// opened.
//
// The stream of the read also keeps DCMTK's parse within what the reader
// allows: it ends where the reader says the data set ends (after its pixel
// data), it fails once DCMTK has read more often than the elements the
// reader counted call for, or deeper into its own recursion than a few
// levels of nested sequences take (a backstop for bytes that DCMTK reads
// otherwise than the header walk did, dicom_header_walk.h), once an
// allocation has failed on its thread since it was made (DCMTK then ends its
// parse with what it built in its data set: parse_memory.h), and it refuses
// to inflate: deflated data sets are inflated by the reader, within a bound
// (dicom_deflate.h). How deep DCMTK may go is measured against the stack of
// the thread that makes the stream: 512 KiB below where it was made, or
// less on a smaller stack (`ulimit -s`), so that a header never overflows
// the stack it is read on.
#pragma once

#include "regular_file.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcistrma.h>

#include <cstdint>
#include <memory>

// Whether a parse whose stream is made on the calling thread, no deeper than
// a file's read goes below here, may go as deep as DCMTK is ever allowed:
// the thread's stack holds that and more, as a worker's (1 MiB) always
// does. A thread whose stack holds less (the main thread under a small
// `ulimit -s`) leaves the reads of files to the workers, so that no file
// reads otherwise for the thread that took it (ordered_work.h).
bool parsesGoFullDepthHere();

// A descriptor's producer; defined in dicom_stream.cpp.
class DescriptorProducer;

class DicomFileStream : public DcmInputStream {
public:
  // Why the stream failed on its own account.
  enum class Stop {
    None,
    TooManyReads, // more reads than allowed
    TooDeep,      // a read from too deep a recursion
    OutOfMemory,  // an allocation failed on the thread meanwhile
  };

  // Reads `file` from its start; at most `reads` reads are allowed.
  DicomFileStream(std::shared_ptr<const RegularFile> file, uint64_t reads);
  ~DicomFileStream() override;

  // The file offset the next read starts at.
  uint64_t position() const;
  // The bytes from position() on end at `end`, and `reads` more reads are
  // allowed.
  void limit(uint64_t end, uint64_t reads);
  Stop stopped() const { return stop_; }

  offile_off_t read(void* buffer, offile_off_t length) override;
  offile_off_t skip(offile_off_t length) override;
  // Refuses: DCMTK inflates without a bound.
  OFCondition installCompressionFilter(E_StreamCompression filterType) override;
  DcmInputStreamFactory* newFactory() const override;

private:
  DicomFileStream(std::unique_ptr<DescriptorProducer> producer,
                  std::shared_ptr<const RegularFile> file, uint64_t reads);
  // Whether DCMTK may read now; else the stream fails and says why.
  bool allowed();

  std::unique_ptr<DescriptorProducer> producer_;
  const std::shared_ptr<const RegularFile> file_;
  uint64_t reads_;
  const uintptr_t stackBase_;
  const uintptr_t stackAllowance_;    // how far below stackBase_ DCMTK may read
  const uint64_t allocationFailures_; // on the thread when the stream was made
  Stop stop_ = Stop::None;
};
