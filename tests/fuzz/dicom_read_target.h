// The fuzz target over the read of one DICOM file, shared by the libFuzzer
// binary and the replay test. DCMTK reads files by name, so the bytes go to a
// scratch file first; then the header read and, for an accepted file, the
// pixel read run in strict and in lenient mode. Every input must end in a
// refusal that leaves the record empty, or in a record whose "data" holds
// exactly imageW x imageH 16-bit samples; the reader must neither crash, hang
// nor allocate without bound (the sanitizers and the fuzzer's limits watch
// that).
#pragma once

#include "dicom_reader.h"
#include "ptree.h"

#include <cstdint>
#include <fstream>
#include <string>

// "" when the input behaved; otherwise what went wrong.
inline std::string dicomReadTarget(const uint8_t* data, size_t size, const std::string& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const bool reject : {true, false}) {
    DicomReader1 reader;
    reader.reject = reject;
    pnt record = pnt::make(tNameSpace);
    record.add("eventType", steps::EVENT_DATA);
    record.add("fullpath", scratch);
    if (!reader.readHeader(scratch.c_str(), record)) {
      if (!record.rNs().empty())
        return "a refused header left keys in the record";
      continue;
    }
    if (!reader.readImage(record, true)) {
      if (!record.rNs().empty())
        return "a refused image left keys in the record";
      continue;
    }
    const cArray& pixels = record["data"].rCa();
    if (pixels.elemTag != tUshort || pixels.nx != record["imageW"].rInt() ||
        pixels.ny != record["imageH"].rInt() || pixels.nz != 1 || !pixels.data)
      return "the pixels do not match the header";
  }
  return "";
}
