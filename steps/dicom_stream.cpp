// DCMTK input streams over an opened regular file.
#include "dicom_stream.h"

#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcistrma.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes read at once for DCMTK's small reads (tags, lengths, short values):
// a file's header in one or two reads. Reads of this size or more (the pixel
// data) go straight into DCMTK's buffer.
constexpr size_t kChunk = 16384;

class DescriptorProducer : public DcmProducer {
public:
  DescriptorProducer(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : file_(std::move(file)), end_(offile_off_t(file_->size())), position_(start) {}

  OFBool good() const override { return status_.good(); }
  OFCondition status() const override { return status_; }
  OFBool eos() override { return position_ >= end_; }
  offile_off_t avail() override { return good() ? end_ - position_ : 0; }

  offile_off_t read(void* buffer, offile_off_t length) override {
    char* out = static_cast<char*>(buffer);
    offile_off_t done = 0;
    length = std::min(length, avail());
    while (done < length) {
      const offile_off_t inChunk = position_ - chunkStart_;
      if (inChunk >= 0 && inChunk < chunkLength_) {
        const offile_off_t n = std::min(length - done, chunkLength_ - inChunk);
        std::memcpy(out + done, chunk_ + inChunk, size_t(n));
        done += n;
        position_ += n;
        continue;
      }
      const offile_off_t wanted = length - done;
      if (wanted >= offile_off_t(kChunk)) {
        const offile_off_t n =
            offile_off_t(file_->readAt(uint64_t(position_), out + done, size_t(wanted)));
        done += n;
        position_ += n;
        if (n < wanted)
          fail();
        break;
      }
      chunkStart_ = position_;
      chunkLength_ = offile_off_t(file_->readAt(uint64_t(position_), chunk_, kChunk));
      if (chunkLength_ < std::min(offile_off_t(kChunk), end_ - position_)) {
        fail();
        break;
      }
    }
    return done;
  }

  offile_off_t skip(offile_off_t length) override {
    const offile_off_t n = std::max<offile_off_t>(0, std::min(length, avail()));
    position_ += n;
    return n;
  }

  void putback(offile_off_t count) override {
    if (count > position_)
      status_ = EC_PutbackFailed;
    else
      position_ -= count;
  }

private:
  // The file ended before the size it had when opened (it was cut since),
  // or the read failed: nothing more is read.
  void fail() {
    status_ = EC_InvalidStream;
    chunkLength_ = 0;
  }

  const std::shared_ptr<const RegularFile> file_;
  const offile_off_t end_;
  offile_off_t position_;
  OFCondition status_ = EC_Normal;
  char chunk_[kChunk];
  offile_off_t chunkStart_ = 0;
  offile_off_t chunkLength_ = 0;
};

class DescriptorStream : public DcmInputStream {
public:
  // As DcmInputFileStream does, the base gets the producer before it is
  // built: it only keeps the pointer.
  DescriptorStream(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : DcmInputStream(&producer_), producer_(file, start), start_(start), file_(std::move(file)) {}

  DcmInputStreamFactory* newFactory() const override;

private:
  DescriptorProducer producer_;
  const offile_off_t start_;
  const std::shared_ptr<const RegularFile> file_;
};

// What an element keeps to load its value later: a new stream over the same
// descriptor, from where the value starts.
class DescriptorStreamFactory : public DcmInputStreamFactory {
public:
  DescriptorStreamFactory(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : file_(std::move(file)), start_(start) {}
  DcmInputStream* create() const override { return new DescriptorStream(file_, start_); }
  DcmInputStreamFactory* clone() const override {
    return new DescriptorStreamFactory(file_, start_);
  }
  // The kind DCMTK's own factory of a file stream reports.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
  const std::shared_ptr<const RegularFile> file_;
  const offile_off_t start_;
};

DcmInputStreamFactory* DescriptorStream::newFactory() const {
  // Behind a decompression filter (deflated files) positions are not file
  // offsets: the values are then read at once, as DCMTK does for its own
  // file streams.
  return currentProducer() == &producer_ ? new DescriptorStreamFactory(file_, start_ + tell())
                                         : nullptr;
}

} // namespace

OFCondition readDicom(DcmFileFormat& format, const std::shared_ptr<const RegularFile>& file,
                      Uint32 maxReadLength) {
  DescriptorStream stream(file, 0);
  OFCondition status = format.clear();
  if (status.bad())
    return status;
  format.setReadMode(ERM_autoDetect);
  format.transferInit();
  status = format.read(stream, EXS_Unknown, EGL_noChange, maxReadLength);
  format.transferEnd();
  return status;
}
