// Synthetic DICOM series through DCMTK's writer and JPEG encoder.
#include "synthetic_series.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Keeps the JPEG encoders registered for the rest of the process.
void registerEncodersOnce() {
  static const bool registered = (DJEncoderRegistration::registerCodecs(), true);
  (void)registered;
}

// Joins the values with the backslash that separates the values of a multi-valued DICOM string;
// {-8, -8, 11.5} gives "-8\-8\11.5", and "%g" drops trailing zeros.
std::string numbers(const float* values, int count) {
  std::string text;
  char value[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(value, sizeof value, i ? "\\%g" : "%g", values[i]);
    text += value;
  }
  return text;
}

// Every DCMTK call here goes through this check, so any failure reaches the caller as a thrown
// const char*, which thrownText catches.
void check(const OFCondition& condition) {
  if (condition.bad())
    throw "synthetic DICOM write failed";
}

// The explicit-VR bytes of a private OB element of 3 bytes as DCMTK writes
// it (padded to 4), and as stored with its odd length.
std::string privateElementBytes(int slice, bool padded) {
  // These bytes mirror the element that insertPrivateElement inserts: group 0x0009 and element
  // 0x1000 + slice in little-endian order, with the low byte of the element taken from slice, then
  // the VR "OB" and two zero bytes. char(slice) holds only slices below 256.
  const char tag[] = {0x09, 0x00, char(slice), 0x10, 'O', 'B', 0, 0};
  std::string bytes(tag, sizeof tag);
  // A 4-byte little-endian length follows: 4 with a trailing zero pad byte, or 3 without it, so
  // the unpadded form is one byte shorter.
  bytes += padded ? std::string("\4\0\0\0\1\2\3\0", 8) : std::string("\3\0\0\0\1\2\3", 7);
  return bytes;
}

void insertPrivateElement(DcmDataset& data, int slice) {
  // Writes the private creator value for block 0x10 of group 0x0009, which the element (0009,10xx)
  // below belongs to.
  check(data.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "ISOSLAB TESTS"));
  const Uint8 value[3] = {1, 2, 3};
  check(data.putAndInsertUint8Array(DcmTag(0x0009, Uint16(0x1000 + slice), EVR_OB), value, 3));
}

// DCMTK pads every value to an even length when it writes: the pad byte of
// the private element is taken out of the file.
void dropPrivateElementPad(const std::string& path, int slice) {
  // Reads the whole written file into memory so that the padded element can be found and rewritten
  // in place.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string padded = privateElementBytes(slice, true);
  const size_t at = bytes.find(padded);
  if (at == std::string::npos)
    throw "synthetic DICOM: private element not found";
  // Only the first match is replaced, and the file shrinks by one byte.
  bytes.replace(at, padded.size(), privateElementBytes(slice, false));
  // The temporary stream truncates the file and writes every byte back, and it closes when the
  // statement ends.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

int phantomValue(const SyntheticSeries& series, int x, int y, int slice) {
  const float dx = x - series.width / 2.0f, dy = y - series.height / 2.0f;
  // dz is doubled, so a slice away from the middle counts as two pixels away from the centre.
  const float dz = (slice - series.slices / 2.0f) * 2;
  const float radius = series.width / 3.0f;
  const int mask = (1 << series.bitsStored) - 1;
  const int value = dx * dx + dy * dy + dz * dz < radius * radius
                        ? (3000 + x + y) & mask
                        : (x * 7 + y * 13 + slice * 5) % 500 & mask;
  // Signed pixels are shifted down by half the range: with 12 bits, the background 0 becomes -2048
  // and 3032 becomes 984.
  return series.signedPixels ? value - (1 << (series.bitsStored - 1)) : value;
}

void writeSlice(const SyntheticSeries& series, int slice, const std::string& path) {
  DcmFileFormat file;
  DcmDataset& data = *file.getDataset();
  char uid[100];
  // Instances are numbered from firstInstance, and slice positions step from origin along z: with
  // the defaults, slice 2 is instance 3 at z = 10 + 2 * 1.5 = 13.
  const int instance = series.firstInstance + slice;
  const float position[3] = {series.origin[0], series.origin[1],
                             series.origin[2] + slice * series.sliceStep};
  // A columnSpacing of 0 or below repeats the row spacing, which gives square pixels.
  const float spacing[2] = {series.pixelSpacing,
                            series.columnSpacing > 0 ? series.columnSpacing : series.pixelSpacing};
  check(data.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage));
  check(data.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid)));
  check(data.putAndInsertString(DCM_Modality, "CT"));
  check(data.putAndInsertString(DCM_StudyDate, "20260101"));
  check(data.putAndInsertString(DCM_Manufacturer, "isoslab tests"));
  check(data.putAndInsertString(DCM_SeriesNumber, std::to_string(series.seriesNumber).c_str()));
  check(data.putAndInsertString(DCM_AcquisitionNumber,
                                std::to_string(series.acquisitionNumber).c_str()));
  check(data.putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str()));
  check(data.putAndInsertString(DCM_ImagePositionPatient, numbers(position, 3).c_str()));
  check(data.putAndInsertString(DCM_ImageOrientationPatient, series.orientation.c_str()));
  check(data.putAndInsertString(DCM_PixelSpacing, numbers(spacing, 2).c_str()));
  check(data.putAndInsertUint16(DCM_SamplesPerPixel, 1));
  check(data.putAndInsertString(DCM_PhotometricInterpretation, series.photometric.c_str()));
  check(data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(series.height)));
  check(data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(series.width)));
  check(data.putAndInsertUint16(DCM_BitsAllocated, 16));
  check(data.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(series.bitsStored)));
  check(data.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(series.bitsStored - 1)));
  check(data.putAndInsertUint16(DCM_PixelRepresentation, series.signedPixels ? 1 : 0));
  // The rescale tags appear only when they differ from the identity, so default series carry no
  // RescaleSlope or RescaleIntercept at all.
  if (series.rescaleSlope != 1 || series.rescaleIntercept != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", series.rescaleSlope);
    check(data.putAndInsertString(DCM_RescaleSlope, text));
    std::snprintf(text, sizeof text, "%g", series.rescaleIntercept);
    check(data.putAndInsertString(DCM_RescaleIntercept, text));
  }

  std::vector<Uint16> pixels(static_cast<size_t>(series.width) * series.height);
  for (int y = 0; y < series.height; ++y)
    for (int x = 0; x < series.width; ++x)
      pixels[static_cast<size_t>(y) * series.width + x] = // two's complement when signed
          static_cast<Uint16>(series.stored ? series.stored(x, y, slice)
                                            : phantomValue(series, x, y, slice));
  check(data.putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                                     static_cast<unsigned long>(pixels.size())));

  if (series.oddLengthPrivateElement)
    insertPrivateElement(data, slice);

  // Uncompressed explicit VR little endian is used unless JPEG or deflate is asked for, and JPEG
  // wins when both are set.
  E_TransferSyntax syntax = EXS_LittleEndianExplicit;
  if (series.jpegLossless || series.jpegExtended) {
    registerEncodersOnce();
    // Both parameter objects are built, and chooseRepresentation is given the one that matches the
    // chosen syntax; they must live until the encoding is done.
    const DJ_RPLossless lossless;
    const DJ_RPLossy lossy(90);
    syntax = series.jpegLossless ? EXS_JPEGProcess14SV1 : EXS_JPEGProcess2_4;
    check(data.chooseRepresentation(
        syntax,
        series.jpegLossless ? static_cast<const DcmRepresentationParameter*>(&lossless) : &lossy));
    // The check on chooseRepresentation alone is not enough: the data set must also be writable in
    // the JPEG syntax before it is saved.
    if (!data.canWriteXfer(syntax))
      throw "synthetic DICOM: JPEG encoding failed";
  } else if (series.deflated) {
    syntax = EXS_DeflatedLittleEndianExplicit;
  }
  check(file.saveFile(path.c_str(), syntax));
  // The pad byte is removed only after DCMTK has written the file, because DCMTK always writes the
  // even, padded length.
  if (series.oddLengthPrivateElement)
    dropPrivateElementPad(path, slice);
}

std::vector<std::string> writeSeries(const SyntheticSeries& series, const std::string& dir,
                                     const std::string& prefix) {
  std::vector<std::string> paths;
  for (int slice = 0; slice < series.slices; ++slice) {
    // The path is stored before the slice is written, so paths.back() names the file just written;
    // with prefix "IM" and firstInstance 1, the paths are dir/IM1.dcm, dir/IM2.dcm and so on.
    paths.push_back(dir + "/" + prefix + std::to_string(series.firstInstance + slice) + ".dcm");
    writeSlice(series, slice, paths.back());
  }
  return paths;
}

void rewriteSlice(const std::string& path, const std::function<void(DcmDataset&)>& change) {
  DcmFileFormat file;
  check(file.loadFile(path.c_str()));
  DcmDataset& data = *file.getDataset();
  // The transfer syntax read from the file is kept, so a JPEG slice stays JPEG and an uncompressed
  // one stays uncompressed after the change.
  const E_TransferSyntax syntax = data.getOriginalXfer();
  change(data);
  check(file.saveFile(path.c_str(), syntax));
}

namespace {

// The first fragment of the slice's JPEG data, in `file`.
DcmPixelItem& firstFragment(DcmFileFormat& file, const std::string& path) {
  // The caller owns `file` because the returned reference points into its data set; the fragment
  // is valid only while that object lives.
  check(file.loadFile(path.c_str()));
  DcmDataset& data = *file.getDataset();
  DcmElement* element = nullptr;
  check(data.findAndGetElement(DCM_PixelData, element));
  DcmPixelSequence* fragments = nullptr;
  DcmPixelItem* fragment = nullptr;
  // Asks for the representation in the syntax the file was read in, so the pixel data come back as
  // the stored compressed fragments and not as decoded pixels.
  check(static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(data.getOriginalXfer(),
                                                                           nullptr, fragments));
  check(fragments->getItem(fragment, 1)); // item 0 is the offset table
  return *fragment;
}

} // namespace

std::string jpegStream(const std::string& path) {
  DcmFileFormat file;
  DcmPixelItem& fragment = firstFragment(file, path);
  Uint8* bytes = nullptr;
  check(fragment.getUint8Array(bytes));
  // getLength is the fragment's stored length, so the stream includes any pad byte that made it
  // even.
  return std::string(reinterpret_cast<const char*>(bytes), fragment.getLength());
}

void replaceJpegStream(const std::string& path, const std::string& stream) {
  DcmFileFormat file;
  DcmPixelItem& fragment = firstFragment(file, path);
  std::string padded = stream;
  // A 1001-byte stream is stored as 1002 bytes, with a trailing zero.
  if (padded.size() % 2)
    padded += '\0'; // fragments are of even length
  check(fragment.putUint8Array(reinterpret_cast<const Uint8*>(padded.data()),
                               static_cast<unsigned long>(padded.size())));
  // Saves in the file's own JPEG syntax, so only the first fragment's bytes change.
  check(file.saveFile(path.c_str(), file.getDataset()->getOriginalXfer()));
}

void replaceJpegFragments(const std::string& path, const std::vector<std::string>& fragments,
                          const std::vector<uint32_t>& offsets) {
  DcmFileFormat file;
  check(file.loadFile(path.c_str()));
  DcmDataset& data = *file.getDataset();
  DcmElement* element = nullptr;
  check(data.findAndGetElement(DCM_PixelData, element));
  // The lambda takes its bytes by value, so padding an odd item changes only its own copy.
  const auto item = [](std::string bytes) {
    if (bytes.size() % 2)
      bytes += '\0'; // fragments are of even length
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    check(fragment->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size())));
    return fragment;
  };
  std::string table;
  for (const uint32_t offset : offsets)
    for (int byte = 0; byte < 4; ++byte)
      table += char(offset >> (8 * byte) & 0xFF);
  auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
  // The offset table has to be the first item of the sequence, ahead of the fragments, which
  // follow in order.
  check(sequence->insert(item(table)));
  for (const std::string& fragment : fragments)
    check(sequence->insert(item(fragment)));
  const E_TransferSyntax syntax = data.getOriginalXfer();
  // Replaces the pixel data's representation in the file's own syntax with the new sequence of
  // items.
  static_cast<DcmPixelData*>(element)->putOriginalRepresentation(syntax, nullptr, sequence);
  check(file.saveFile(path.c_str(), syntax));
}

std::vector<std::string> fragmentsOf(const std::string& stream, size_t bytes) {
  std::vector<std::string> fragments;
  // A 10-byte stream cut at 4 bytes gives fragments of 4, 4 and 2 bytes, and an empty stream gives
  // none.
  for (size_t at = 0; at < stream.size(); at += bytes)
    fragments.push_back(stream.substr(at, bytes));
  return fragments;
}
