// Byte format: golden bytes, store sizes, round trips, records of the other
// byte order (fixtures from an independent encoder, tests/data), the text
// rule, and refusal of hostile input.
#include "bio_fs.h"
#include "bio_mem.h"
#include "ptree_test_util.h"
#include "test_data.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string bytesOf(const pnt& tree) {
  BIOmem out;
  tree.write(out);
  return out.bytes();
}

pnt readTree(const std::string& bytes) {
  BIOmem in(bytes);
  pnt tree;
  tree.read(in);
  EXPECT_EQ(in.bytesLeft(), 0);
  return tree;
}

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string fixture(const char* name) {
  return fileBytes(std::string(ISOSLAB_SOURCE_DIR) + "/tests/data/" + name);
}

// Little-endian fields for hand-made records.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string head(const std::string& name, uint32_t tag) {
  return le32(uint32_t(name.size() + 1)) + name + '\0' + le32(tag);
}
std::string nsRecord(uint32_t count, const std::string& body) {
  return le64(16 + body.size()) + le32(tNameSpace) + le32(count) + body;
}

template <class T>
cArray arrayOf(uint32_t tag, int nx, int ny, int nz, std::initializer_list<T> v) {
  cArray a(tag, nx, ny, nz);
  std::memcpy(a.data, v.begin(), v.size() * sizeof(T));
  return a;
}

// Counts what is written without keeping it, so a block of gigabytes is never
// read: its untouched pages stay virtual.
class CountingSink : public BIO {
public:
  void write(const char* data, int n) override { calls.push_back({data, n}); }
  struct Call {
    const char* data;
    int n;
  };
  std::vector<Call> calls;
};

// Produces an array record of `dataBytes` bytes without holding it: the head
// given, then data bytes that are zero except the first and last byte of each
// read, which carry marker(offset). The reader stores the data in a fresh
// zero-filled block, so the zeros are left as they are; writing them would
// commit the whole block.
class ArrayRecordSource : public BIO {
public:
  ArrayRecordSource(std::string head, uint64_t dataBytes)
      : head_(std::move(head)), size_(head_.size() + dataBytes) {}

  void read(char* data, int n) override {
    counts.push_back(n);
    if (n < 0 || uint64_t(n) > size_ - position_)
      throw "read error";
    for (; n > 0 && position_ < head_.size(); --n)
      *data++ = head_[position_++];
    if (n == 0)
      return;
    const uint64_t first = position_ - head_.size(), last = first + uint64_t(n) - 1;
    data[0] = marker(first);
    data[n - 1] = marker(last);
    marked.push_back(first);
    marked.push_back(last);
    position_ += uint64_t(n);
  }
  int64_t bytesLeft() const override { return int64_t(size_ - position_); }

  static char marker(uint64_t offset) { return char(1 + offset % 251); }

  std::vector<int> counts;      // of every read call
  std::vector<uint64_t> marked; // data offsets holding a marker

private:
  std::string head_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// The tree of tests/data/make_ptree_samples.py.
pnt sampleTree() {
  pnt r = newNameSpace();
  r.add("a", -5);
  r.add("c", 'Q');
  r.add("d", 1234.5678);
  r.add("f", 0.1f);
  r.add("h", half(1.5f));
  r.add("sh", short(-2));
  r.add("uc", static_cast<unsigned char>(200));
  r.add("ui", 4000000000u);
  r.add("us", static_cast<unsigned short>(65000));
  r.add("s", "hello");
  r.add("u16", arrayOf<unsigned short>(tUshort, 3, 2, 1, {1, 2, 3, 4, 5, 65535}));
  r.add("f32", arrayOf<float>(tFloat, 2, 2, 1, {0.5f, -3.25f, 65536.0f, 0.1f}));
  r.add("f64", arrayOf<double>(tDouble, 1, 1, 2, {0.25, -1e300}));
  r.add("h16", arrayOf<half>(tHalf, 3, 1, 1, {half(0.5f), half(-2.0f), half(65504.0f)}));
  r.add("i32", arrayOf<int32_t>(tInt, 1, 3, 1, {-2, 0x01020304, INT32_MIN}));
  r.add("i8", arrayOf<char>(tChar, 2, 1, 1, {'A', 'B'}));
  cNameSpaceArray list;
  list.pushNew().add("k", "v");
  list.pushNew().add("n", static_cast<unsigned short>(7));
  r.add("list", list);
  r.add("native", cNameSpace());
  r["native"].add("x", 7);
  r["native"].add("y", arrayOf<float>(tFloat, 2, 1, 1, {1.5f, -2.0f}));
  return r;
}

TEST(PtreeFormat, GoldenBytes) {
  EXPECT_EQ(bytesOf(newNameSpace()), nsRecord(0, ""));
  EXPECT_EQ(nsRecord(0, "").size(), 16u);
  pnt one = newNameSpace();
  one.add("a", 1);
  const std::string expected =
      le64(30) + le32(11) + le32(1) + le32(2) + std::string("a\0", 2) + le32(5) + le32(1);
  EXPECT_EQ(bytesOf(one), expected);
}

TEST(PtreeFormat, WriterMatchesTheIndependentEncoder) {
  EXPECT_EQ(bytesOf(sampleTree()), fixture("ptree_sample_le.bin"));
}

TEST(PtreeFormat, OtherByteOrderReadsBackTheSameTree) {
  pnt fromBigEndian = readTree(fixture("ptree_sample_be.bin"));
  EXPECT_EQ(dumpText(fromBigEndian), dumpText(sampleTree()));
  // Written again natively, every field and array element matches.
  EXPECT_EQ(bytesOf(fromBigEndian), fixture("ptree_sample_le.bin"));
}

TEST(PtreeFormat, StoreSizeEqualsBytesWrittenAndTreesRoundTrip) {
  std::vector<pnt> trees;
  trees.push_back(newNameSpace());
  trees.push_back(sampleTree());
  pnt edge = newNameSpace();
  edge.add("emptyText", "");
  edge.add("zeroDim", cArray(tFloat, 0, 5, 6));
  edge.add("defaultArray", cArray());
  edge.add("emptyList", cNameSpaceArray());
  edge.add("nested", cNameSpace());
  edge["nested"].add("deeper", cNameSpace());
  edge["nested"]["deeper"].add("v", 2.0);
  edge.add("long", std::string(4094, 'x'));
  edge.add(std::string(4094, 'k'), 1);
  trees.push_back(edge);
  for (const pnt& tree : trees) {
    const std::string bytes = bytesOf(tree);
    EXPECT_EQ(tree.calcStoreSize(), bytes.size());
    pnt back = readTree(bytes);
    EXPECT_EQ(dumpText(back), dumpText(tree));
    EXPECT_EQ(bytesOf(back), bytes);
  }
}

TEST(PtreeFormat, ArrayRecordSizes) {
  struct Case {
    cArray array;
    uint64_t size;
  };
  Case cases[] = {{cArray(tUshort, 2, 3, 1), 32},
                  {cArray(tFloat, 0, 5, 6), 20},
                  {cArray(tDouble, 2, 2, 2), 84},
                  {cArray(), 20}};
  for (Case& c : cases) {
    BIOmem out;
    c.array.write(out);
    EXPECT_EQ(out.bytes().size(), c.size);
    EXPECT_EQ(c.array.calcStoreSize(), c.size);
  }
  EXPECT_EQ(pnt::from("abc").calcStoreSize(), 8u);
  EXPECT_EQ(pnt().calcStoreSize(), 0u);
}

// BIO calls take an int count: a 2 GiB block goes through in several calls,
// each of 1..INT_MAX bytes, that tile the block in order.
TEST(PtreeFormat, TwoGiBBlockIsWrittenAndReadInChunks) {
  const int32_t nx = 1 << 16, ny = 1 << 15;
  const uint64_t dataBytes = uint64_t(nx) * uint64_t(ny);
  ASSERT_GT(dataBytes, uint64_t(INT_MAX));
  {
    const cArray big(tUchar, nx, ny, 1);
    ASSERT_NE(big.data, nullptr);
    CountingSink out;
    big.write(out);
    uint64_t total = 0;
    int dataCalls = 0;
    const char* next = reinterpret_cast<const char*>(big.data);
    for (const CountingSink::Call& call : out.calls) {
      EXPECT_GT(call.n, 0);
      total += uint64_t(call.n);
      if (call.data == next) {
        next += call.n;
        ++dataCalls;
      }
    }
    EXPECT_EQ(total, big.calcStoreSize());
    EXPECT_EQ(next, reinterpret_cast<const char*>(big.data) + dataBytes);
    EXPECT_GE(dataCalls, 2);
  }

  ArrayRecordSource in(le32(tArray) + le32(nx) + le32(ny) + le32(1) + le32(tUchar), dataBytes);
  cArray back;
  back.read(in);
  EXPECT_EQ(in.bytesLeft(), 0);
  EXPECT_GT(*std::min_element(in.counts.begin(), in.counts.end()), 0);
  EXPECT_GE(in.marked.size(), 4u); // two data reads or more
  EXPECT_EQ(back.elemTag, tUchar);
  EXPECT_EQ(back.nx, nx);
  EXPECT_EQ(back.ny, ny);
  EXPECT_EQ(back.nz, 1);
  ASSERT_NE(back.data, nullptr);
  for (uint64_t offset : in.marked)
    EXPECT_EQ(char(back.data[offset]), ArrayRecordSource::marker(offset)) << offset;
  EXPECT_EQ(in.marked.front(), 0u);
  EXPECT_EQ(in.marked.back(), dataBytes - 1);
}

TEST(PtreeFormat, TagZeroEntryWritesItsHeadOnlyAndPrintsError) {
  pnt n = newNameSpace();
  n.addNew("e", 0);
  testing::internal::CaptureStdout();
  const std::string bytes = bytesOf(n);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
  EXPECT_EQ(bytes, nsRecord(1, head("e", 0)));
  testing::internal::CaptureStdout();
  pnt back = readTree(bytes);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
  EXPECT_TRUE(back.exists("e"));
  EXPECT_TRUE(back["e"].empty());
}

TEST(PtreeFormat, WriterRefusesBeforeTheFirstByte) {
  struct Case {
    const char* what;
    std::function<void(pnt&)> build;
    const char* text;
  };
  const Case cases[] = {
      {"long text", [](pnt& n) { n["inner"].add("t", std::string(4095, 'x')); }, "text too long"},
      {"long name", [](pnt& n) { n["inner"].add(std::string(5000, 'n'), 1); }, "text too long"},
      {"declared tag broken",
       [](pnt& n) { n["inner"].addNew("i", tInt), n["inner"]["i"] = pnt::from(1.0f); },
       "varitype::getv() type error!"},
      {"empty node declared int",
       [](pnt& n) { n["inner"].addNew("i", tInt), n["inner"]["i"] = pnt(); },
       "varitype::getv() type error!"},
  };
  for (const Case& c : cases) {
    pnt n = newNameSpace();
    n.add("first", 1);
    n.add("inner", cNameSpace());
    c.build(n);
    BIOmem out;
    EXPECT_EQ(thrownText([&] { n.write(out); }), c.text) << c.what;
    EXPECT_EQ(out.bytes().size(), 0u) << c.what;
  }
  BIOmem out;
  EXPECT_EQ(thrownText([&] { pnt().write(out); }), "MustBe pnt ");
  EXPECT_EQ(thrownText([&] { pnt::from(1).write(out); }), "varitype::getv() type error!");
}

TEST(PtreeFormat, ReadErrors) {
  const std::string bad12 = le64(16) + le32(tArray) + le32(0);
  const std::string badList = nsRecord(1, head("l", tNameSpaceArray) + le32(99) + le32(0));
  const std::string twice = nsRecord(2, head("n", tInt) + head("n", tInt) + le32(1) + le32(2));
  const std::string sample = fixture("ptree_sample_le.bin");
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"first tag 12", bad12, "Read Error"},
      {"bad namespace-array tag", badList, "read error"},
      {"name listed twice", twice, "[n] already found"},
      {"cut mid-record", sample.substr(0, sample.size() - 3), "read error"},
      {"cut in a head", sample.substr(0, 20), "read error"},
      {"nothing", "", "read error"},
  };
  for (const Case& c : cases) {
    BIOmem in(c.bytes);
    pnt tree = pnt::from(1);
    EXPECT_EQ(thrownText([&] { tree.read(in); }), c.text) << c.what;
    EXPECT_EQ(tree.tag(), tNameSpace) << c.what;
  }
  BIOmem in(bad12);
  pnt tree;
  thrownText([&] { tree.read(in); });
  EXPECT_TRUE(tree.rNs().empty());
}

TEST(PtreeFormat, FailedReadLeavesAPartialTree) {
  const std::string full = bytesOf(sampleTree());
  BIOmem in(full.substr(0, full.size() - 1));
  pnt tree;
  EXPECT_EQ(thrownText([&] { tree.read(in); }), "read error");
  EXPECT_EQ(tree["a"].rInt(), -5); // read before the cut
  EXPECT_EQ(tree["list"].rNsa().size(), 2u);
  EXPECT_TRUE(tree.exists("us")); // listed, payload after the cut
}

// A stream that reads on the workers takes the bytes of a large block after the
// read that asked for it has returned. A record refused in a later element of
// a list must leave the elements before in the tree, which holds them for the
// caller until the stream has taken their bytes; the blocks of a list dropped
// at the refusal would be written into freed memory.
TEST(PtreeFormat, ListCutShortKeepsTheBlocksItsElementsAwait) {
  workers::setLimit(0);
  if (workers::count() < 2)
    GTEST_SKIP() << "one core: blocks are read at once";
  const std::string block(1 << 20, 'b');
  pnt first = newNameSpace(), second = newNameSpace();
  first.add("data", cArray(tUchar, int32_t(block.size()), 1, 1));
  std::memcpy(first["data"].rCa().data, block.data(), block.size());
  second.add("x", 7);
  cNameSpaceArray list;
  list.push_back(first);
  list.push_back(second);
  pnt tree = newNameSpace();
  tree.add("list", list);
  const std::string full = bytesOf(tree);
  TempDir dir;
  const std::string path = dir / "cut.bin";
  std::ofstream(path, std::ios::binary) << full.substr(0, full.size() - 1); // in the second element
  BIOfs in(path, BIOfs::ReadOnWorkers);
  pnt back;
  EXPECT_EQ(thrownText([&] { back.read(in); }), "read error");
  EXPECT_EQ(thrownText([&] { in.awaitReads(); }), "");
  ASSERT_EQ(back["list"].rNsa().size(), 2u);
  const cArray& arrived = back["list"][0]["data"].rCa();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arrived.data), size_t(arrived.count())),
            block);
}

TEST(PtreeFormat, TextRule) {
  // Length 0: an empty name, and only the 4 length bytes are taken.
  pnt zero = readTree(nsRecord(1, le32(0) + le32(tInt) + le32(42)));
  EXPECT_EQ(zero[""].rInt(), 42);
  // Over 4095: an empty text; the bytes after the length are the next field.
  // Here a name and a string value: payloads "" (int 42) and "s" in key order.
  const std::string longLength =
      nsRecord(2, head("s", tString) + le32(5000) + le32(tInt) + le32(42) + le32(4096));
  pnt over = readTree(longLength);
  EXPECT_EQ(over[""].rInt(), 42);
  EXPECT_EQ(over["s"].rString(), "");
  // The text ends at the first NUL among its bytes; no NUL takes them all.
  const std::string inner = nsRecord(1, head("s", tString) + le32(4) + std::string("ab\0c", 4));
  EXPECT_EQ(readTree(inner)["s"].rString(), "ab");
  const std::string noNul = nsRecord(1, head("s", tString) + le32(3) + "xyz");
  EXPECT_EQ(readTree(noNul)["s"].rString(), "xyz");
}

TEST(PtreeFormat, FullLengthTextReadsWholeButIsNotWrittenBack) {
  const std::string record = nsRecord(1, head("s", tString) + le32(4095) + std::string(4095, 'x'));
  pnt tree = readTree(record);
  EXPECT_EQ(tree["s"].rString().size(), 4095u);
  BIOmem out;
  EXPECT_EQ(thrownText([&] { tree.write(out); }), "text too long");
}

TEST(PtreeFormat, HostileArraysAreRefusedWithoutAllocating) {
  struct Case {
    const char* what;
    int32_t nx, ny, nz;
    uint32_t elemTag;
  };
  const Case cases[] = {
      {"negative dimension", -1, 2, 1, tFloat}, {"two negatives", -65536, -65536, 1, tFloat},
      {"huge", 65536, 65536, 65536, tFloat},    {"larger than the stream", 1000, 1000, 1, tDouble},
      {"element tag 20", 1, 1, 1, 20},
  };
  for (const Case& c : cases) {
    const std::string record = le32(tArray) + le32(uint32_t(c.nx)) + le32(uint32_t(c.ny)) +
                               le32(uint32_t(c.nz)) + le32(c.elemTag) + std::string(64, '\0');
    BIOmem in(nsRecord(1, head("a", tArray) + record));
    pnt tree;
    EXPECT_EQ(thrownText([&] { tree.read(in); }), "Read Error") << c.what;
    const cArray& a = tree["a"].rCa();
    EXPECT_EQ(a.elemTag, tEmpty) << c.what;
    EXPECT_EQ(a.nx * a.ny * a.nz, 1) << c.what;
    EXPECT_EQ(a.data, nullptr) << c.what;
  }
}

// The kernel's high-water mark of resident memory, reset to the current
// size first, grows by this many bytes while `run` runs; -1 when the kernel
// does not let this process reset it.
template <class F> int64_t peakGrowth(F&& run) {
  const auto statusKiB = [](const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field, 0) == 0)
        return std::atoll(line.c_str() + std::strlen(field));
    return -1LL;
  };
  if (!std::ofstream("/proc/self/clear_refs").write("5", 1))
    return -1;
  const int64_t before = statusKiB("VmHWM:");
  run();
  return (statusKiB("VmHWM:") - before) * 1024;
}

// Listed names whose payloads never come cost no more than their bytes.
TEST(PtreeFormat, HostileEntryCountsAreBoundedByTheBytesLeft) {
  const int names = 300000;
  std::string heads;
  for (int i = 0; i < names; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "name%07d", i);
    heads += head(name, tInt);
  }
  const std::string path = testing::TempDir() + "ptree_hostile_count.bin";
  std::ofstream(path, std::ios::binary) << nsRecord(uint32_t(names), heads);
  const int64_t fileBytes = int64_t(std::filesystem::file_size(path));
  pnt tree;
  std::string text;
  const int64_t growth = peakGrowth([&] {
    BIOfs in(path, BIOfs::Read);
    text = thrownText([&] { tree.read(in); });
  });
  std::filesystem::remove(path);
  EXPECT_EQ(text, "read error");
  if (growth < 0)
    GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  EXPECT_LT(growth, 3 * fileBytes) << "peak growth for a file of " << fileBytes << " bytes";

  // Counts far beyond the bytes left fail before anything is made for them.
  const std::string list = le32(tNameSpaceArray) + le32(INT32_MAX) + std::string(64, '\0');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"entries", nsRecord(INT32_MAX, head("a", tInt) + le32(1))},
      {"elements", nsRecord(1, head("l", tNameSpaceArray) + list)},
  };
  for (const auto& c : cases) {
    BIOmem in(c.bytes);
    pnt small;
    EXPECT_EQ(thrownText([&] { small.read(in); }), "read error") << c.what;
    EXPECT_EQ(in.consumed(), c.what == std::string("entries") ? 16u : c.bytes.size() - 64)
        << c.what;
  }
}

TEST(PtreeFormat, DeepNestingIsRefused) {
  std::string bytes;
  const int levels = 100000;
  for (int i = 0; i < levels; ++i)
    bytes += le64(0) + le32(tNameSpace) + le32(1) + head("n", tNameSpace);
  BIOmem in(bytes);
  pnt tree;
  EXPECT_EQ(thrownText([&] { tree.read(in); }), "Read Error");
}

TEST(PtreeFormat, RecordsBackToBackEndWithReadError) {
  BIOmem stream;
  for (int i = 0; i < 3; ++i) {
    pnt record = newNameSpace();
    record.add("i", i);
    record.write(stream);
  }
  int count = 0;
  pnt record;
  EXPECT_EQ(thrownText([&] {
              for (;; ++count) {
                record.read(stream);
                EXPECT_EQ(record["i"].rInt(), count);
              }
            }),
            "read error");
  EXPECT_EQ(count, 3);
}

TEST(PtreeFormat, ThroughAFile) {
  const std::string path = testing::TempDir() + "ptree_format_test.bin";
  {
    BIOfs out(path, BIOfs::Write);
    sampleTree().write(out);
    out.close();
  }
  EXPECT_EQ(fileBytes(path), fixture("ptree_sample_le.bin"));
  BIOfs in(path, BIOfs::Read);
  pnt back;
  back.read(in);
  EXPECT_EQ(dumpText(back), dumpText(sampleTree()));
  std::filesystem::remove(path);
}

TEST(PtreeFormat, NoSampleDicomOrMeshFileIsATree) {
  std::vector<std::string> files = sampleDicomFiles();
  const std::vector<std::string> meshes = filesBelow(sampleMesh(""));
  files.insert(files.end(), meshes.begin(), meshes.end());
  for (const std::string& path : files) {
    BIOfs in(path, BIOfs::Read);
    pnt tree;
    EXPECT_NE(thrownText([&] { tree.read(in); }), "") << path;
  }
  EXPECT_GT(files.size(), 100u);
}

} // namespace
