// The fuzz target over the volume cache load, shared by the libFuzzer binary
// and the replay test. ImageStorage::readCache reads files by name, so the
// bytes go to a scratch file first; they are loaded on every core (the
// samples of large images read by the worker threads) and on one, each time
// into a storage that already holds a small volume. Every input must end in
// a refusal ("No images Error" with a reason) that leaves that volume as it
// was, or in a volume whose images hold width x height samples each and
// whose geometry is finite; both loads must end alike, sample for sample.
// The load must neither crash, hang, write into freed memory nor allocate
// without bound (the sanitizers and the fuzzer's limits watch that).
#pragma once

#include "image_storage.h"
#include "worker_pool.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace cacheFuzz {

constexpr int kPreviousSide = 2, kPreviousCount = 2;

// Loads a 2 x 2 x 2 volume of samples 0..7 into the storage.
inline void loadPrevious(ImageStorage& storage) {
  pnt header = pnt::make(tNameSpace);
  header.add("eventType", steps::EVENT_HEAD);
  header.add("dataX", kPreviousSide);
  header.add("dataY", kPreviousSide);
  pnt bp = pnt::make(tNameSpace);
  bp.add("rfov_mm", 2.0f);
  bp.add("imageThick", 1.0f);
  header.add("bp", bp.rNs());
  storage.event(header);
  for (int s = 0; s < kPreviousCount; ++s) {
    pnt image = pnt::make(tNameSpace);
    image.add("eventType", steps::EVENT_DATA);
    cArray data(tUshort, kPreviousSide, kPreviousSide, 1);
    for (int i = 0; i < kPreviousSide * kPreviousSide; ++i)
      data.ptr<unsigned short>()[i] = static_cast<unsigned short>(s * 4 + i);
    image.add("data", std::move(data));
    storage.event(image);
  }
  pnt end = pnt::make(tNameSpace);
  end.add("eventType", steps::EVENT_END);
  storage.event(end);
}

inline size_t sliceBytes(const ImageStorage& storage) {
  return size_t(storage.width) * size_t(storage.height) * sizeof(uint16_t);
}

// "" when the two storages hold the same volume, sample for sample.
inline std::string volumeDifference(const ImageStorage& a, const ImageStorage& b) {
  if (a.imageCount() != b.imageCount() || a.width != b.width || a.height != b.height)
    return "the volumes differ in size";
  for (int s = 0; s < a.imageCount(); ++s)
    if (std::memcmp(a.sliceData(s), b.sliceData(s), sliceBytes(a)) != 0)
      return "the volumes differ in slice " + std::to_string(s);
  if (a.pixelToWorld != b.pixelToWorld || a.center != b.center || a.extent != b.extent ||
      a.point != b.point)
    return "the volumes differ in geometry";
  return "";
}

} // namespace cacheFuzz

// "" when the input behaved; otherwise what went wrong.
inline std::string cacheReadTarget(const uint8_t* data, size_t size, const std::string& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ImageStorage previous, loads[2]; // on every core, on one
  std::string thrown[2];
  cacheFuzz::loadPrevious(previous);
  for (int i = 0; i < 2; ++i) {
    cacheFuzz::loadPrevious(loads[i]);
    workers::setLimit(i == 0 ? 0 : 1);
    try {
      loads[i].readCache(scratch.c_str());
    } catch (const char* text) {
      thrown[i] = text;
    }
  }
  workers::setLimit(0);

  if (thrown[0] != thrown[1] || loads[0].cacheFailure() != loads[1].cacheFailure())
    return "the load on every core ended otherwise than the one on one thread (" + thrown[0] +
           ": " + loads[0].cacheFailure() + " against " + thrown[1] + ": " +
           loads[1].cacheFailure() + ")";
  const std::string apart = cacheFuzz::volumeDifference(loads[0], loads[1]);
  if (!apart.empty())
    return "after the loads on every core and on one thread, " + apart;
  const ImageStorage& loaded = loads[0];
  if (!thrown[0].empty()) {
    if (thrown[0] != "No images Error" || loaded.cacheFailure().empty())
      return "a refused file threw \"" + thrown[0] + "\" with the reason \"" +
             loaded.cacheFailure() + "\"";
    const std::string changed = cacheFuzz::volumeDifference(previous, loaded);
    return changed.empty() ? "" : "a refused file changed the volume: " + changed;
  }
  if (!loaded.cacheFailure().empty())
    return "a loaded file has a reason for its refusal";
  if (loaded.width < 1 || loaded.height < 1 || !loaded.loaded())
    return "a loaded volume has no size";
  for (int s = 0; s < loaded.imageCount(); ++s) {
    const cArray& samples = loaded.images[size_t(s)]["data"].rCa();
    if (samples.elemTag != tUshort || samples.nx != loaded.width || samples.ny != loaded.height ||
        samples.nz != 1 || !samples.data)
      return "slice " + std::to_string(s) + " does not hold width x height samples";
  }
  if (!volume::allFinite(loaded.pixelToWorld) || !volume::allFinite(loaded.center) ||
      !volume::allFinite(loaded.extent) || !volume::allFinite(loaded.point))
    return "a loaded volume has a geometry that is not finite";
  return "";
}
