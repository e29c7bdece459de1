// DicomReader1: the source step of the volume pipeline.
//
// It takes one read request (an EVENT_HEAD record naming a directory in
// "filename"), scans the directory tree for DICOM files, groups them into
// series, sorts each series by InstanceNumber and streams the chosen series
// to `next`: per series a header record, then one record per image with its
// pixels, and after all series one end record. The scan tree travels in every
// header as "root"; a later request that brings it back skips the scan.
//
// Failures leave event() as thrown texts; then no end record is sent: a scan
// that found files but accepted none throws "[seriesArray] not found" when
// strict mode refused some of them, else "No DICOM files Error". A file
// that is not a usable image is skipped during the scan, and one that looks
// like DICOM but cannot be read (cut short, damaged, deflated, unreadable) gets
// a line on standard error that names it and the reason. A streamed series
// keeps the images of the size that most of its images have (ties: the size
// of its earliest image); every other one is skipped with such a line, its
// size and the series' in it, before any pixels are read, and the header's
// image count and slice step are those of the images kept. An image of a
// streamed series that cannot be decoded ends the read with a text naming
// the file. Modality values of a series that had to be clamped into the
// sample range are reported once per series on standard error.
//
// The headers of the scan and the pixels of a series are read on the worker
// threads (workers::count() of them, see worker_pool.h), and on the thread
// that calls event() while it waits for them only where its stack lets a
// parse go as deep as on a worker (ordered_work.h); their results are taken
// in file order and image order, so the records, the console output and the
// first failure are those of a read on one thread. A header read or a pixel
// read that fails for want of memory is read once more where the reads run,
// when no other read runs and what the reader can give back is given back;
// only a second failure skips the file (a header) or ends the read (pixels).
#pragma once

#include "dcmtk_log.h"
#include "step_chain.h"

#include <iosfwd>
#include <string>

class DicomReader1 : public cChain {
public:
  ~DicomReader1() override;
  void event(pnt& record) override;
  const char* name() const override;

  // The read of one request; records go to next when it is set.
  void read(std::string directory, pnt& request);

  // Scan passes, in this order on one scan tree (a tNameSpace).
  void scanRoot(const std::string& directory, pnt& scanTree); // fills "pathArray"
  void groupSeries(pnt& scanTree);                            // fills "seriesArray"
  void sortSeries(pnt& scanTree); // and drops, in strict mode, series of one image

  // Keeps (true) or rejects (false, record cleared) one file and writes its
  // header keys into the image record; a file that looks like DICOM but
  // cannot be read, or whose read fails (memory runs out), is named on
  // standard error, with the reason.
  bool readHeader(const char* path, pnt& record);
  // Decodes the pixels of an accepted image into "data", "vmin", "vmax"
  // (and the descriptive attribute strings when withTags); 1 on success,
  // 0 with the record cleared on failure.
  int readImage(pnt& record, bool withTags);

  // The same two reads with their console output handed back instead of
  // printed, so that they can run on any thread: scanHeader returns its
  // verdict, its log lines, its lines for standard error (a file that looks
  // like DICOM but cannot be read, by name and reason), the progress text it
  // would show and DCMTK's log lines; decodeImage returns its failure line
  // and DCMTK's.
  struct HeaderScan {
    bool accepted = false;
    bool refusedByStrictMode = false; // a file that only -r 1's filter refused
    bool outOfMemory = false;         // a file skipped for want of memory
    std::string log;                  // for standard output
    std::string errors;               // for standard error
    std::string progress;
    DcmtkLog dcmtkLog;
  };
  // Virtual so that a test can make a read fail as memory running out does.
  virtual HeaderScan scanHeader(const char* path, pnt& record) const;
  struct PixelRead {
    const char* failure = nullptr; // a line for standard output; null when stored
    std::string reason;            // with a failure: why, in the decoder's words
    bool outOfMemory = false;      // the failure: memory ran out (std::bad_alloc, or
                                   // DCMTK's or zlib's out of memory)
    bool clamped = false;          // some modality value lay outside -32768..32767
    DcmtkLog dcmtkLog;             // what DCMTK logged meanwhile (printDcmtkLog)
  };
  // decodeImage decodes into `samples` when it is a block of the image's size
  // (one of an earlier image that nothing holds any more), else into a new one.
  // Virtual so that a test can make a read fail as memory running out does.
  virtual PixelRead decodeImage(pnt& record, bool withTags, cArray samples = cArray()) const;

  std::string path;      // directory of the current request
  bool log = false;      // diagnostic prints and dumps
  bool reject = false;   // strict mode: only square axial images with a position
  bool mergeacc = false; // grouping ignores AcquisitionNumber
  // Files of the last scan that only strict mode refused (-r 0 reads them).
  size_t refusedByStrictMode = 0;

private:
  bool scanFile(const char* path, pnt& record, std::ostream& out, std::ostream& err,
                std::string& progress, bool& refusedByStrictMode) const;
  PixelRead decodePixels(pnt& record, bool withTags, cArray& samples,
                         const DcmtkLog& dcmtkLog) const;
};

// Splits a backslash-separated list of numbers (only its first 255
// characters) into dest, storing at most destSize values; returns how many
// values the list holds.
int parseFloats(const char* value, float* dest, int destSize);

extern "C" {
cChain* create_dicom1();
const char* getTypeIndicom1();
const char* getTypeOutdicom1();
}
