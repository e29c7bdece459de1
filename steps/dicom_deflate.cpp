// The bounded inflate of a deflated data set.
#include "dicom_deflate.h"

#include "image_limits.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The bytes before the pixel data are walked once this much is inflated, then
// each time four times as much is, until the walk has met the pixel data.
constexpr uint64_t kFirstWalk = uint64_t{16} << 10;
constexpr size_t kChunkBytes = size_t{64} << 10;
constexpr uint64_t kNoStop = UINT64_MAX;

std::string errorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool writeAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, bytes, count);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    bytes += wrote;
    count -= size_t(wrote);
  }
  return true;
}

// zlib's raw inflate (a deflated data set has no zlib header or checksum).
class RawInflate {
public:
  RawInflate() { started_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflate() {
    if (started_)
      inflateEnd(&stream_);
  }
  RawInflate(const RawInflate&) = delete;
  RawInflate& operator=(const RawInflate&) = delete;

  bool started() const { return started_; }
  z_stream& stream() { return stream_; }

private:
  z_stream stream_{};
  bool started_ = false;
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

// How far the inflate goes, once the walk has met the pixel data.
class Extent {
public:
  explicit Extent(bool withPixels) : withPixels_(withPixels) {}

  // From the walk of the `inflated` bytes so far; a refusal, or "".
  std::string update(const DataSetWalk& walk) {
    if (walk.outcome == DataSetWalk::Refused)
      return walk.refusal;
    if (walk.pixelDataFound && bound_ == kNoStop) {
      const WalkedImage& image = walk.image;
      if (image.rows > kMaxImageSide || image.columns > kMaxImageSide)
        return "its image is " + std::to_string(image.columns) + " x " +
               std::to_string(image.rows) + " pixels; at most " + std::to_string(kMaxImageSide) +
               " on a side are read";
      const uint64_t frameBytes =
          (uint64_t{image.rows} * image.columns * std::max<uint16_t>(image.samplesPerPixel, 1) *
               image.bitsAllocated +
           7) /
          8;
      bound_ = walk.pixelValueStart + frameBytes + kInflatedMargin;
    }
    if (walk.outcome != DataSetWalk::Complete)
      return "";
    if (walk.end > bound_)
      return overBound(bound_); // the pixel data says so before it comes
    end_ = walk.end;
    stop_ =
        walk.pixelDataFound && !walk.encapsulated && !withPixels_ ? walk.pixelValueStart : walk.end;
    return "";
  }

  // A refusal of `inflated` bytes before the walk knew where they end, or "".
  std::string check(uint64_t inflated) const {
    if (end_ != kNoStop)
      return "";
    if (bound_ == kNoStop && inflated > kMaxInflatedHeader)
      return "deflated data set holds more than " + std::to_string(kMaxInflatedHeader >> 20) +
             " MiB before its pixel data";
    return inflated > bound_ ? overBound(bound_) : "";
  }

  // Where the inflate stops, and where the data set ends (a hole between
  // them); kNoStop while the walk does not know.
  uint64_t stop() const { return stop_; }
  uint64_t end() const { return end_; }

private:
  const bool withPixels_;
  uint64_t bound_ = kNoStop;
  uint64_t stop_ = kNoStop;
  uint64_t end_ = kNoStop;
};

} // namespace

InflatedDataSet inflateDataSet(const RegularFile& source, uint64_t offset, bool withPixels) {
  InflatedDataSet result;
  const auto refuse = [&result](std::string reason) {
    result.failure = std::move(reason);
    return std::move(result);
  };
  OwnedDescriptor memory(memfd_create("isoslab-inflated-dicom", MFD_CLOEXEC));
  if (memory.get() < 0)
    return refuse("deflated data set cannot be inflated: " + errorText(errno));
  RawInflate zlib;
  if (!zlib.started())
    return refuse("deflated data set cannot be inflated: zlib does not start");
  z_stream& z = zlib.stream();
  std::vector<unsigned char> input(kChunkBytes), output(kChunkBytes);
  uint64_t readAt = offset, inflated = 0, walkAt = kFirstWalk;
  Extent extent(withPixels);
  bool ended = false;
  while (!ended && inflated < extent.stop()) {
    if (z.avail_in == 0) {
      const size_t got = source.readAt(readAt, input.data(), input.size());
      if (got == 0)
        return refuse(readAt < source.size()
                          ? "deflated data set cannot be read: " + errorText(errno)
                          : "deflated data set cut short");
      readAt += got;
      z.next_in = input.data();
      z.avail_in = uInt(got);
    }
    // Up to the next walk, and never past the stop.
    const uint64_t room = std::min(extent.stop(), extent.end() == kNoStop ? walkAt : kNoStop);
    z.next_out = output.data();
    z.avail_out = uInt(std::min<uint64_t>(output.size(), room - inflated));
    const int status = ::inflate(&z, Z_NO_FLUSH);
    const size_t produced = size_t(z.next_out - output.data());
    if (!writeAll(memory.get(), output.data(), produced))
      return refuse("deflated data set cannot be inflated: " + errorText(errno));
    inflated += produced;
    ended = status == Z_STREAM_END;
    if (status == Z_MEM_ERROR)
      return refuse("deflated data set cannot be inflated: out of memory");
    if ((status == Z_DATA_ERROR || status == Z_NEED_DICT) && inflated < extent.stop())
      return refuse(std::string("deflated data set damaged: ") + (z.msg ? z.msg : "no message"));
    if (extent.end() == kNoStop && (inflated >= walkAt || ended)) {
      result.walk = walkDataSet(memory.get(), 0, inflated, !ended, DataSetSyntax{});
      walkAt = std::max(walkAt, inflated) * 4;
      std::string refusal = extent.update(result.walk);
      if (!refusal.empty())
        return refuse(std::move(refusal));
    }
    std::string refusal = extent.check(inflated);
    if (!refusal.empty())
      return refuse(std::move(refusal));
  }
  if (inflated == 0)
    return refuse("its deflated data set is empty");
  // Stopped where the walk said, the data set ends where it says: between the
  // stop and that end the pixel data is a hole. (A stream that ended before
  // the stop leaves the data set cut short, and DCMTK says so.)
  if (inflated >= extent.stop() && ftruncate(memory.get(), off_t(extent.end())) != 0)
    return refuse("deflated data set cannot be inflated: " + errorText(errno));
  result.file = std::make_shared<const RegularFile>(RegularFile::Descriptor{memory.release()});
  if (!result.file->isOpen())
    return refuse(std::string("deflated data set cannot be inflated: ") + result.file->error());
  return result;
}
