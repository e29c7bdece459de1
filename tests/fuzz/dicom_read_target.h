// The fuzz target over the read of one DICOM file, shared by the libFuzzer
// binary and the replay test. The reader reads files, so the bytes go to a
// scratch file first; then the header read and, for an accepted file, the
// pixel read run in strict and in lenient mode. Then the same for the input's
// data set (what follows its file meta group, or all of it) deflated into a
// file of the deflated transfer syntax: a mutation of compressed bytes mostly
// just damages the stream, so this is how mutations reach the parse of an
// inflated data set. Every input must end in a refusal that leaves the record
// empty, or in a record whose "data" holds exactly imageW x imageH 16-bit
// samples; the reader must neither crash, hang nor allocate without bound
// (the sanitizers and the fuzzer's limits watch that).
#pragma once

#include "dicom_load.h"
#include "dicom_reader.h"
#include "ptree.h"
#include "regular_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

inline void writeScratch(const std::string& scratch, const std::string& bytes) {
  std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of the deflated transfer syntax whose data set is `dataSet`, deflated.
inline std::string deflatedFileOf(const std::string& dataSet) {
  static const char meta[] = "\x02\x00\x00\x00UL\x04\x00\x1e\x00\x00\x00"
                             "\x02\x00\x10\x00UI\x16\x00"
                             "1.2.840.10008.1.2.1.99";
  std::string file = std::string(128, '\0') + "DICM" + std::string(meta, sizeof meta - 1);
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return file;
  std::string compressed(deflateBound(&z, uLong(dataSet.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dataSet.data()));
  z.avail_in = uInt(dataSet.size());
  z.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
  z.avail_out = uInt(compressed.size());
  deflate(&z, Z_FINISH);
  compressed.resize(z.total_out);
  deflateEnd(&z);
  return file + compressed;
}

// "" when the file at `scratch` behaved; otherwise what went wrong.
inline std::string readScratch(const std::string& scratch) {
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

// "" when the input behaved; otherwise what went wrong.
inline std::string dicomReadTarget(const uint8_t* data, size_t size, const std::string& scratch) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  writeScratch(scratch, bytes);
  std::string problem = readScratch(scratch);
  if (!problem.empty())
    return problem;
  const DicomFileMeta meta = readFileMeta(std::make_shared<const RegularFile>(scratch.c_str()));
  if (meta.deflated)
    return "";
  const size_t dataSet = meta.dicm ? size_t(std::min<uint64_t>(meta.dataSetOffset, size)) : 0;
  writeScratch(scratch, deflatedFileOf(bytes.substr(dataSet)));
  problem = readScratch(scratch);
  return problem.empty() ? "" : "deflated: " + problem;
}
