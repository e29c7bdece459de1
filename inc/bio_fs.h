// BIOfs: a BIO over one file, opened either for reading or for writing
// (binary).
//
// read() fills exactly n bytes or throws "read error" (a file that did not
// open fails on the first read; only regular files are opened for reading,
// through RegularFile, so a pipe, a device or a directory fails there too,
// without blocking). A stream may also read a file its caller has opened:
// it reads only through that descriptor, from its start, up to the size the
// file had when it was opened.
//
// Write truncates the file and writes into it. Replace writes a new file
// beside it instead (see temporary_output.h), which close() puts in place
// once complete: until then the file is untouched, and a stream that is
// destroyed without close(), whose close() fails or whose construction
// throws (no memory for its buffer) removes its new file.
// write() throws "write error" when the file did not open or a write has
// failed. Output is buffered, so a writer must call close(), which flushes and
// throws "write error" if any byte was lost; the destructor closes too (a
// Write stream keeps what was written) but cannot report. error() tells the
// system's reason for a failure.
//
// A stream opened with ReadOnWorkers reads like one opened with Read, except
// that it takes the large blocks of the byte format (an array's elements)
// with readLater(): their bytes are read by the worker threads while the
// caller goes on, straight into fresh memory, so that the faults of its new
// pages and the copies run on every core. The caller keeps each such block
// allocated and leaves its bytes alone until awaitReads() has returned or
// thrown (see BIO).
#pragma once

#include "bio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JobGroup;
class RegularFile;
class TemporaryOutput;

class BIOfs : public BIO {
public:
  enum Mode { Read, Write, ReadOnWorkers, Replace };

  BIOfs(const std::string& path, Mode mode);
  // Reads an open file (mode Read or ReadOnWorkers); one that is not open
  // reads like a missing file.
  BIOfs(std::shared_ptr<const RegularFile> file, Mode mode);
  ~BIOfs() override;
  BIOfs(const BIOfs&) = delete;
  BIOfs& operator=(const BIOfs&) = delete;

  void write(const char* data, int n) override;
  void read(char* data, int n) override;
  // Read mode: the file's size minus the bytes consumed; -1 when the file did
  // not open, and in write mode.
  int64_t bytesLeft() const override;
  bool readsLater(uint64_t n) const override;
  void readLater(char* data, uint64_t n) override;

  // Returns once the bytes of every block taken by readLater are in place.
  // Throws "read error" when one could not be read whole (the file shrank
  // meanwhile), and the error of a job that could not be queued, only after
  // every block has ended: a block that was never queued is left unread.
  void awaitReads() override;

  // Ends the transfer. In write mode, throws "write error" when the file did
  // not open, a write failed or the final flush or close fails; a Replace
  // stream then renames its new file over the file it replaces, and throws
  // when that fails too. Later reads and writes throw; a second close() does
  // nothing. In read mode the blocks taken by readLater and not started yet
  // are left unread, and those being read end first.
  void close();

  // Writing: errno of the first failure (the open, a write, the flush, the
  // close or the rename), or 0 when there was none or when it was
  // none of the system's (a negative count, a write after close()).
  int error() const { return error_; }
  // Writing: the path that error() is about. That is the file written, but
  // the folder of a Replace stream's file when the folder refused the new
  // file for want of a right (EACCES, EPERM): the file itself may well be
  // writable, and naming it would mislead.
  const std::string& errorPath() const { return errorPath_; }

private:
  // Copies up to n bytes of the file from the current position into data:
  // what the buffer holds, then small requests through the buffer and large
  // ones straight from the file. Returns fewer at the end of the file.
  uint64_t take(char* data, uint64_t n);
  uint64_t fromBuffer(char* data, uint64_t n);
  // Reading: keeps the file when it is open.
  void startReading(std::shared_ptr<const RegularFile> file);
  // Queues the parts taken by readLater since the last job as one job. When
  // that fails they are dropped unread: no job holds them.
  void startBatch();

  // Writing (bio_fs_write.cpp).
  void openForWriting(const std::string& path);
  // Writes n bytes to the file; false, with error_ set, when it fails.
  bool writeOut(const char* data, uint64_t n);
  // close() of a writer: flushes, closes the file and, for Replace, puts it
  // in place; throws "write error" when any of it fails.
  void finishWriting();
  // The destructor's end of a stream not closed: Write keeps what was
  // written, Replace removes its new file.
  void abandonWriting();

  int fd = -1; // writing: the open file (of `temporary` for Replace), or -1
  std::shared_ptr<const RegularFile> source; // reading: the open file, or null
  std::unique_ptr<char[]> buffer;
  uint64_t bufferAt = 0, bufferEnd = 0; // reading: unread bytes of buffer; writing: bufferEnd held
  int64_t fileOffset = 0;               // of the first byte after those in buffer
  bool writeMode;
  bool onWorkers;
  bool replacing;
  std::unique_ptr<TemporaryOutput> temporary; // Replace: the new file, until it is put in place
  int error_ = 0;
  std::string errorPath_; // writing: see errorPath()
  bool closed = false;
  int64_t size = -1; // read mode: file size when known
  int64_t consumed = 0;

  struct Piece {
    char* data;
    uint64_t n;
    int64_t offset;
  };
  std::vector<Piece> batch; // parts taken by readLater, not queued yet
  uint64_t batchBytes = 0;
  std::unique_ptr<JobGroup> reads; // the jobs that read them; ended before fd closes
};
