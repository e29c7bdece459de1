// The volume cache file: written from a loaded series, read back through the
// same staging, and refused (keeping the loaded volume) when it is truncated
// or corrupt.
#include "series_fixture.h"
#include "test_util.h"

#include "bio_fs.h"
#include "failing_new.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void writeRecords(const std::string& path, const std::vector<pnt>& records) {
  BIOfs out(path, BIOfs::Write);
  for (const pnt& r : records)
    r.write(out);
  out.close();
}

SeriesSpec fortySlices() {
  SeriesSpec spec;
  spec.width = 24;
  spec.height = 20;
  spec.count = 40;
  spec.rfov = 12;
  spec.thick = -1.5f;
  spec.entries = 2;
  spec.value = [](int x, int y, int s) { return (x * 37 + y * 91 + s * 13) % 4000 - 2000; };
  return spec;
}

// A storage loaded with `spec` and written to `path`.
void loadAndWrite(ImageStorage& storage, const SeriesSpec& spec, const std::string& path) {
  ASSERT_EQ(feed(storage, seriesRecords(spec)), "");
  storage.writeCache(path.c_str());
}

std::string readCacheError(ImageStorage& storage, const std::string& path) {
  try {
    storage.readCache(path.c_str());
  } catch (const char* text) {
    return text;
  }
  return "";
}

void expectSameVolume(const ImageStorage& a, const ImageStorage& b) {
  ASSERT_EQ(a.imageCount(), b.imageCount());
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int s = 0; s < a.imageCount(); ++s)
    ASSERT_EQ(std::memcmp(a.sliceData(s), b.sliceData(s), size_t(a.width * a.height) * 2), 0)
        << "slice " << s;
  EXPECT_EQ(a.pixelToWorld, b.pixelToWorld);
  EXPECT_EQ(a.center, b.center);
  EXPECT_EQ(a.extent, b.extent);
  EXPECT_EQ(a.roiMean, b.roiMean); // taken from the samples when the series is committed
  EXPECT_EQ(a.roiStdDev, b.roiStdDev);
}

// Reverses every multi-byte field of one namespace record at `p` (in the
// writer's order) and returns the position after it: the byte-swapped file a
// machine of the other byte order would have written.
size_t swapNamespace(std::string& b, size_t p);

template <size_t N> void swapField(std::string& b, size_t p) {
  std::reverse(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + N));
}
template <class T> T field(const std::string& b, size_t p) {
  T v;
  std::memcpy(&v, b.data() + p, sizeof v);
  return v;
}

size_t swapPayload(std::string& b, size_t p, uint32_t tag) {
  switch (tag) {
  case tChar:
  case tUchar:
    return p + 1;
  case tShort:
  case tUshort:
  case tHalf:
    swapField<2>(b, p);
    return p + 2;
  case tInt:
  case tUint:
  case tFloat:
    swapField<4>(b, p);
    return p + 4;
  case tDouble:
    swapField<8>(b, p);
    return p + 8;
  case tString: {
    const uint32_t len = field<uint32_t>(b, p);
    swapField<4>(b, p);
    return p + 4 + len;
  }
  case tNameSpace:
    return swapNamespace(b, p);
  case tArray: {
    const int32_t nx = field<int32_t>(b, p + 4), ny = field<int32_t>(b, p + 8),
                  nz = field<int32_t>(b, p + 12);
    const uint32_t elem = field<uint32_t>(b, p + 16);
    for (int i = 0; i < 5; ++i)
      swapField<4>(b, p + 4 * size_t(i));
    p += 20;
    const size_t n = size_t(nx) * size_t(ny) * size_t(nz);
    for (size_t i = 0; i < n; ++i)
      p = swapPayload(b, p, elem);
    return p;
  }
  case tNameSpaceArray: {
    const uint32_t n = field<uint32_t>(b, p + 4);
    swapField<4>(b, p);
    swapField<4>(b, p + 4);
    p += 8;
    for (uint32_t i = 0; i < n; ++i)
      p = swapNamespace(b, p);
    return p;
  }
  default:
    return p;
  }
}

size_t swapNamespace(std::string& b, size_t p) {
  const uint32_t count = field<uint32_t>(b, p + 12);
  swapField<8>(b, p);
  swapField<4>(b, p + 8);
  swapField<4>(b, p + 12);
  p += 16;
  std::vector<uint32_t> tags;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameLen = field<uint32_t>(b, p);
    swapField<4>(b, p);
    p += 4 + nameLen;
    tags.push_back(field<uint32_t>(b, p));
    swapField<4>(b, p);
    p += 4;
  }
  for (uint32_t tag : tags)
    p = swapPayload(b, p, tag);
  return p;
}

TEST(VolumeCache, FileHoldsHeaderImagesAndEndRecord) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  ImageStorage storage;
  CapturedOutput captured;
  loadAndWrite(storage, fortySlices(), path);

  const std::string bytes = readBytes(path);
  uint64_t expected = 0;
  BIOfs in(path, BIOfs::Read);
  std::vector<pnt> records;
  for (int i = 0; i < 42; ++i) {
    pnt r;
    r.read(in);
    expected += r.calcStoreSize();
    records.push_back(r);
  }
  EXPECT_EQ(bytes.size(), expected);
  EXPECT_EQ(in.bytesLeft(), 0);
  const pnt& head = records.front();
  EXPECT_EQ(head["eventType"].rInt(), steps::EVENT_HEAD);
  EXPECT_FALSE(head.exists("entries"));
  EXPECT_TRUE(head.exists("root"));
  EXPECT_TRUE(head.exists("seriesArrayHeader"));
  for (int i = 1; i <= 40; ++i)
    EXPECT_EQ(records[size_t(i)]["fullpath"].rString(), "/synthetic/" + std::to_string(i - 1));
  EXPECT_EQ(records.back()["eventType"].rInt(), steps::EVENT_END);
  EXPECT_EQ(folderNames(dir.path), std::set<std::string>{"volume.cache"}); // nothing beside it
}

TEST(VolumeCache, ReadsBackTheSameVolume) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  ImageStorage written;
  CapturedOutput captured;
  loadAndWrite(written, fortySlices(), path);

  ImageStorage read;
  read.entries = 9;
  captured.out.str("");
  ASSERT_EQ(readCacheError(read, path), "");
  EXPECT_NE(captured.out.str().find("\nread 40 images OK\n"), std::string::npos);
  expectSameVolume(written, read);
  EXPECT_EQ(read.entries, 9); // a cache volume carries no series list
  EXPECT_EQ(read.header["filename"].rString(), "/synthetic");
}

TEST(VolumeCache, ReadsAByteSwappedFile) {
  TempDir dir;
  const std::string path = dir / "volume.cache", swapped = dir / "swapped.cache";
  ImageStorage written;
  CapturedOutput captured;
  loadAndWrite(written, fortySlices(), path);
  std::string bytes = readBytes(path);
  for (size_t p = 0; p < bytes.size();)
    p = swapNamespace(bytes, p);
  ASSERT_NE(bytes, readBytes(path));
  writeBytes(swapped, bytes);

  ImageStorage read;
  ASSERT_EQ(readCacheError(read, swapped), "");
  expectSameVolume(written, read);
}

TEST(VolumeCache, NoVolumeFromAMissingPathADirectoryOrAnEmptySeries) {
  TempDir dir;
  const std::string empty = dir / "empty.cache";
  writeRecords(empty, {makeHeader(SeriesSpec{}), makeEnd()});
  const struct {
    std::string path;
    size_t readErrors;
  } cases[] = {{dir / "missing", 1}, {dir.path, 1}, {empty, 2}};
  for (const auto& c : cases) {
    ImageStorage storage;
    CapturedOutput captured;
    EXPECT_EQ(readCacheError(storage, c.path), "No images Error") << c.path;
    EXPECT_EQ(captured.err.str(),
              c.readErrors == 1 ? "Image Read Error" : "Image Read ErrorImage Read Error");
    EXPECT_FALSE(storage.loaded());
  }
}

// Truncated and corrupt files are refused and the loaded volume stays.
TEST(VolumeCache, BadFilesNeverReplaceTheLoadedVolume) {
  TempDir dir;
  const std::string good = dir / "good.cache", bad = dir / "bad.cache";
  ImageStorage storage;
  CapturedOutput captured;
  SeriesSpec small;
  small.count = 9;
  loadAndWrite(storage, small, good);
  const std::string bytes = readBytes(good);

  ImageStorage loaded;
  SeriesSpec other = fortySlices();
  ASSERT_EQ(feed(loaded, seriesRecords(other)), "");
  ImageStorage reference;
  ASSERT_EQ(feed(reference, seriesRecords(other)), "");

  auto expectRefused = [&](const std::string& what) {
    EXPECT_EQ(readCacheError(loaded, bad), "No images Error") << what;
    expectSameVolume(reference, loaded);
  };

  // Cut inside image 5, right before the end record, and at random points.
  const size_t header = size_t(makeHeader(small).calcStoreSize()) - 8; // without "entries"
  const size_t image = size_t(makeImage(small, 0).calcStoreSize());
  std::vector<size_t> cuts = {header + 5 * image + image / 2, bytes.size() - 16, 1, 0};
  std::mt19937 random(7);
  for (int i = 0; i < 10; ++i)
    cuts.push_back(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random));
  for (size_t cut : cuts) {
    writeBytes(bad, bytes.substr(0, cut));
    expectRefused("cut at " + std::to_string(cut));
  }

  // Records that parse but do not hold what the header promises.
  const struct {
    const char* what;
    std::function<void(std::vector<pnt>&)> spoil;
  } corrupt[] = {
      {"511 wide data", [](auto& r) { r[3]["data"].rCa() = cArray(tUshort, 7, 8, 1); }},
      {"float data", [](auto& r) { r[3]["data"].rCa() = cArray(tFloat, 8, 8, 1); }},
      {"imageThick 0", [](auto& r) { r[0]["bp"]["imageThick"].rFloat() = 0; }},
      {"no bp", [](auto& r) { r[0].erase("bp"); }},
      {"image without eventType", [](auto& r) { r[2].erase("eventType"); }},
      {"huge width", [](auto& r) { r[0]["dataX"].rInt() = 2000000000; }},
  };
  for (const auto& c : corrupt) {
    std::vector<pnt> records = seriesRecords(small);
    c.spoil(records);
    writeRecords(bad, records);
    expectRefused(c.what);
  }

  // An array record that claims far more elements than the file holds.
  std::string huge = bytes;
  const std::string dataKey = std::string("data") + '\0';
  const size_t key = huge.find(dataKey, header);
  ASSERT_NE(key, std::string::npos);
  const size_t arrayRecord =
      huge.find(std::string("\x0c\0\0\0", 4) + std::string("\x08\0\0\0", 4), key);
  ASSERT_NE(arrayRecord, std::string::npos);
  const int32_t nx = 1 << 30;
  std::memcpy(&huge[arrayRecord + 4], &nx, 4);
  writeBytes(bad, huge);
  expectRefused("huge nx");
}

// Geometry that is not finite, or a zero slice step, would put the volume
// and the cursor at "nan": such a file is refused and says why.
TEST(VolumeCache, NonFiniteGeometryIsRefusedWithItsReason) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const char* const position = "slice position in the header is not a finite number";
  const char* const step = "slice step in the header is zero or not a finite number";
  const struct {
    const char* key;
    float value;
    const char* reason;
  } cases[] = {
      {"ImagePositionX", nan, position},
      {"ImagePositionY", -inf, position},
      {"ImagePositionZ", inf, position},
      {"pixelSpacing_mm", nan, "pixel spacing in the header is not a finite number"},
      {"rfov_mm", inf, "field of view in the header is not a positive number"},
      {"imageThick", nan, step},
      {"imageThick", inf, step},
      {"imageThick", 0, step},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    std::vector<pnt> records = seriesRecords(SeriesSpec{});
    records[0]["bp"][c.key].rFloat() = c.value;
    writeRecords(path, records);
    ImageStorage storage;
    CapturedOutput captured;
    EXPECT_EQ(readCacheError(storage, path), "No images Error");
    EXPECT_EQ(captured.err.str(), "Image Read Error");
    EXPECT_EQ(storage.cacheFailure(), c.reason);
    EXPECT_FALSE(storage.loaded());
  }
  // A sound file reads, and a truncated one ends with the stream's text.
  ImageStorage storage;
  CapturedOutput captured;
  writeRecords(path, seriesRecords(SeriesSpec{}));
  ASSERT_EQ(readCacheError(storage, path), "");
  EXPECT_EQ(storage.cacheFailure(), "");
  const std::string bytes = readBytes(path);
  writeBytes(path, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(readCacheError(storage, path), "No images Error");
  EXPECT_EQ(storage.cacheFailure(), "read error");
}

// Finite numbers whose geometry is not: a position or a slice step of 3e38
// puts the centre or the far side of the volume at infinity, a field of view
// of 3e38 or of almost nothing leaves no inverse for the pixel under a point,
// a step of 2e19 no finite slab step. Such a file is refused with the
// reason, as a non-finite number is; large numbers whose geometry stays
// finite load.
TEST(VolumeCache, OverflowingGeometryIsRefusedWithItsReason) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  const char* const reason = "volume size or position from the header is not a finite number";
  const struct {
    const char* key;
    float value;
    const char* reason; // nullptr: loads
  } cases[] = {
      {"ImagePositionX", 3e38f, reason},  {"ImagePositionY", -3e38f, reason},
      {"ImagePositionZ", 3e38f, reason},  {"imageThick", 3e38f, reason},
      {"imageThick", -3e38f, reason},     {"imageThick", 2e19f, reason},
      {"rfov_mm", 3e38f, reason},         {"rfov_mm", 1e-39f, reason},
      {"ImagePositionX", 1e37f, nullptr}, {"imageThick", 1e18f, nullptr},
      {"rfov_mm", 1e15f, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.value);
    std::vector<pnt> records = seriesRecords(SeriesSpec{});
    records[0]["bp"][c.key].rFloat() = c.value;
    writeRecords(path, records);
    ImageStorage storage;
    CapturedOutput captured;
    if (!c.reason) {
      ASSERT_EQ(readCacheError(storage, path), "");
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(storage.center[i]));
        EXPECT_TRUE(std::isfinite(storage.extent[i]));
        EXPECT_TRUE(std::isfinite(storage.point[i]));
      }
      continue;
    }
    EXPECT_EQ(readCacheError(storage, path), "No images Error");
    EXPECT_EQ(captured.err.str(), "Image Read Error");
    EXPECT_EQ(storage.cacheFailure(), c.reason);
    EXPECT_FALSE(storage.loaded());
  }
}

// Slices of 72 KB: their samples are read by the worker threads.
SeriesSpec largeSlices() {
  SeriesSpec spec;
  spec.width = spec.height = 192;
  spec.count = 12;
  spec.rfov = 134;
  spec.value = [](int x, int y, int s) { return (x * 7 + y * 131 + s * 977) % 6000 - 3000; };
  return spec;
}

// What a load threw, and why it committed nothing ("" when it did).
struct LoadOutcome {
  std::string thrown, failure;
};

// Loads `path` on one thread and on every core, each time into a storage
// holding `before` (when given); expects the same texts from both and the
// volume of `expected` in both. Returns the outcome of the load on every core.
LoadOutcome loadOnOneAndEveryCore(const std::string& path, const std::vector<pnt>& before,
                                  const ImageStorage& expected) {
  ImageStorage storages[2];
  std::string thrown[2], out[2], err[2];
  for (int i = 0; i < 2; ++i) {
    CapturedOutput captured;
    if (!before.empty()) {
      EXPECT_EQ(feed(storages[i], before), "");
    }
    captured.out.str("");
    workers::setLimit(i == 0 ? 1 : 0);
    thrown[i] = readCacheError(storages[i], path);
    workers::setLimit(0);
    out[i] = captured.out.str();
    err[i] = captured.err.str();
  }
  EXPECT_EQ(thrown[0], thrown[1]);
  EXPECT_EQ(storages[0].cacheFailure(), storages[1].cacheFailure());
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(err[0], err[1]);
  for (const ImageStorage& storage : storages)
    expectSameVolume(expected, storage);
  return {thrown[1], storages[1].cacheFailure()};
}

// The samples of large images are read by the worker threads while the
// records are replayed: the volume, the console output and every refusal are
// those of a load on one thread.
TEST(VolumeCache, LoadOnEveryCoreIsTheOneThreadLoad) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  const SeriesSpec spec = largeSlices();
  std::vector<pnt> records = seriesRecords(spec);
  records[0].erase("entries");
  writeRecords(path, records);
  const std::string bytes = readBytes(path);

  // A sound file: the samples as written.
  ImageStorage written;
  {
    CapturedOutput captured;
    ASSERT_EQ(feed(written, seriesRecords(spec)), "");
  }
  EXPECT_EQ(loadOnOneAndEveryCore(path, {}, written).thrown, "");

  // Bad files, loaded over another volume, which they must leave as it was.
  const std::vector<pnt> other = seriesRecords(fortySlices());
  ImageStorage otherVolume;
  {
    CapturedOutput captured;
    ASSERT_EQ(feed(otherVolume, other), "");
  }
  std::vector<std::pair<std::string, std::string>> bad; // what, bytes
  const size_t header = size_t(records[0].calcStoreSize());
  const size_t image = size_t(records[1].calcStoreSize());
  for (const size_t cut : {header + image / 2, header + 3 * image + 100, header + 7 * image - 1,
                           bytes.size() - 16, bytes.size() - 1})
    bad.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
  // Image 4 narrower than the header says, and image 4 failing after its
  // samples went to the workers (an entry after "data" holds a namespace
  // record whose tag is no tag).
  const std::string spoiledPath = dir / "spoiled.cache";
  std::vector<pnt> spoiled = records;
  spoiled[5] = pnt::from(records[5].rNs());
  spoiled[5].erase("data");
  spoiled[5].add("data", cArray(tUshort, 191, 192, 1));
  writeRecords(spoiledPath, spoiled);
  bad.emplace_back("image 4 narrower", readBytes(spoiledPath));
  pnt tail = pnt::make(tNameSpace);
  tail.add("a", 1);
  spoiled[5] = pnt::from(records[5].rNs());
  spoiled[5].add("zz", tail.rNs());
  writeRecords(spoiledPath, spoiled);
  std::string tagless = readBytes(spoiledPath);
  size_t endOfImage4 = 0;
  for (size_t r = 0; r <= 5; ++r)
    endOfImage4 += size_t(spoiled[r].calcStoreSize());
  const size_t tagAt = endOfImage4 - size_t(tail.calcStoreSize()) + 8;
  ASSERT_EQ(field<uint32_t>(tagless, tagAt), uint32_t(tNameSpace));
  tagless[tagAt] = 99;
  bad.emplace_back("image 4 with a bad record after its samples", tagless);

  for (const auto& [what, file] : bad) {
    SCOPED_TRACE(what);
    writeBytes(path, file);
    EXPECT_EQ(loadOnOneAndEveryCore(path, other, otherVolume).thrown, "No images Error");
  }
}

// The offset in `bytes` of the first array record of nx x 1 x 1 elements of
// type `elemTag`.
size_t arrayRecordAt(const std::string& bytes, int32_t nx, uint32_t elemTag) {
  std::string head;
  for (const uint32_t field : {tArray, uint32_t(nx), 1u, 1u, elemTag})
    head.append(reinterpret_cast<const char*>(&field), sizeof field);
  return bytes.find(head);
}

// A namespace array of two elements: element 0 holds kSamples samples, far
// more than are read at once, element 1 one small entry.
constexpr int32_t kSamples = 400000;
cNameSpaceArray largeThenSmall() {
  pnt element0 = pnt::make(tNameSpace), element1 = pnt::make(tNameSpace);
  element0.add("samples", cArray(tUshort, kSamples, 1, 1));
  element1.add("a", 1);
  cNameSpaceArray list;
  list.push_back(element0);
  list.push_back(element1);
  return list;
}

// A record fails after some of its samples went to the worker threads: a
// namespace array whose element 0 holds a large array and whose element 1
// is cut short or has a bad tag, or a header cut three bytes after a large
// float array. The memory of the failed record is freed only once nothing is
// read into it any more (the sanitizers watch that), and the refusal is that
// of a load on one thread.
TEST(VolumeCache, RecordFailingAfterItsSamplesWentToTheWorkers) {
  TempDir dir;
  const std::string path = dir / "volume.cache";
  std::vector<pnt> records = seriesRecords(largeSlices());
  records[0].erase("entries");
  const std::vector<pnt> other = seriesRecords(fortySlices());
  ImageStorage otherVolume;
  {
    CapturedOutput captured;
    ASSERT_EQ(feed(otherVolume, other), "");
  }

  const cNameSpaceArray list = largeThenSmall();
  const size_t element1Size = size_t(list[1].calcStoreSize());

  const struct {
    size_t record; // that gets the array, as its last entry
    bool badTag;   // else element 1 loses its last byte
    const char* reason;
  } cases[] = {{0, false, "read error"},
               {0, true, "Read Error"},
               {3, false, "read error"},
               {3, true, "Read Error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.record) + (c.badTag ? " bad tag" : " cut"));
    std::vector<pnt> spoiled = records;
    spoiled[c.record] = pnt::from(records[c.record].rNs());
    spoiled[c.record].add("zz", list);
    writeRecords(path, spoiled);
    std::string bytes = readBytes(path);
    size_t recordEnd = 0;
    for (size_t r = 0; r <= c.record; ++r)
      recordEnd += size_t(spoiled[r].calcStoreSize());
    const size_t element1At = recordEnd - element1Size;
    ASSERT_EQ(field<uint32_t>(bytes, element1At + 8), uint32_t(tNameSpace));
    ASSERT_EQ(arrayRecordAt(bytes, kSamples, tUshort) + 20 + 2 * size_t(kSamples),
              element1At); // the samples end where element 1 begins
    if (c.badTag)
      bytes[element1At + 8] = 99;
    else
      bytes.resize(recordEnd - 1);
    writeBytes(path, bytes);
    const LoadOutcome outcome = loadOnOneAndEveryCore(path, other, otherVolume);
    EXPECT_EQ(outcome.thrown, "No images Error");
    EXPECT_EQ(outcome.failure, c.reason);
  }

  // A header cut three bytes after a large float array, its first payload.
  constexpr int32_t kFloats = 50000;
  std::vector<pnt> spoiled = records;
  spoiled[0] = pnt::from(records[0].rNs());
  spoiled[0].add("bigFloats", cArray(tFloat, kFloats, 1, 1));
  writeRecords(path, spoiled);
  const std::string bytes = readBytes(path);
  const size_t floatsAt = arrayRecordAt(bytes, kFloats, tFloat);
  ASSERT_LT(floatsAt, size_t(spoiled[0].calcStoreSize()));
  writeBytes(path, bytes.substr(0, floatsAt + 20 + 4 * size_t(kFloats) + 3));
  const LoadOutcome outcome = loadOnOneAndEveryCore(path, other, otherVolume);
  EXPECT_EQ(outcome.thrown, "No images Error");
  EXPECT_EQ(outcome.failure, "read error");
}

// Every allocation of a load can fail. The load then refuses the file or
// throws, never frees memory that is still being read into (the sanitizers
// watch that), never hangs, keeps the previous volume and leaves nothing
// staged that a later end record could commit; a load that gets past the
// failure gives the whole volume. The images are read on the workers in
// several parts each; the spoiled files fail in an image record, after a
// large element of a namespace array or at a key listed twice (whose text
// needs memory of its own).
TEST(VolumeCache, EveryAllocationFailureOfALoadIsSurvived) {
  TempDir dir;
  const std::string sound = dir / "sound.cache", cut = dir / "cut.cache",
                    twice = dir / "twice.cache", endOnly = dir / "end.cache";
  SeriesSpec spec;
  spec.width = 1024;
  spec.height = 640;
  spec.count = 3;
  spec.rfov = 200;
  std::vector<pnt> records = seriesRecords(spec);
  records[0].erase("entries");
  writeRecords(sound, records);
  writeRecords(endOnly, {makeEnd()});
  const std::string bytes = readBytes(sound);
  const size_t image2At = size_t(records[0].calcStoreSize() + records[1].calcStoreSize());
  std::string twiceBytes = bytes;
  const size_t vmin = twiceBytes.find("vmin", image2At);
  ASSERT_NE(vmin, std::string::npos);
  twiceBytes.replace(vmin, 4, "vmax");
  writeBytes(twice, twiceBytes);
  records[2] = pnt::from(records[2].rNs());
  records[2].add("zz", largeThenSmall());
  writeRecords(cut, records);
  writeBytes(cut, readBytes(cut).substr(0, image2At + size_t(records[2].calcStoreSize()) - 1));

  const std::vector<pnt> other = seriesRecords(fortySlices());
  ImageStorage previous, expected, unfailed;
  {
    CapturedOutput captured;
    ASSERT_EQ(feed(previous, other), "");
    ASSERT_EQ(feed(expected, seriesRecords(spec)), "");
    ASSERT_EQ(readCacheError(unfailed, sound), ""); // also starts the worker threads
  }
  expectSameVolume(expected, unfailed);

  for (const std::string& path : {sound, cut, twice}) {
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(path + ", allocation " + std::to_string(n) + " fails");
      ASSERT_LT(n, 100000u);
      ImageStorage storage;
      CapturedOutput captured;
      ASSERT_EQ(feed(storage, other), "");
      std::string thrown;
      failingNew::arm(n);
      try {
        storage.readCache(path.c_str());
      } catch (const char* text) {
        thrown = text;
      } catch (const std::bad_alloc&) {
        thrown = "bad_alloc";
      }
      const bool failed = failingNew::disarm();
      std::cout.clear(); // a stream that could not grow its buffer keeps its bad bit
      std::cerr.clear();
      expectSameVolume(thrown.empty() ? expected : previous, storage);
      if (!thrown.empty()) {
        EXPECT_EQ(readCacheError(storage, endOnly), "No images Error");
        expectSameVolume(previous, storage);
      }
      if (!failed) {
        EXPECT_EQ(thrown, path == sound ? "" : "No images Error");
        break;
      }
    }
  }
}

TEST(VolumeCache, UnwritablePathThrowsAndKeepsWhatWasThere) {
  TempDir dir;
  ImageStorage storage;
  CapturedOutput captured;
  ASSERT_EQ(feed(storage, seriesRecords(SeriesSpec{})), "");
  const std::string noDir = dir / "no/such/dir/volume.cache";
  EXPECT_THROW(storage.writeCache(noDir.c_str()), const char*);
  EXPECT_FALSE(fs::exists(noDir));
  EXPECT_THROW(storage.writeCache(dir.path.c_str()), const char*);
  EXPECT_TRUE(fs::is_directory(dir.path));

  ImageStorage empty;
  EXPECT_THROW(empty.writeCache((dir / "x").c_str()), const char*);
  EXPECT_FALSE(fs::exists(dir / "x"));
}

} // namespace
