// The bounded inflate of a deflated data set: zlib's streaming inflate, walked
// as it goes, and libdeflate's inflate at once for a pixel read.
#include "dicom_deflate.h"

#include "allocation_failures.h"
#include "image_header.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// The bytes before the pixel data are walked once this much is inflated, then
// each time four times as much is, until the walk has met the pixel data; the
// last of those walks comes when the elements before the pixel data may end
// and the longest element header (the pixel data's, which the walk must see)
// is inflated.
constexpr uint64_t kFirstWalk = uint64_t{4} << 10;
constexpr uint64_t kLongestElementHeader = 12;
constexpr uint64_t kLastHeaderWalk = kMaxInflatedHeader + kLongestElementHeader;
constexpr size_t kChunkBytes = size_t{64} << 10;
constexpr uint64_t kNoStop = UINT64_MAX;

std::atomic<InflateObserver> inflateObserver{nullptr};

std::string errorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string cannotInflate(int error) {
  return "deflated data set cannot be inflated: " + errorText(error);
}

// Writes at the file's offset, or at `at` when given (the offset stays).
bool writeAll(int fd, const unsigned char* bytes, size_t count, off_t at = -1) {
  while (count > 0) {
    const ssize_t wrote = at < 0 ? write(fd, bytes, count) : pwrite(fd, bytes, count, at);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    bytes += wrote;
    count -= size_t(wrote);
    at = at < 0 ? at : at + wrote;
  }
  return true;
}

// What the inflates on one thread reuse from one to the next (see
// InflateBlock): zlib's raw inflate (a deflated data set has no zlib header
// or checksum) with its state, window and chunks, libdeflate's decompressor,
// and kept blocks.
class ThreadInflateTools {
public:
  static ThreadInflateTools& ofThisThread() {
    thread_local ThreadInflateTools tools;
    return tools;
  }
  // Whether this thread's tools are gone (the thread is ending): a block that
  // goes then is freed.
  static bool gone() { return goneOnThisThread(); }

  ~ThreadInflateTools() {
    goneOnThisThread() = true;
    if (zlibStarted_)
      inflateEnd(&zlib_);
    if (decompressor_)
      libdeflate_free_decompressor(decompressor_);
  }
  ThreadInflateTools(const ThreadInflateTools&) = delete;
  ThreadInflateTools& operator=(const ThreadInflateTools&) = delete;

  // zlib set to inflate a new stream, or null when it cannot start.
  z_stream* freshZlib() {
    if (!zlibStarted_)
      zlibStarted_ = inflateInit2(&zlib_, -MAX_WBITS) == Z_OK;
    else if (inflateReset(&zlib_) != Z_OK)
      return nullptr;
    zlib_.next_in = nullptr;
    zlib_.avail_in = 0;
    return zlibStarted_ ? &zlib_ : nullptr;
  }
  // zlib's input and output chunks of kChunkBytes, left unset: zlib writes
  // what it reads.
  unsigned char* input() { return input_.get(); }
  unsigned char* output() { return output_.get(); }
  // Null when it cannot be made.
  libdeflate_decompressor* decompressor() {
    if (!decompressor_)
      decompressor_ = libdeflate_alloc_decompressor();
    return decompressor_;
  }

  // The smallest kept block of at least `bytes` (its size in `size`), or null.
  std::unique_ptr<unsigned char[]> takeBlock(size_t bytes, size_t& size) {
    Kept* best = nullptr;
    for (Kept& kept : kept_)
      if (kept.bytes && kept.size >= bytes && (!best || kept.size < best->size))
        best = &kept;
    if (!best)
      return nullptr;
    size = best->size;
    return std::move(best->bytes);
  }
  // Keeps the block in place of an empty or smaller one, else frees it.
  void keepBlock(std::unique_ptr<unsigned char[]> bytes, size_t size) {
    if (size > kKeptInflateBlock)
      return;
    Kept* slot = &kept_[0];
    for (Kept& kept : kept_)
      if (!kept.bytes || (slot->bytes && kept.size < slot->size))
        slot = &kept;
    if (!slot->bytes || slot->size < size)
      *slot = {std::move(bytes), size};
  }

private:
  ThreadInflateTools()
      : input_(new unsigned char[kChunkBytes]), output_(new unsigned char[kChunkBytes]) {}

  static bool& goneOnThisThread() {
    thread_local bool gone = false;
    return gone;
  }

  struct Kept {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };

  z_stream zlib_{};
  bool zlibStarted_ = false;
  const std::unique_ptr<unsigned char[]> input_, output_;
  libdeflate_decompressor* decompressor_ = nullptr;
  Kept kept_[2];
};

// A descriptor closed unless it is handed on.
class OwnedDescriptor {
public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

std::string overBound(uint64_t bound) {
  return "deflated data set inflates to more than " + std::to_string(bound) +
         " bytes, more than its image can hold";
}

std::string headerTooLarge() {
  return "deflated data set holds more than " + std::to_string(kMaxInflatedHeader >> 20) +
         " MiB before its pixel data";
}

// How far the inflate goes, from the walks of what it inflated so far.
class Extent {
public:
  explicit Extent(bool withPixels) : withPixels_(withPixels) {}

  // Takes the walk of the bytes inflated so far; a refusal, or "".
  std::string update(const DataSetWalk& walk) {
    if (walk.outcome == DataSetWalk::Refused)
      return walk.refusal;
    if (walk.pixelDataFound && pixelBound_ == kNoStop) {
      if (walk.pixelDataStart > kMaxInflatedHeader)
        return headerTooLarge();
      const ImageRefusal refusal = imageHeaderRefusal(walk.image);
      if (refusal.line)
        return refusal.reason;
      const uint64_t frame = frameBytes(walk.image);
      const uint64_t frames = walk.encapsulated ? 1 : std::max<uint32_t>(walk.image.frames, 1);
      pixelBound_ = walk.pixelValueStart + frames * frame + kInflatedMargin;
      frameEnd_ = walk.pixelValueStart + frame;
    }
    if (walk.outcome != DataSetWalk::Complete)
      return "";
    if (!walk.pixelDataFound && walk.end > kMaxInflatedHeader)
      return headerTooLarge();
    if (walk.end > pixelBound_)
      return overBound(pixelBound_); // the pixel data says so before it comes
    end_ = walk.end;
    stop_ = !walk.pixelDataFound || walk.encapsulated ? walk.end
            : withPixels_                             ? std::min(walk.end, frameEnd_)
                                                      : walk.pixelValueStart;
    return "";
  }

  // A refusal of `inflated` bytes before the walk knew where they end, or "".
  // Before the pixel data is met, the walk has seen the bytes once
  // kLastHeaderWalk are inflated.
  std::string check(uint64_t inflated) const {
    if (end_ != kNoStop)
      return "";
    if (pixelBound_ == kNoStop)
      return inflated >= kLastHeaderWalk ? headerTooLarge() : "";
    return inflated > pixelBound_ ? overBound(pixelBound_) : "";
  }

  bool pixelDataFound() const { return pixelBound_ != kNoStop; }
  // Where the inflate stops, and where the data set ends (a hole between
  // them); kNoStop while the walk does not know.
  uint64_t stop() const { return stop_; }
  uint64_t end() const { return end_; }

private:
  const bool withPixels_;
  uint64_t pixelBound_ = kNoStop; // the end of the frames and the margin
  uint64_t frameEnd_ = kNoStop;   // of frame 0
  uint64_t stop_ = kNoStop;
  uint64_t end_ = kNoStop;
};

// One inflate into a memory file of its own.
class Inflate {
public:
  Inflate(const RegularFile& source, uint64_t offset, bool withPixels)
      : source_(source), offset_(offset), readAt_(offset), withPixels_(withPixels),
        memory_(memfd_create("isoslab-inflated-dicom", MFD_CLOEXEC)),
        memoryError_(memory_.get() < 0 ? errno : 0), extent_(withPixels) {}

  InflatedDataSet run() {
    if (memory_.get() < 0)
      return refuse(cannotInflate(memoryError_));
    if (!zlib_)
      return refuse("deflated data set cannot be inflated: zlib does not start");
    bool triedAtOnce = false;
    while (!ended_ && inflated_ < extent_.stop()) {
      // The pixel read wants the data set up to its end: at once, when it fits.
      if (withPixels_ && !triedAtOnce && extent_.end() != kNoStop &&
          extent_.stop() == extent_.end()) {
        triedAtOnce = true;
        if (inflateAtOnce())
          break;
      }
      std::string refusal = streamStep();
      if (!refusal.empty())
        return refuse(std::move(refusal));
    }
    if (inflated_ == 0)
      return refuse("its deflated data set is empty");
    // Stopped where the walk said, the data set ends where it says: between
    // the stop and that end the pixel data is a hole. (A stream that ended
    // before the stop leaves the data set cut short, and DCMTK says so.)
    const uint64_t kept = std::min(inflated_, extent_.stop());
    if (ftruncate(memory_.get(), off_t(kept)) != 0 ||
        (kept == extent_.stop() && ftruncate(memory_.get(), off_t(extent_.end())) != 0))
      return refuse(cannotInflate(errno));
    result_.file = std::make_shared<const RegularFile>(RegularFile::Descriptor{memory_.release()});
    if (!result_.file->isOpen())
      return refuse(std::string("deflated data set cannot be inflated: ") + result_.file->error());
    return std::move(result_);
  }

  // What the inflate cost; after run().
  InflateCost cost(const InflatedDataSet& result) const {
    struct stat info;
    const int fd = result.file ? result.file->fd() : memory_.get();
    const uint64_t held = fd >= 0 && fstat(fd, &info) == 0 ? uint64_t(info.st_blocks) * 512 : 0;
    return {produced_, held + (result.frame.dataSet ? frameCapacity_ : 0), atOnce_};
  }

private:
  InflatedDataSet refuse(std::string reason) {
    result_.file.reset();
    result_.frame = {};
    result_.failure = std::move(reason);
    return std::move(result_);
  }

  // One step of zlib's inflate, up to the next walk and never past the stop;
  // a refusal, or "".
  std::string streamStep() {
    z_stream& z = *zlib_;
    if (z.avail_in == 0) {
      const size_t got = source_.readAt(readAt_, tools_.input(), kChunkBytes);
      if (got == 0)
        return readAt_ < source_.size() ? "deflated data set cannot be read: " + errorText(errno)
                                        : "deflated data set cut short";
      readAt_ += got;
      z.next_in = tools_.input();
      z.avail_in = uInt(got);
    }
    const uint64_t room = std::min(extent_.stop(), extent_.end() == kNoStop ? walkAt_ : kNoStop);
    z.next_out = tools_.output();
    z.avail_out = uInt(std::min<uint64_t>(kChunkBytes, room - inflated_));
    const int status = ::inflate(&z, Z_NO_FLUSH);
    const size_t produced = size_t(z.next_out - tools_.output());
    if (!writeAll(memory_.get(), tools_.output(), produced))
      return cannotInflate(errno);
    inflated_ += produced;
    produced_ += produced;
    ended_ = status == Z_STREAM_END;
    if (status == Z_MEM_ERROR) {
      noteAllocationFailure();
      return "deflated data set cannot be inflated: out of memory";
    }
    // Damage is walked up to as well: past the stop it is none of the read's.
    const bool damaged = status == Z_DATA_ERROR || status == Z_NEED_DICT;
    if (extent_.end() == kNoStop && (inflated_ >= walkAt_ || ended_ || damaged)) {
      result_.walk =
          walkDataSet(memory_.get(), 0, inflated_, !ended_, DataSetSyntax{},
                      headerObjectAllowance(std::max(kMaxInflatedHeader, source_.size())));
      std::string refusal = extent_.update(result_.walk);
      if (!refusal.empty())
        return refusal;
      walkAt_ = std::max(walkAt_, inflated_) * 4;
      if (!extent_.pixelDataFound())
        walkAt_ = std::min(walkAt_, kLastHeaderWalk);
    }
    if (damaged && inflated_ < extent_.stop())
      return std::string("deflated data set damaged: ") + (z.msg ? z.msg : "no message");
    return extent_.check(inflated_);
  }

  // libdeflate's inflate of the whole stream into memory that may hold the
  // data set and kInflatedMargin more; whether it did. Of native pixel data,
  // DCMTK reads the elements before it, which zlib has written into the
  // memory file already, and frame 0 stays in that memory (the memory file
  // holds a hole there); any other data set goes into the memory file whole.
  // When it did not (the stream inflates to more, is damaged or cannot be
  // read), zlib goes on from where it was.
  bool inflateAtOnce() {
    const uint64_t capacity = extent_.end() + kInflatedMargin;
    const uint64_t compressed = source_.size() - offset_;
    // libdeflate starts again from the first byte: worth it when what zlib
    // inflated so far (to find the pixel data) is little of the whole. Far
    // more bytes than a stream of that much takes are bytes after it, or
    // blocks that inflate to nothing: zlib reads as much as it needs.
    if (inflated_ > capacity / 8 || compressed > capacity + capacity / 8 + kChunkBytes)
      return false;
    libdeflate_decompressor* const decompressor = tools_.decompressor();
    const InflateBlock stream(compressed);
    InflateBlock dataSet(capacity);
    if (!decompressor || source_.readAt(offset_, stream.data(), compressed) != compressed)
      return false;
    size_t inflated = 0;
    const libdeflate_result status = libdeflate_deflate_decompress_ex(
        decompressor, stream.data(), compressed, dataSet.data(), capacity, nullptr, &inflated);
    produced_ += status == LIBDEFLATE_SUCCESS ? inflated : capacity;
    if (status != LIBDEFLATE_SUCCESS)
      return false;
    const DataSetWalk& walk = result_.walk;
    const uint64_t kept = std::min<uint64_t>(inflated, extent_.stop());
    if (walk.pixelDataFound && !walk.encapsulated) {
      frameCapacity_ = capacity;
      result_.frame = {std::move(dataSet), walk.pixelValueStart, kept - walk.pixelValueStart};
    } else if (kept > inflated_ && !writeAll(memory_.get(), dataSet.data() + inflated_,
                                             kept - inflated_, off_t(inflated_))) {
      return false;
    }
    inflated_ = inflated;
    ended_ = atOnce_ = true;
    return true;
  }

  const RegularFile& source_;
  const uint64_t offset_;
  uint64_t readAt_;
  const bool withPixels_;
  OwnedDescriptor memory_;
  const int memoryError_;
  ThreadInflateTools& tools_ = ThreadInflateTools::ofThisThread();
  z_stream* const zlib_ = tools_.freshZlib();
  Extent extent_;
  uint64_t inflated_ = 0; // into the memory file, from its start
  uint64_t produced_ = 0; // by both inflaters, what zlib goes over again included
  uint64_t walkAt_ = kFirstWalk;
  uint64_t frameCapacity_ = 0; // of the memory of an inflated frame
  bool ended_ = false;         // the stream ended
  bool atOnce_ = false;        // by libdeflate
  InflatedDataSet result_;
};

} // namespace

InflatedDataSet inflateDataSet(const RegularFile& source, uint64_t offset, bool withPixels) {
  Inflate inflate(source, offset, withPixels);
  InflatedDataSet result = inflate.run();
  if (const InflateObserver observer = inflateObserver.load())
    observer(inflate.cost(result));
  return result;
}

void observeInflates(InflateObserver observer) { inflateObserver.store(observer); }

InflateBlock::InflateBlock(size_t bytes) {
  bytes_ = ThreadInflateTools::ofThisThread().takeBlock(bytes, size_);
  if (!bytes_) {
    bytes_.reset(new unsigned char[bytes]); // left unset: the inflate fills it
    size_ = bytes;
  }
}

InflateBlock::~InflateBlock() {
  if (bytes_ && !ThreadInflateTools::gone())
    ThreadInflateTools::ofThisThread().keepBlock(std::move(bytes_), size_);
}

InflateBlock::InflateBlock(InflateBlock&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

InflateBlock& InflateBlock::operator=(InflateBlock&& other) noexcept {
  if (this != &other) {
    InflateBlock gone(std::move(*this));
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}
