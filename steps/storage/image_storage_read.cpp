// ImageStorage reading: the DICOM read request, the volume cache file (read
// and write) and the conversion mode (-in directory -out file).
//
// The cache file is the header record without "entries", every image record in
// slice order and the end record, back to back in the tree's byte format. It
// is replayed through event(), so it gets the same validation and staging as
// a directory read: a truncated or corrupt file commits nothing. A conversion
// writes each record as the storage accepts it, while the reader decodes the
// next images, into a new file that replaces the output once complete; the
// storage keeps no samples then, so an image's memory is free once written.
#include "image_storage.h"

#include "bio_fs.h"
#include "dicom_reader.h"
#include "read_failure.h"
#include "trace.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Between the reader and the storage in a conversion: hands every record to
// the storage and writes those it accepted to a new file that replaces
// `path` once the read has succeeded (BIOfs::Replace). A header starts a new
// file (with several series the storage keeps the last one). A failed write
// is kept, not thrown, so the read ends on its own terms and the two failures
// stay apart; its file is removed at once, to give back the space.
class CacheWriter : public cChain {
public:
  CacheWriter(ImageStorage& storage, const char* path) : storage_(storage), path_(path) {}

  void event(pnt& record) override {
    storage_.event(record);
    const int type = record["eventType"].rInt();
    if (!failure_.empty() ||
        (type != steps::EVENT_HEAD && type != steps::EVENT_DATA && type != steps::EVENT_END))
      return;
    try {
      if (type == steps::EVENT_HEAD) {
        out_.reset(); // the file of the series before is removed
        out_ = std::make_unique<BIOfs>(path_, BIOfs::Replace);
        pnt written = pnt::from(record.rNs()); // the header is shared: leave it whole
        written.erase("entries", false);
        written.write(*out_);
        return;
      }
      record.write(*out_);
    } catch (...) {
      failWith(currentExceptionText());
    }
  }

  // After a read that succeeded: puts the file in place of the path, or says
  // what cannot be written (the path, or its folder when that refused the new
  // file) and why (the system's reason where there is one).
  std::string finish() {
    if (failure_.empty()) {
      try {
        out_->close();
      } catch (...) {
        failWith(currentExceptionText());
      }
    }
    return failure_;
  }

private:
  void failWith(const std::string& thrown) {
    const bool told = out_ && out_->error() != 0;
    failure_ = (told ? out_->errorPath() : path_) + " cannot be written (" +
               (told ? std::strerror(out_->error()) : thrown) + ")";
    out_.reset();
  }

  ImageStorage& storage_;
  const std::string path_;
  std::unique_ptr<BIOfs> out_;
  std::string failure_;
};

// Whether the storage takes `record` as an image, which it stages without
// looking at its samples.
bool isImageRecord(const pnt& record) {
  pnt type;
  return record.get("eventType", type) && type.tag() == tInt && type.rInt() == steps::EVENT_DATA;
}

// What ended the replay of a cache file, from inside a catch block.
std::string replayFailure() {
  try {
    throw;
  } catch (const char* text) {
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unreadable record";
  }
}

} // namespace

void ImageStorage::readDirectory(const char* path, int reuse, cChain* sink) {
  pnt request = pnt::make(tNameSpace);
  request.add("eventType", steps::EVENT_HEAD);
  request.add("filename", path);
  request.add("reject", int(reject));
  request.add("mergeacc", int(mergeacc));
  request.add("entry", int(entry));
  if (reuse) {
    request.dump("rInit::");
    request.add("root", header["root"].rNs());
  }
  if (log)
    request.add("log", 1);

  const std::unique_ptr<cChain> reader(create_dicom1());
  TRACE_AS(static_cast<const void*>(reader.get()), "dicomRead");
  reader->setNext(sink ? sink : this);
  const uint64_t before = commits;
  try {
    reader->event(request);
  } catch (...) {
    pending = Pending{};
    throw;
  }
  finishRead(before);
}

void ImageStorage::dicomRead(const char* path, const char* outputPath, int reuse) {
  TRACE("Dicom Read");
  ScopedTimer timer("Dicom Read");
  if (!outputPath) {
    readDirectory(path, reuse, nullptr);
    return;
  }
  // Conversion mode: the process ends here, with a message when it failed.
  // Memory holds the images being decoded and written, not the volume.
  keepSamples = false;
  std::string failure;
  {
    CacheWriter writer(*this, outputPath);
    try {
      readDirectory(path, reuse, &writer);
      failure = writer.finish();
    } catch (...) {
      failure = dicomFailureReason(path, currentExceptionText(), reject, entry);
    }
  }
  if (!failure.empty()) {
    std::cerr << "\nConversion of " << path << " into " << outputPath << " failed: " << failure
              << "\n";
    std::exit(1);
  }
  std::cout << std::flush;
  std::exit(0);
}

void ImageStorage::readCache(const char* path) {
  const uint64_t before = commits;
  try {
    // The samples of the images are read by the worker threads while the
    // records are replayed. Staging an image does not look at its samples;
    // any other record (a header, which drops what is staged, or the end,
    // which commits it) waits until they are all in. The records whose
    // samples are still coming are held here, so that neither a refusal nor
    // a new header frees memory that is being written; they are declared
    // before the stream, which ends the reads when it goes. A record that
    // fails while it is read is held the same way: the tree reader reads in
    // place, so what it has read stays in the record.
    std::vector<pnt> filling;
    BIOfs in(path, BIOfs::ReadOnWorkers);
    // The end of the file, or the first record that is refused, ends the
    // replay; finishRead tells whether a series was committed before it.
    try {
      for (;;) {
        pnt record = pnt::make(tNameSpace);
        filling.push_back(record);
        record.rNs().read(in);
        if (!isImageRecord(record)) {
          in.awaitReads();
          filling.clear();
        }
        event(record);
      }
    } catch (...) {
      cacheFailure_ = replayFailure();
    }
    // Samples that could not be read end the replay where a read on this
    // thread would have ended it: before any record after theirs counted.
    try {
      in.awaitReads();
    } catch (...) {
      cacheFailure_ = replayFailure();
    }
  } catch (...) {
    // No memory even to say why: images whose samples may never have come
    // are not left staged for a later end record.
    pending = Pending{};
    throw;
  }
  if (commits != before)
    cacheFailure_.clear();
  finishRead(before);
}

void ImageStorage::writeCache(const char* path) {
  if (!loaded())
    throw "No images Error";
  header.erase("entries", false);
  // A failed write never leaves a truncated cache file or destroys an
  // existing one: the file is new, and replaces the old one when complete.
  BIOfs out(path, BIOfs::Replace);
  header.write(out);
  for (const pnt& image : images)
    image.write(out);
  endEvent.write(out);
  out.close();
}
