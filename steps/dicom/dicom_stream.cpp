// DCMTK input streams over an opened regular file.
#include "dicom_stream.h"

#include "allocation_failures.h"

#include <dcmtk/dcmdata/dcerror.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes read at once for DCMTK's small reads (tags, lengths, short values):
// a file's header in one or two reads. Reads of this size or more (the pixel
// data) go straight into DCMTK's buffer.
constexpr size_t kChunk = 16384;

// How deep (in bytes of stack below where the stream was made) DCMTK may be
// when it reads: each level of nested sequences takes about 1.5 KB of
// DCMTK's frames, so the 32 levels the header walk lets through take some
// 50 KB, while thousands of levels would overflow any thread's stack. On a
// thread whose stack holds less, what it holds less kStackReserve.
constexpr uintptr_t kMaxParseStack = uintptr_t{512} << 10;
// Stack kept free below the deepest read allowed: for DCMTK's frames below
// its recursion (down to our stream and its file reads) and for what runs
// once the stream has refused a read (DCMTK's error handling and its log
// lines). 8 KiB is measured enough; this is four times that.
constexpr uintptr_t kStackReserve = uintptr_t{32} << 10;

// How deep below a caller of parsesGoFullDepthHere the stream of a file's
// read may be made: the reader's frames down to the load, the header walk's
// window among them, take some tens of KiB.
constexpr uintptr_t kCallsToTheStream = uintptr_t{256} << 10;

uintptr_t stackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The lowest address the calling thread's stack may grow down to, 0 when it
// is not known. glibc tells it for any thread: the end of its guard page for
// a thread it made (sized by RLIMIT_STACK or by the thread's maker), and for
// the main thread RLIMIT_STACK below the top of its stack. Asked once per
// thread: for the main thread it reads /proc/self/maps.
uintptr_t stackFloor() {
  thread_local const uintptr_t floor = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
      return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<uintptr_t>(low) : uintptr_t{0};
  }();
  return floor;
}

// How far below `base` DCMTK may read: kMaxParseStack, or less where the
// thread's stack ends sooner. A base outside the stack glibc knows (a stack
// of another kind, such as a coroutine's) keeps kMaxParseStack.
uintptr_t parseStackAllowance(uintptr_t base) {
  const uintptr_t floor = stackFloor();
  if (floor == 0 || base <= floor)
    return kMaxParseStack;
  const uintptr_t room = base - floor;
  return room > kStackReserve ? std::min(kMaxParseStack, room - kStackReserve) : 0;
}

} // namespace

bool parsesGoFullDepthHere() {
  const uintptr_t floor = stackFloor();
  const uintptr_t here = stackPosition();
  return floor == 0 || here <= floor ||
         here - floor >= kCallsToTheStream + kMaxParseStack + kStackReserve;
}

class DescriptorProducer : public DcmProducer {
public:
  DescriptorProducer(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : file_(std::move(file)), end_(offile_off_t(file_->size())), position_(start) {}

  OFBool good() const override { return status_.good(); }
  OFCondition status() const override { return status_; }
  OFBool eos() override { return position_ >= end_; }
  offile_off_t avail() override { return good() ? std::max<offile_off_t>(0, end_ - position_) : 0; }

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
          fail(EC_InvalidStream);
        break;
      }
      chunkStart_ = position_;
      chunkLength_ = offile_off_t(file_->readAt(uint64_t(position_), chunk_, kChunk));
      if (chunkLength_ < std::min(offile_off_t(kChunk), offile_off_t(file_->size()) - position_)) {
        fail(EC_InvalidStream);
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

  offile_off_t position() const { return position_; }
  void endAt(offile_off_t end) { end_ = std::min(end, offile_off_t(file_->size())); }

  // Nothing more is read: the file ended before the size it had when opened
  // (it was cut since), a read failed, or the stream stopped the parse.
  void fail(const OFCondition& status) {
    status_ = status;
    chunkLength_ = 0;
  }

private:
  const std::shared_ptr<const RegularFile> file_;
  offile_off_t end_;
  offile_off_t position_;
  OFCondition status_ = EC_Normal;
  char chunk_[kChunk];
  offile_off_t chunkStart_ = 0;
  offile_off_t chunkLength_ = 0;
};

namespace {

// A stream for a later load of a value left on disk: over the same
// descriptor, from where the value starts.
class ValueStream : public DcmInputStream {
public:
  // As DcmInputFileStream does, the base gets the producer before it is
  // built: it only keeps the pointer.
  ValueStream(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : DcmInputStream(&producer_), producer_(file, start), start_(start), file_(std::move(file)) {}

  DcmInputStreamFactory* newFactory() const override;

private:
  DescriptorProducer producer_;
  const offile_off_t start_;
  const std::shared_ptr<const RegularFile> file_;
};

class ValueStreamFactory : public DcmInputStreamFactory {
public:
  ValueStreamFactory(std::shared_ptr<const RegularFile> file, offile_off_t start)
      : file_(std::move(file)), start_(start) {}
  DcmInputStream* create() const override { return new ValueStream(file_, start_); }
  DcmInputStreamFactory* clone() const override { return new ValueStreamFactory(file_, start_); }
  // The kind DCMTK's own factory of a file stream reports.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
  const std::shared_ptr<const RegularFile> file_;
  const offile_off_t start_;
};

DcmInputStreamFactory* ValueStream::newFactory() const {
  return new ValueStreamFactory(file_, start_ + tell());
}

} // namespace

DicomFileStream::DicomFileStream(std::shared_ptr<const RegularFile> file, uint64_t reads)
    : DicomFileStream(std::make_unique<DescriptorProducer>(file, 0), file, reads) {}

DicomFileStream::DicomFileStream(std::unique_ptr<DescriptorProducer> producer,
                                 std::shared_ptr<const RegularFile> file, uint64_t reads)
    : DcmInputStream(producer.get()), producer_(std::move(producer)), file_(std::move(file)),
      reads_(reads), stackBase_(stackPosition()), stackAllowance_(parseStackAllowance(stackBase_)),
      allocationFailures_(allocationFailuresOnThisThread()) {}

DicomFileStream::~DicomFileStream() = default;

uint64_t DicomFileStream::position() const { return uint64_t(producer_->position()); }

void DicomFileStream::limit(uint64_t end, uint64_t reads) {
  producer_->endAt(offile_off_t(std::min<uint64_t>(end, file_->size())));
  reads_ = reads;
}

bool DicomFileStream::allowed() {
  if (stop_ == Stop::None) {
    // The stack grows down; a read from above the base (a caller of the
    // maker) is no deeper than it.
    const uintptr_t here = stackPosition();
    if (allocationFailuresOnThisThread() != allocationFailures_)
      stop_ = Stop::OutOfMemory;
    else if (reads_ == 0)
      stop_ = Stop::TooManyReads;
    else if (here < stackBase_ && stackBase_ - here > stackAllowance_)
      stop_ = Stop::TooDeep;
    else
      --reads_;
    if (stop_ != Stop::None)
      producer_->fail(EC_InvalidStream);
  }
  return stop_ == Stop::None;
}

offile_off_t DicomFileStream::read(void* buffer, offile_off_t length) {
  return allowed() ? DcmInputStream::read(buffer, length) : 0;
}

offile_off_t DicomFileStream::skip(offile_off_t length) {
  return allowed() ? DcmInputStream::skip(length) : 0;
}

OFCondition DicomFileStream::installCompressionFilter(E_StreamCompression) {
  return makeOFCondition(OFM_dcmdata, 0x801, OF_error,
                         "Deflated data sets are inflated by the reader, not by DCMTK");
}

DcmInputStreamFactory* DicomFileStream::newFactory() const {
  return new ValueStreamFactory(file_, offile_off_t(position()));
}
