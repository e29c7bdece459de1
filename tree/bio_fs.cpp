// File byte stream: opening, closing and reading (writing is in
// bio_fs_write.cpp). Reading goes through a small buffer of its own with
// pread(2) at explicit offsets (RegularFile::readAt), so that the worker
// threads can read the blocks handed to readLater() from the same descriptor
// at the same time.
#include "bio_fs.h"

#include "regular_file.h"
#include "temporary_output.h"
#include "worker_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

const char* const kReadError = "read error";

constexpr uint64_t kBufferSize = 8192;     // small reads: fields, names, short texts
constexpr uint64_t kLaterBlock = 64 << 10; // the smallest block read on the workers
constexpr uint64_t kLaterPart = 1 << 20;   // a larger one is read in parts of this size
// A job reads the parts of several blocks, about this many bytes: one job per
// block would spend more on queuing and waking than on the copy.
constexpr uint64_t kLaterBatch = 2 << 20;

// Maps in the whole pages of [data, data + n) for writing, in one call
// rather than one fault per page while the bytes are copied in. Nothing
// happens where the system cannot (the copy then faults them in).
void prepareForWriting(char* data, uint64_t n) {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + n) & ~(page - 1);
  if (end > first)
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

} // namespace

BIOfs::BIOfs(const std::string& path, Mode mode)
    : writeMode(mode == Write || mode == Replace), onWorkers(mode == ReadOnWorkers),
      replacing(mode == Replace) {
  if (writeMode)
    openForWriting(path);
  else
    startReading(std::make_shared<const RegularFile>(path.c_str()));
}

BIOfs::BIOfs(std::shared_ptr<const RegularFile> file, Mode mode)
    : writeMode(false), onWorkers(mode == ReadOnWorkers), replacing(false) {
  startReading(std::move(file));
}

void BIOfs::startReading(std::shared_ptr<const RegularFile> file) {
  // Anything but a regular file (see regular_file.h) reads like a missing one.
  if (!file || !file->isOpen())
    return;
  source = std::move(file);
  size = int64_t(source->size());
  buffer = std::make_unique<char[]>(kBufferSize);
  reads = std::make_unique<JobGroup>();
  if (onWorkers && uint64_t(size) >= kLaterBatch)
    workers::expectJobs(); // the first job comes after a few records
}

BIOfs::~BIOfs() {
  // Errors cannot be reported from here; writers call close() first.
  if (writeMode) {
    if (!closed)
      abandonWriting();
    return;
  }
  reads.reset(); // the blocks not started are dropped, the running ones end
}

uint64_t BIOfs::fromBuffer(char* data, uint64_t n) {
  const uint64_t part = std::min(n, bufferEnd - bufferAt);
  if (part == 0)
    return 0;
  std::memcpy(data, buffer.get() + bufferAt, part);
  bufferAt += part;
  return part;
}

uint64_t BIOfs::take(char* data, uint64_t n) {
  uint64_t done = fromBuffer(data, n);
  if (done == n || !source)
    return done;
  if (n - done >= kBufferSize) {
    const uint64_t got = source->readAt(uint64_t(fileOffset), data + done, n - done);
    fileOffset += int64_t(got);
    return done + got;
  }
  bufferAt = 0;
  bufferEnd = source->readAt(uint64_t(fileOffset), buffer.get(), kBufferSize);
  fileOffset += int64_t(bufferEnd);
  return done + fromBuffer(data + done, n - done);
}

void BIOfs::read(char* data, int n) {
  if (writeMode || closed || n < 0)
    throw kReadError;
  if (n == 0)
    return;
  const uint64_t got = take(data, uint64_t(n));
  consumed += int64_t(got);
  if (got != uint64_t(n))
    throw kReadError;
}

bool BIOfs::readsLater(uint64_t n) const {
  return onWorkers && !closed && source && n >= kLaterBlock && workers::count() > 1;
}

void BIOfs::readLater(char* data, uint64_t n) {
  if (!readsLater(n) || n > uint64_t(bytesLeft())) {
    BIO::readLater(data, n); // at once, with read()'s failures
    return;
  }
  const uint64_t buffered = fromBuffer(data, n);
  const int64_t start = fileOffset; // of data[buffered]
  consumed += int64_t(n);
  fileOffset += int64_t(n - buffered);
  for (uint64_t at = buffered; at < n; at += kLaterPart) {
    const uint64_t part = std::min(n - at, kLaterPart);
    batch.push_back({data + at, part, start + int64_t(at - buffered)});
    batchBytes += part;
    if (batchBytes >= kLaterBatch)
      startBatch();
  }
}

void BIOfs::startBatch() {
  if (batch.empty())
    return;
  std::vector<Piece> pieces;
  pieces.swap(batch);
  batchBytes = 0;
  reads->run([file = source, pieces = std::move(pieces)] {
    for (const Piece& piece : pieces) {
      prepareForWriting(piece.data, piece.n);
      if (file->readAt(uint64_t(piece.offset), piece.data, piece.n) != piece.n)
        throw kReadError;
    }
  });
}

void BIOfs::awaitReads() {
  if (!reads)
    return;
  // The jobs already queued are waited for even when the last one cannot be
  // queued (no memory): a caller may free their blocks once this returns.
  std::exception_ptr notQueued;
  try {
    startBatch();
  } catch (...) {
    notQueued = std::current_exception();
  }
  reads->wait();
  if (notQueued)
    std::rethrow_exception(notQueued);
}

int64_t BIOfs::bytesLeft() const {
  if (writeMode || closed || size < 0)
    return -1;
  return consumed < size ? size - consumed : 0;
}

void BIOfs::close() {
  if (closed)
    return;
  closed = true;
  if (writeMode) {
    finishWriting();
    return;
  }
  reads.reset();
  source.reset();
}
