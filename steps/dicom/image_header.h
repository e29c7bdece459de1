// The attributes of a data set's header that decide whether the reader can
// read its image, and the one check of them (imageHeaderRefusal) that the
// scan of a folder, the inflate of a deflated data set and the pixel read all
// make: a file whose image the pixel read would refuse is named and skipped
// at the scan, and a deflated one before any of its pixels is inflated.
//
// The reader reads one layout: monochrome (MONOCHROME1 or MONOCHROME2), one
// sample per pixel, 9 to 16 bits stored in 16-bit words, at most
// kMaxImageSide on a side, values rescaled without a Modality LUT. The
// header comes from DCMTK's data set (imageHeaderOf) or from the walk of the
// encoded bytes (dicom_header_walk.h), which notes the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DcmItem;

// The values of the data set itself (not of nested items); none when absent.
struct ImageHeader {
  std::optional<uint16_t> rows, columns, bitsAllocated, bitsStored;
  std::optional<uint16_t> samplesPerPixel; // taken as 1 when absent
  std::optional<uint16_t> highBit;         // taken as Bits Stored - 1 when absent
  // The first value of Photometric Interpretation without its padding; ""
  // for an empty value.
  std::optional<std::string> photometric;
  bool modalityLut = false; // a Modality LUT Sequence (0028,3000)
};

// The line the pixel read has always printed for an image it cannot decode.
constexpr const char* kUndecodableLine = "image->getStatus() != EIS_Normal\n";

// Why the pixel read refuses an image of `header`, in the reader's words.
struct ImageRefusal {
  const char* line = nullptr; // the pixel read's line for standard output
  std::string reason;         // e.g. "3 samples per pixel; only 1 is supported"
};

// The refusal of an image of `header`; no line when the reader reads it.
ImageRefusal imageHeaderRefusal(const ImageHeader& header);

// The bytes of one frame of an image the reader reads: Rows x Columns words.
inline uint64_t frameBytes(const ImageHeader& header) {
  return uint64_t{header.rows.value_or(0)} * header.columns.value_or(0) * 2;
}

// The header of the data set itself (not of nested items), as DCMTK reads it.
ImageHeader imageHeaderOf(DcmItem& dataset);
