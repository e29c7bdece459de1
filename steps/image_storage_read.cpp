// ImageStorage reading: the DICOM read request, the volume cache file (read
// and write) and the conversion mode (-in directory -out file).
//
// The cache file is the header record without "entries", every image record in
// slice order and the end record, back to back in the tree's byte format. It
// is replayed through event(), so it gets the same validation and staging as
// a directory read: a truncated or corrupt file commits nothing.
#include "image_storage.h"

#include "bio_fs.h"
#include "dicom_reader.h"
#include "read_failure.h"
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

void ImageStorage::readDirectory(const char* path, int reuse) {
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
  reader->setNext(this);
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
    readDirectory(path, reuse);
    return;
  }
  // Conversion mode: the process ends here, with a message when it failed.
  std::string failure;
  try {
    readDirectory(path, reuse);
    try {
      writeCache(outputPath);
    } catch (...) {
      failure = std::string(outputPath) + " cannot be written (" + currentExceptionText() + ")";
    }
  } catch (...) {
    failure = dicomFailureReason(path, currentExceptionText(), reject, entry);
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
  {
    BIOfs in(path, BIOfs::Read);
    // The end of the file, or the first record that is refused, ends the
    // replay; finishRead tells whether a series was committed before it.
    try {
      for (;;) {
        pnt record;
        record.read(in);
        event(record);
      }
    } catch (const char* text) {
      cacheFailure_ = text;
    } catch (const std::exception& e) {
      cacheFailure_ = e.what();
    } catch (...) {
      cacheFailure_ = "unreadable record";
    }
  }
  if (commits != before)
    cacheFailure_.clear();
  finishRead(before);
}

void ImageStorage::writeCache(const char* path) {
  if (!loaded())
    throw "No images Error";
  header.erase("entries", false);
  // Written under a temporary name and renamed at the end, so that a failed
  // write never leaves a truncated cache file or destroys an existing one.
  const std::string temporary = std::string(path) + ".part";
  try {
    BIOfs out(temporary, BIOfs::Write);
    header.write(out);
    for (const pnt& image : images)
      image.write(out);
    endEvent.write(out);
    out.close();
    if (std::rename(temporary.c_str(), path) != 0)
      throw "write error";
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
}
