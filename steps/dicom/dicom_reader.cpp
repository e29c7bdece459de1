// The reader step: request handling, the stream of one read and the factory.
#include "dicom_reader.h"

#include "dcmtk_setup.h"
#include "ordered_work.h"
#include "progress.h"
#include "read_failure.h"
#include "series_images.h"
#include "slice_spacing.h"
#include "trace.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Decoded images held at once beyond the one taken, per thread.
constexpr size_t kImagesAheadPerThread = 4;

// The sample blocks of images that the next step did not keep (a conversion
// keeps none once written): the next images are decoded into them rather
// than into new memory, whose every page would cost a fault, and each block
// a mapping of its own.
class SpareSamples {
public:
  // A block to decode into, or an empty array when there is none.
  cArray take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.empty())
      return cArray();
    cArray block = std::move(blocks_.back());
    blocks_.pop_back();
    return block;
  }

  // Takes the samples of `record` when nothing but the record holds them.
  void keepFrom(pnt& record) {
    pnt samples;
    if (record.useCount() != 1 || !record.get("data", samples) || samples.tag() != tArray ||
        samples.useCount() != 2) // the record's entry and `samples`
      return;
    const std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(samples.rCa()));
  }

  // Gives the blocks back to the system.
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<cArray> blocks_;
};

// A flag of the request: true only as a non-zero tInt.
bool requestFlag(pnt& request, const char* key) {
  try {
    return request.exists(key) && request[key].rInt() != 0;
  } catch (const char*) {
    return false;
  }
}

int requestEntry(pnt& request) {
  try {
    return request.exists("entry") ? request["entry"].rInt() : -1;
  } catch (const char*) {
    return -1;
  }
}

template <typename T> void replaceKey(pnt& record, const char* key, const T& value) {
  record.erase(key, false);
  record.add(key, value);
}

pnt deepCopyOf(const pnt& source) {
  pnt copy = pnt::make(tNameSpace);
  copy.deepCopy(source);
  return copy;
}

// The texts thrown for an image that ends the read; the text stays valid
// until the next such failure.
[[noreturn]] void throwImageError(const std::string& text) {
  static char message[4200];
  std::snprintf(message, sizeof message, "%s", text.c_str());
  throw static_cast<const char*>(message);
}

cNameSpaceArray seriesSummary(cNameSpaceArray& allSeries) {
  cNameSpaceArray summary;
  for (size_t s = 0; s < allSeries.size(); ++s) {
    pnt& entry = summary.pushNew();
    cNameSpaceArray& images = allSeries[s]["images"].rNsa();
    entry.add("SeriesNumber", allSeries[s]["SeriesNumber"].rInt());
    entry.add("AcquisitionNumber", allSeries[s]["AcquisitionNumber"].rInt());
    entry.add("images", static_cast<int>(imagesOfTheCommonSize(images).kept.size()));
  }
  return summary;
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Adds what the header takes from the first image read and the last one, of
// `count` images.
void completeHeader(pnt& header, pnt& image0, pnt& last, size_t count) {
  const int width = image0["imageW"].rInt();
  const int height = image0["imageH"].rInt();
  header.add("dataX", width);
  header.add("dataY", height);
  const float step = sliceStep(image0, last, count);
  TRACE_AS(step, "SliceThick");
  TRACE_AS(width, "image[\"imageW\"].rInt()");
  TRACE_AS(height, "image[\"imageH\"].rInt()");

  const float spacing = image0["PixelSpacing_mm"].rFloat();
  pnt bp = pnt::make(tNameSpace);
  bp.add("ImagePositionX", image0["ImagePositionX"].rFloat());
  bp.add("ImagePositionY", image0["ImagePositionY"].rFloat());
  bp.add("ImagePositionZ", image0["ImagePositionZ"].rFloat());
  bp.add("pixelSpacing_mm", spacing);
  bp.add("imageThick", step);
  bp.add("rfov_mm", width * spacing);
  replaceKey(header, "bp", bp.rNs());
  header.add("imageThick_mm", step);
  header.add("dataFormat", std::string("CPU::u_1x16"));
  header.add("numDataEvents", static_cast<int>(count));
}

} // namespace

DicomReader1::~DicomReader1() { std::cout << "~DicomReader1\n"; }

const char* DicomReader1::name() const { return "DicomReader1"; }

void DicomReader1::event(pnt& record) {
  if (record["eventType"].rInt() != steps::EVENT_HEAD) {
    if (next)
      next->event(record);
    return;
  }
  path = record["filename"].rString();
  log = requestFlag(record, "log");
  reject = requestFlag(record, "reject");
  mergeacc = requestFlag(record, "mergeacc");
  read(path, record);
}

void DicomReader1::read(std::string directory, pnt& request) {
  std::cerr << jpegLibraryVersion() << "\n" << std::flush;
  setDcmtkLogging(log);
  requireDicomDictionary();
  const JpegDecoders decoders;

  pnt scanTree;
  if (request.exists("root")) {
    scanTree = request["root"];
  } else {
    scanTree = pnt::make(tNameSpace);
    scanRoot(directory, scanTree);
    groupSeries(scanTree);
    sortSeries(scanTree);
  }
  if (log)
    scanTree.dump("root::");

  // Every header gets the scan tree as "root" anyway, so a scan tree the
  // request brought is left out of the request's deep copies.
  pnt requestWithoutRoot = pnt::from(request.rNs());
  requestWithoutRoot.erase("root", false);

  cNameSpaceArray& allSeries = scanTree["seriesArray"].rNsa();
  const int count = static_cast<int>(allSeries.size());
  const int chosen = std::min(requestEntry(request), count);
  for (int v = 0; v < count; ++v) {
    if (chosen != -1 && chosen != v + 1)
      continue;
    pnt header = deepCopyOf(requestWithoutRoot);
    replaceKey(header, "eventType", steps::EVENT_HEAD);
    replaceKey(header, "dataType", steps::HEADER_DATA_TYPE);
    replaceKey(header, "entries", count);
    replaceKey(header, "root", scanTree.rNs());
    header.add("seriesArrayHeader", seriesSummary(allSeries));
    progressText("Go Read Images");

    cNameSpaceArray& images = allSeries[v]["images"].rNsa();
    const SeriesImages series = imagesOfTheCommonSize(images);
    for (const SeriesImages::Skipped& odd : series.skipped)
      std::cerr << skippedFileLine(images[odd.index]["fullpath"].rString(),
                                   "its image is " + sizeText(odd.width, odd.height) +
                                       " pixels; its series is read at " +
                                       sizeText(series.width, series.height));
    std::cerr << std::flush;
    const int n = static_cast<int>(series.kept.size());
    if (n == 0)
      continue;
    // Each image is decoded into a fresh copy of its record (the scan tree
    // keeps only the header keys), which then belongs to its worker alone.
    std::vector<pnt> records;
    std::vector<std::string> paths;
    for (const size_t kept : series.kept) {
      records.push_back(deepCopyOf(images[kept]));
      paths.push_back(records.back()["fullpath"].rString());
    }
    pnt& lastImage = images[series.kept.back()];
    SpareSamples spare;
    OrderedWork<PixelRead> decoded(
        size_t(n), workers::count() * kImagesAheadPerThread,
        [&](size_t i) { return decodeImage(records[i], i == 0, spare.take()); });
    bool clampReported = false;
    for (int i = 0; i < n; ++i) {
      if (i % 8 == 0)
        progressFraction(static_cast<float>(i) / n);
      PixelRead pixels = decoded.take(size_t(i));
      if (pixels.outOfMemory) {
        // Other reads may have held the memory this one lacked, or left the
        // heap too fragmented for it: once none runs and what can be given
        // back is, the image is read once more (into a new block: none is
        // spare now).
        decoded.pause();
        spare.clear();
        malloc_trim(0);
        records[size_t(i)] = deepCopyOf(images[series.kept[size_t(i)]]);
        pixels = decoded.again(size_t(i));
      }
      pnt record = std::move(records[size_t(i)]);
      const std::string& fullpath = paths[size_t(i)];
      printDcmtkLog(pixels.dcmtkLog);
      if (pixels.failure) {
        std::cout << pixels.failure;
        throwImageError(fullpath + ": pixel data cannot be decoded (" + pixels.reason + ")");
      }
      if (pixels.clamped && !clampReported) {
        clampReported = true;
        std::cerr << "warning: series " << allSeries[v]["SeriesNumber"].rInt()
                  << ": modality values outside -32768..32767 were clamped to that range (first in "
                  << fullpath << ")\n";
      }
      if (i == 0) {
        record.dump("image0::");
        completeHeader(header, record, lastImage, series.kept.size());
        if (next)
          next->event(header);
        if (log)
          header.dump("Head::");
      }
      // Nothing else holds the record, so it goes out as the fresh copy itself.
      if (next)
        next->event(record);
      spare.keepFrom(record);
    }
  }
  if (log)
    scanTree.dump("ns::OK::");
  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  if (next)
    next->event(end);
}

extern "C" {

cChain* create_dicom1() {
  auto* step = new DicomReader1();
  std::cout << "DicomReader1\n";
  step->typeIn = getTypeIndicom1();
  step->typeOut = getTypeOutdicom1();
  return step;
}

const char* getTypeIndicom1() { return "CPU::ANY"; }

const char* getTypeOutdicom1() { return "CPU::u_1x16"; }
}
