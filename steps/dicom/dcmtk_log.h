// DCMTK's own log (oflog), taken per work item: while a DcmtkLogCapture lives
// on a thread, the lines that DCMTK logs on that thread are kept in it, not
// printed, so that a read on several threads can print each item's lines
// when it hands the item back, in the order of a read on one thread, and so
// that the reader can see what a decoder only warned about. Lines logged
// outside a capture go to the console at once, as DCMTK prints them.
#pragma once

#include <string>
#include <vector>

// Which of DCMTK's lines the console shows: warnings and worse when
// `verbose`, else fatal errors only. Captures keep warnings and worse either
// way.
void setDcmtkLogging(bool verbose);

struct DcmtkLogLine {
  int level;           // oflog's level (OFLogger::WARN_LOG_LEVEL, ...)
  std::string logger;  // "dcmtk.dcmjpeg", ...
  std::string message; // the message alone
  std::string text;    // the line as DCMTK prints it ("W: message\n")
};
using DcmtkLog = std::vector<DcmtkLogLine>;

// Keeps DCMTK's lines of this thread in `log` while it lives. Captures nest:
// the inner one takes the lines until it ends.
class DcmtkLogCapture {
public:
  explicit DcmtkLogCapture(DcmtkLog& log);
  ~DcmtkLogCapture();
  DcmtkLogCapture(const DcmtkLogCapture&) = delete;
  DcmtkLogCapture& operator=(const DcmtkLogCapture&) = delete;

private:
  DcmtkLog* const outer_;
};

// Writes the captured lines that the console shows to standard error.
void printDcmtkLog(const DcmtkLog& log);

// The first warning of a JPEG decoder that the data it decoded was damaged or
// cut short ("Corrupt JPEG data: ...", "Premature end of JPEG file"), or
// null. Other warnings (such as "Invalid SOS parameters for sequential JPEG"
// of many lossy encoders) leave the pixels as the file means them.
const DcmtkLogLine* jpegDataDamage(const DcmtkLog& log);
