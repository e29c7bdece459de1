// The file meta walk, the bounded inflate and the load through DCMTK.
#include "dicom_deflate.h"

#include "dicom_stream.h"
#include "regular_file.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmf.h>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace {

constexpr char kDeflatedUid[] = "1.2.840.10008.1.2.1.99";
// The elements before the pixel data are parsed once this much is inflated,
// then each time four times as much is, until they are all there.
constexpr uint64_t kFirstHeaderProbe = uint64_t{64} << 10;
constexpr size_t kChunkBytes = size_t{64} << 10;

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// Explicit VRs whose length field is 4 bytes after two reserved ones.
bool longLength(const unsigned char* vr) {
  for (const char* v :
       {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
    if (vr[0] == v[0] && vr[1] == v[1])
      return true;
  return false;
}

std::string errorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A file read through a window of 4 KiB that moves to wherever it is asked
// for bytes: the meta walk reads element headers in order and skips values.
class FileWindow {
public:
  explicit FileWindow(const RegularFile& file) : file_(file) {}

  // The `count` (at most 4096) bytes at `offset`, or null past the end.
  const unsigned char* at(uint64_t offset, size_t count) {
    if (offset < start_ || offset + count > start_ + size_) {
      start_ = offset;
      size_ = file_.readAt(offset, bytes_, sizeof bytes_);
      if (count > size_)
        return nullptr;
    }
    return bytes_ + (offset - start_);
  }

private:
  const RegularFile& file_;
  uint64_t start_ = 0;
  size_t size_ = 0;
  unsigned char bytes_[4096];
};

bool isDeflatedUid(const unsigned char* value, size_t length) {
  std::string uid(reinterpret_cast<const char*>(value), length);
  while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
    uid.pop_back();
  return uid == kDeflatedUid;
}

std::string memoryFilePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

// How far the inflate of a data set may go once the elements before its
// pixel data are known: those elements, the pixel data they describe and the
// margin, at most kMaxInflated; 0 while they are not all in the first `size`
// inflated bytes of the file at `path`.
uint64_t inflateBound(const std::string& path, uint64_t size) {
  DcmDataset header;
  DcmInputFileStream stream(path.c_str());
  if (stream.status().bad())
    return 0;
  header.transferInit();
  const OFCondition status =
      header.readUntilTag(stream, EXS_LittleEndianExplicit, EGL_noChange, 4096, DCM_PixelData);
  header.transferEnd();
  // The parse stops after the element header of the pixel data (or of a later
  // tag); one that reaches the end of the bytes may have met their cut instead.
  const uint64_t headerBytes = uint64_t(stream.tell());
  if (status.bad() || headerBytes >= size)
    return 0;
  Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 1;
  Sint32 frames = 1;
  header.findAndGetUint16(DCM_Rows, rows);
  header.findAndGetUint16(DCM_Columns, columns);
  header.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  header.findAndGetUint16(DCM_SamplesPerPixel, samples);
  if (header.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
    frames = 1;
  // In floating point: the product of damaged values overflows 64 bits.
  const double pixelBytes = double(rows) * columns * frames * samples * bitsAllocated / 8;
  const double bound = double(headerBytes) + pixelBytes + double(kInflatedMargin);
  return bound < double(kMaxInflated) ? uint64_t(bound) : kMaxInflated;
}

// A value of SOP Class UID that only DICOM objects carry.
bool hasDicomSopClass(DcmDataset& dataset) {
  OFString uid;
  return dataset.findAndGetOFString(DCM_SOPClassUID, uid).good() &&
         uid.compare(0, 14, "1.2.840.10008.") == 0;
}

std::string readFailure(const OFCondition& status) {
  // What DCMTK says of a value or header longer than what is left of the file
  // (the first for values left on disk, the second for those read at once).
  if (status == EC_StreamNotifyClient || status == EC_InvalidStream)
    return "it ends before the data its header announces: cut short or damaged";
  return std::string("DCMTK cannot parse it: ") + status.text();
}

} // namespace

DicomFileMeta readFileMeta(const RegularFile& source) {
  DicomFileMeta meta;
  FileWindow file(source);
  const unsigned char* dicm = file.at(128, 4);
  if (!dicm || std::memcmp(dicm, "DICM", 4) != 0)
    return meta;
  meta.dicm = true;
  // The group is explicit VR little endian, group 0002 only. The walk goes on
  // while the tags say 0002, as DCMTK's does, so that no transfer syntax it
  // would take is missed; the first one counts, as in DCMTK.
  uint64_t at = 132, groupEnd = 0;
  bool syntaxSeen = false;
  for (;;) {
    // An element header is 8 bytes, 12 with a long length; the last element
    // of a file may have a short one.
    const unsigned char* head = file.at(at, 8);
    if (!head || le16(head) != 0x0002)
      break;
    const uint16_t element = le16(head + 2);
    uint64_t length = le16(head + 6), value = at + 8;
    if (longLength(head + 4)) {
      head = file.at(at, 12);
      if (!head)
        break;
      length = le32(head + 8);
      value += 4;
    }
    if (element == 0x0000 && at == 132 && length == 4) {
      const unsigned char* groupLength = file.at(value, 4);
      if (!groupLength)
        break;
      groupEnd = value + 4 + le32(groupLength);
    } else if (element == 0x0010 && !syntaxSeen) {
      syntaxSeen = true;
      const unsigned char* uid = length < 128 ? file.at(value, size_t(length)) : nullptr;
      meta.deflated = uid && isDeflatedUid(uid, size_t(length));
    }
    at = value + length;
  }
  // The group length says where the data set starts: the compressed bytes
  // after the group may begin with what reads as another 0002 tag. A group
  // length that points past the elements is damaged; the walk's end counts.
  meta.dataSetOffset = groupEnd > 132 && groupEnd <= at ? groupEnd : at;
  return meta;
}

void LoadedDicom::Descriptor::reset(int newFd) {
  if (fd >= 0)
    close(fd);
  fd = newFd;
}

bool LoadedDicom::load(const char* path, bool prefixRequired) {
  failure_.clear();
  opened_ = dicm_ = looksLikeDicom_ = false;
  const auto source = std::make_shared<const RegularFile>(path);
  if (!source->isOpen()) {
    failure_ = source->error();
    return false;
  }
  opened_ = true;
  if (source->size() == 0) {
    failure_ = "it is empty";
    return false;
  }
  const DicomFileMeta meta = readFileMeta(*source);
  dicm_ = looksLikeDicom_ = meta.dicm;
  if (prefixRequired && !meta.dicm) {
    failure_ = "it lacks the DICM prefix";
    return false;
  }
  if (!meta.deflated) {
    const OFCondition status = readDicom(file_, source, 4096);
    if (status.bad()) {
      looksLikeDicom_ = meta.dicm || hasDicomSopClass(*file_.getDataset());
      failure_ = readFailure(status);
    }
    return status.good();
  }
  failure_ = inflate(source->fd(), meta.dataSetOffset);
  if (!failure_.empty())
    return false;
  const OFCondition status =
      file_.loadFile(memoryFilePath(inflated_.fd).c_str(), EXS_LittleEndianExplicit, EGL_noChange,
                     4096, ERM_dataset);
  if (status.bad())
    failure_ = std::string("inflated data set does not read as DICOM: ") + status.text();
  return status.good();
}

// Inflates the data set that starts at `offset` of `source` into a new memory
// file; returns why it refused, or "".
std::string LoadedDicom::inflate(int source, uint64_t offset) {
  inflated_.reset(memfd_create("isoslab-inflated-dicom", MFD_CLOEXEC));
  if (inflated_.fd < 0)
    return "deflated data set cannot be inflated: " + errorText(errno);
  const std::string path = memoryFilePath(inflated_.fd);
  RawInflate zlib;
  if (!zlib.started())
    return "deflated data set cannot be inflated: zlib does not start";
  z_stream& z = zlib.stream();
  std::vector<unsigned char> input(kChunkBytes), output(kChunkBytes);
  uint64_t readAt = offset, inflated = 0, probeAt = kFirstHeaderProbe, bound = 0;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    if (z.avail_in == 0) {
      const ssize_t got = pread(source, input.data(), input.size(), off_t(readAt));
      if (got < 0)
        return "deflated data set cannot be read: " + errorText(errno);
      if (got == 0)
        return "deflated data set cut short";
      readAt += uint64_t(got);
      z.next_in = input.data();
      z.avail_in = uInt(got);
    }
    z.next_out = output.data();
    z.avail_out = uInt(output.size());
    status = ::inflate(&z, Z_NO_FLUSH);
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT)
      return std::string("deflated data set damaged: ") + (z.msg ? z.msg : "no message");
    if (status == Z_MEM_ERROR)
      return "deflated data set cannot be inflated: out of memory";
    const size_t produced = output.size() - z.avail_out;
    if (!writeAll(inflated_.fd, output.data(), produced))
      return "deflated data set cannot be inflated: " + errorText(errno);
    inflated += produced;
    if (bound == 0 && inflated >= probeAt && status != Z_STREAM_END) {
      bound = inflateBound(path, inflated);
      probeAt *= 4;
    }
    if (bound == 0 && inflated > kMaxInflatedHeader)
      return "deflated data set holds more than " + std::to_string(kMaxInflatedHeader >> 20) +
             " MiB before its pixel data";
    if (bound != 0 && inflated > bound)
      return "deflated data set inflates to more than " + std::to_string(bound) +
             " bytes, more than its image can hold";
  }
  return "";
}
