// The load of one file: the walk of the meta group and DCMTK's read of it,
// the header walk of the data set (inflated first when deflated) and DCMTK's
// read of the data set.
#include "dicom_load.h"

#include "allocation_failures.h"
#include "dicom_deflate.h"
#include "dicom_header_walk.h"
#include "dicom_stream.h"
#include "read_failure.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstring>

namespace {

// Values longer than this stay in the file until they are read.
constexpr Uint32 kMaxReadLength = 4096;
// Reads DCMTK may make for a meta group or a data set: a few for each
// element, item and fragment the walk counted (its tag, VR, length and
// value), and some over.
constexpr uint64_t kReadsPerWalkedObject = 16;
constexpr uint64_t kSpareReads = 4096;
constexpr uint64_t kPreambleBytes = 132; // the preamble and "DICM"

uint64_t readsFor(const DataSetWalk& walk) {
  return kReadsPerWalkedObject * walk.objects() + kSpareReads;
}

// DCMTK's guess at the transfer syntax of a data set without one named, from
// its first bytes.
class SyntaxGuess : public DcmItem {
public:
  using DcmItem::checkTransferSyntax;
};

// The transfer syntax the meta group names, as DCMTK's file read takes it:
// the first Transfer Syntax UID found, nested ones included; a value that is
// no text (a damaged VR) names none.
E_TransferSyntax namedTransferSyntax(DcmMetaInfo& meta) {
  DcmStack stack;
  if (meta.isEmpty() || meta.search(DCM_TransferSyntaxUID, stack).bad())
    return EXS_Unknown;
  auto* element = dynamic_cast<DcmElement*>(stack.top());
  char* uid = nullptr;
  if (!element || element->getTag() != DCM_TransferSyntaxUID || element->getString(uid).bad() ||
      !uid)
    return EXS_Unknown;
  return DcmXfer(uid).getXfer();
}

DataSetSyntax syntaxOf(E_TransferSyntax xfer) {
  const DcmXfer syntax(xfer);
  return {syntax.isExplicitVR(), syntax.getByteOrder() == EBO_BigEndian};
}

bool startsWithPreamble(const RegularFile& file) {
  char prefix[4];
  return file.readAt(128, prefix, 4) == 4 && std::memcmp(prefix, "DICM", 4) == 0;
}

// A value of SOP Class UID that only DICOM objects carry.
bool hasDicomSopClass(DcmDataset& dataset) {
  OFString uid;
  return dataset.findAndGetOFString(DCM_SOPClassUID, uid).good() &&
         uid.compare(0, 14, "1.2.840.10008.") == 0;
}

// Why the stream stopped DCMTK's parse, or "".
std::string stopReason(DicomFileStream::Stop stop) {
  switch (stop) {
  case DicomFileStream::Stop::TooManyReads:
    return "DCMTK reads far more elements in it than its header walk found: damaged";
  case DicomFileStream::Stop::TooDeep:
    return "its sequences nest too deep to read";
  case DicomFileStream::Stop::OutOfMemory:
    return kNotEnoughMemoryToRead;
  case DicomFileStream::Stop::None:
    break;
  }
  return "";
}

// Whether DCMTK's read ended for want of memory: the stream stopped it after
// an allocation failed, or DCMTK could not have memory (for a value), or the
// read was not started since its objects would not fit.
bool memoryRanOut(const OFCondition& status, DicomFileStream::Stop stop) {
  return stop == DicomFileStream::Stop::OutOfMemory || status == EC_MemoryExhausted;
}

std::string readFailure(const OFCondition& status, DicomFileStream::Stop stop) {
  if (memoryRanOut(status, stop))
    return kNotEnoughMemoryToRead;
  std::string reason = stopReason(stop);
  if (!reason.empty())
    return reason;
  // What DCMTK says of a value or header longer than what is left of the file
  // (the first for values left on disk, the second for those read at once).
  if (status == EC_StreamNotifyClient || status == EC_InvalidStream)
    return "it ends before the data its header announces: cut short or damaged";
  return std::string("DCMTK cannot parse it: ") + status.text();
}

// Whether DCMTK may build the objects of a header of `objects` elements,
// items and fragments: with a reserve for the allocations that fail
// meanwhile, and in the memory left.
bool mayParse(const ParseMemory& memory, uint64_t objects) {
  return memory.ready() && parseMayFit(objects);
}

// DCMTK's read of the meta group at the start of `stream` into `meta`, of
// which the walk counted `objects` elements.
OFCondition readMeta(DicomFileStream& stream, DcmMetaInfo& meta, uint64_t objects) {
  const ParseMemory memory;
  if (!mayParse(memory, objects))
    return EC_MemoryExhausted;
  meta.transferInit();
  const OFCondition status = meta.read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
  meta.transferEnd();
  return status;
}

// The syntax DCMTK's read of a meta group that starts at `start` guesses for
// it, from its first bytes.
DataSetSyntax metaSyntax(const std::shared_ptr<const RegularFile>& file, uint64_t start) {
  DicomFileStream probe(file, 4);
  probe.skip(offile_off_t(start));
  return syntaxOf(SyntaxGuess().checkTransferSyntax(probe));
}

bool namesDicomDirectory(DcmMetaInfo& meta) {
  OFString uid;
  return meta.findAndGetOFString(DCM_MediaStorageSOPClassUID, uid).good() &&
         uid == UID_MediaStorageDirectoryStorage;
}

} // namespace

DicomFileMeta readFileMeta(const std::shared_ptr<const RegularFile>& file, DicomFileStream& stream,
                           DcmMetaInfo& meta) {
  DicomFileMeta result;
  result.dicm = startsWithPreamble(*file);
  const uint64_t start = result.dicm ? kPreambleBytes : 0;
  const DataSetWalk walk = walkMetaGroup(file->fd(), start, file->size(), metaSyntax(file, start),
                                         headerObjectAllowance(file->size()));
  result.found = walk.outcome == DataSetWalk::Refused || walk.end > start;
  result.objects = walk.objects();
  if (walk.outcome == DataSetWalk::Refused) {
    result.failure = walk.refusal;
    return result;
  }
  if (result.found) {
    stream.limit(walk.end, readsFor(walk));
    const OFCondition status = readMeta(stream, meta, walk.objects());
    if (status.bad()) {
      result.failure = readFailure(status, stream.stopped());
      result.outOfMemory = memoryRanOut(status, stream.stopped());
      return result;
    }
  }
  // The meta group DCMTK read decides where the data set starts; without
  // one, it starts after the preamble, if any.
  stream.limit(file->size(), kSpareReads);
  if (!result.found)
    stream.skip(offile_off_t(start));
  result.syntax = namedTransferSyntax(meta);
  result.deflated = result.syntax == EXS_DeflatedLittleEndianExplicit;
  result.directory = namesDicomDirectory(meta);
  result.dataSetOffset = stream.position();
  return result;
}

DicomFileMeta readFileMeta(const std::shared_ptr<const RegularFile>& file) {
  DicomFileStream stream(file, 0);
  DcmMetaInfo meta;
  return readFileMeta(file, stream, meta);
}

bool LoadedDicom::load(const char* path, Part part) {
  failure_.clear();
  outOfMemory_ = opened_ = dicm_ = looksLikeDicom_ = false;
  frame_ = {};
  file_.clear();
  const uint64_t allocationFailures = allocationFailuresOnThisThread();
  bool loaded = loadFile(path, part);
  if (outOfMemory_ || allocationFailuresOnThisThread() != allocationFailures) {
    outOfMemory_ = true;
    failure_ = kNotEnoughMemoryToRead;
    loaded = false;
  }
  if (!loaded) {
    // What DCMTK built of a file that failed goes back at once, not when
    // this object ends.
    frame_ = {};
    file_.clear();
  }
  return loaded;
}

bool LoadedDicom::loadFile(const char* path, Part part) {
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
  DicomFileStream stream(source, 0);
  const DicomFileMeta meta = readFileMeta(source, stream, *file_.getMetaInfo());
  dicm_ = meta.dicm;
  looksLikeDicom_ = meta.dicm || meta.found;
  if (!meta.failure.empty()) {
    failure_ = meta.failure;
    outOfMemory_ = meta.outOfMemory;
    return false;
  }
  if (meta.directory) {
    // Folders of images often hold their DICOMDIR: no word to the user.
    failure_ = "it is a DICOM directory (DICOMDIR), not an image";
    looksLikeDicom_ = false;
    return false;
  }
  if (meta.deflated)
    return loadInflated(*source, meta.dataSetOffset, part);
  const E_TransferSyntax xfer =
      meta.syntax != EXS_Unknown ? meta.syntax : SyntaxGuess().checkTransferSyntax(stream);
  const DataSetWalk walk =
      walkDataSet(source->fd(), stream.position(), source->size(), false, syntaxOf(xfer),
                  headerObjectAllowance(source->size()), meta.objects);
  if (walk.outcome == DataSetWalk::Refused) {
    failure_ = walk.refusal;
    return false;
  }
  stream.limit(walk.end, readsFor(walk));
  const OFCondition status = parse(stream, xfer, walk.objects());
  if (status.bad())
    failure_ = readFailure(status, stream.stopped());
  return status.good();
}

bool LoadedDicom::loadInflated(const RegularFile& source, uint64_t offset, Part part) {
  InflatedDataSet inflated = inflateDataSet(source, offset, part == Pixels);
  if (!inflated.file) {
    failure_ = inflated.failure;
    return false;
  }
  frame_ = std::move(inflated.frame);
  DicomFileStream stream(inflated.file, readsFor(inflated.walk));
  const OFCondition status = parse(stream, EXS_LittleEndianExplicit, inflated.walk.objects());
  if (status.bad()) {
    failure_ = stopReason(stream.stopped());
    if (failure_.empty())
      failure_ = std::string("inflated data set does not read as DICOM: ") + status.text();
  }
  return status.good();
}

OFCondition LoadedDicom::parse(DicomFileStream& stream, E_TransferSyntax xfer, uint64_t objects) {
  if (!mayParse(memory_, objects)) {
    outOfMemory_ = true;
    return EC_MemoryExhausted;
  }
  DcmDataset& dataset = *file_.getDataset();
  dataset.transferInit();
  const OFCondition status = dataset.read(stream, xfer, EGL_noChange, kMaxReadLength);
  dataset.transferEnd();
  outOfMemory_ = memoryRanOut(status, stream.stopped());
  if (status.bad())
    looksLikeDicom_ = looksLikeDicom_ || hasDicomSopClass(dataset);
  return status;
}
