// The conversion of a folder of good slices with hostile files among them, as
// a user reading a folder from an unknown source runs it: it ends with status
// 0, keeps the good slices, names every file it skips, and the machine stays
// usable: the process never holds more than 256 MiB (resident memory and
// memory files together), however many gigabytes the hostile files describe,
// and a header nested a thousand levels deep is refused before it can
// overflow even a small stack (`ulimit -s 512`, 256). What a slice's read
// gives never depends on the stack the program starts with (`ulimit -s 40`).
// Under an address-space limit it converts or fails, and either way leaves
// nothing beside its output.
#include "hostile_folder.h"
#include "memory_sampler.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using hostile::Kind;

constexpr uint64_t kMemoryBound = uint64_t{256} << 20;

struct Conversion {
  ProcessResult result;
  uint64_t peakMemory = 0;
};

// The command line of the conversion of `folder` into `out`; with a stack of
// `stackKiB` (`ulimit -s`) when it is not 0.
std::vector<std::string> conversionCommand(const std::string& folder, const std::string& out,
                                           bool strict, int stackKiB) {
  std::vector<std::string> argv = {isoslabPath(),     "-in", folder, "-out", out, "-r",
                                   strict ? "1" : "0"};
  if (stackKiB != 0)
    argv.insert(argv.begin(), {"/bin/bash", "-c",
                               "ulimit -s " + std::to_string(stackKiB) + " && exec \"$0\" \"$@\""});
  return argv;
}

// Converts `folder`, sampling the memory of the program meanwhile; with a
// stack of `stackKiB` (`ulimit -s`) when it is not 0.
Conversion convertSampling(const std::string& folder, const std::string& out, bool strict,
                           int stackKiB) {
  ProcessOptions options;
  options.timeoutSeconds = 120;
  StartedProcess started = startProcess(conversionCommand(folder, out, strict, stackKiB), options);
  Conversion conversion;
  {
    MemorySampler sampler(started.pid);
    conversion.result = finishProcess(started);
    conversion.peakMemory = sampler.peak();
  }
  return conversion;
}

void expectBoundedMemory(const Conversion& conversion) {
  EXPECT_GT(conversion.peakMemory, 0u) << "no sample of the running program";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)conversion; // the sanitizers' own memory is beyond any such bound
#else
  EXPECT_LE(conversion.peakMemory, kMemoryBound)
      << conversion.peakMemory / (1 << 20) << " MiB at most";
#endif
}

// What becomes of the hostile files.
enum class Outcome {
  Named, // skipped, each named with the reason
  Kept,  // read as the slices they hold
  Quiet, // skipped without a word: a DICOMDIR
};

struct Case {
  Kind kind;
  int copies;
  Outcome outcome;
  int stackKiB = 0;        // the program's stack (ulimit -s); 0: as it is
  std::string reason = ""; // the start of the skipped files' reason, when the case says it
};

// The reason a slice of another size than its series' 256 x 256 is skipped.
std::string otherSize(const std::string& size) {
  return "its image is " + size + " pixels; its series is read at 256 x 256)";
}

// A test name of the words of `text`.
std::string caseName(std::string text) {
  for (char& ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return text;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.copies << " x " << hostile::name(c.kind);
  if (c.stackKiB != 0)
    *out << " under a stack of " << c.stackKiB << " KiB";
}

class HostileConversion : public testing::TestWithParam<Case> {};

TEST_P(HostileConversion, KeepsTheGoodSlicesNamesTheSkippedOnesAndStaysSmall) {
  const Case& c = GetParam();
  TempDir dir;
  const int good = 7;
  const std::vector<std::string> hostiles = writeHostileFolder(dir / "in", c.kind, good, c.copies);
  // A file without a preamble is for -r 0.
  const Conversion conversion =
      convertSampling(dir / "in", dir / "out.cache", c.kind != Kind::NoPreamble, c.stackKiB);
  const ProcessResult& r = conversion.result;
  ASSERT_EQ(r.status, 0) << r.err;
  const int kept = c.outcome == Outcome::Kept ? good + c.copies : good;
  EXPECT_NE(r.out.find("\nread " + std::to_string(kept) + " images OK\n"), std::string::npos)
      << r.out;
  for (const std::string& path : hostiles) {
    const bool named =
        r.err.find(fs::canonical(path).string() + ": skipped (" + c.reason) != std::string::npos;
    EXPECT_EQ(named, c.outcome == Outcome::Named) << r.err;
  }
  expectBoundedMemory(conversion);
}

INSTANTIATE_TEST_SUITE_P(
    AmongSevenGoodSlices, HostileConversion,
    testing::Values(
        Case{Kind::MetaWithEmptyElement, 1, Outcome::Named},
        Case{Kind::ImplicitMeta, 1, Outcome::Named}, Case{Kind::PaddedSyntaxUid, 1, Outcome::Named},
        Case{Kind::NoPreamble, 1, Outcome::Named}, Case{Kind::TrailingZeros, 1, Outcome::Kept},
        Case{Kind::DeflatedTrailingZeros, 1, Outcome::Kept},
        Case{Kind::ManyElements, 1, Outcome::Named}, Case{Kind::ManyItems, 1, Outcome::Named},
        Case{Kind::DeepNesting, 1, Outcome::Named}, Case{Kind::ManyFragments, 1, Outcome::Named},
        Case{Kind::HugeDeflatedImage, 1, Outcome::Named},
        Case{Kind::ManySamplesDeflated, 1, Outcome::Named},
        Case{Kind::MetaNesting, 1, Outcome::Named}, Case{Kind::MetaNesting, 1, Outcome::Named, 512},
        Case{Kind::MetaNesting, 1, Outcome::Named, 256},
        Case{Kind::DescendingElements, 1, Outcome::Named},
        Case{Kind::DeflatedDescendingElements, 1, Outcome::Named},
        Case{Kind::DamagedDirectoryRecord, 1, Outcome::Quiet},
        Case{Kind::SliceWithDamagedDirectoryRecord, 1, Outcome::Named},
        // Three at once: the reader holds a file per core.
        Case{Kind::HugeDeflatedImage, 3, Outcome::Named},
        Case{Kind::ManySamplesDeflated, 3, Outcome::Named},
        Case{Kind::DeflatedTrailingZeros, 3, Outcome::Kept},
        Case{Kind::ManyFragments, 3, Outcome::Named},
        // Slices of another size, skipped before any of their pixels is read.
        Case{Kind::SmallSliceFirst, 1, Outcome::Named, 0, otherSize("128 x 128")},
        Case{Kind::LargeDeflatedSlice, 1, Outcome::Named, 0, otherSize("8192 x 8192")},
        Case{Kind::LargeDeflatedSlice, 3, Outcome::Named, 0, otherSize("8192 x 8192")},
        Case{Kind::DeepPrivateSequence, 1, Outcome::Kept}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = caseName(hostile::name(info.param.kind));
      name += "_" + std::to_string(info.param.copies);
      if (info.param.stackKiB != 0)
        name += "_stack" + std::to_string(info.param.stackKiB);
      return name;
    });

// Every header and pixel read runs on a thread whose stack the program made,
// whichever thread waits for it: under a small stack limit no good slice is
// skipped as nested too deep, and a slice whose private sequence nests 30
// deep reads in every run, as under the usual limit. (The stack of the
// thread that waits, the limit's, holds 40 KiB here.)
TEST(HostileConversionStacks, NoSliceDependsOnTheStackTheProgramStartsWith) {
  TempDir dir;
  const int good = 7;
  writeHostileFolder(dir / "in", Kind::DeepPrivateSequence, good, 1);
  for (const int stackKiB : {40, 48, 64}) {
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("ulimit -s " + std::to_string(stackKiB) + ", run " + std::to_string(run));
      const ProcessResult r =
          runProcess(conversionCommand(dir / "in", dir / "out.cache", true, stackKiB));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\nread " + std::to_string(good + 1) + " images OK\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.err.find(": skipped ("), std::string::npos) << r.err;
    }
  }
}

// Converts `in` into `out` over an old file there, in an address space of
// `limit` bytes (`prlimit --as`), on one core (`taskset -c 0`) when
// `oneCore`; checks that the output's folder then holds the output alone,
// the new file or the old one as it was when the conversion failed: nothing
// is left beside it. Empties the folder after.
ProcessResult convertWithin(size_t limit, const std::string& in, const std::string& out,
                            bool oneCore = false) {
  const std::string old = "an older volume";
  std::ofstream(out) << old;
  ProcessOptions options;
  options.addressSpaceBytes = limit;
  std::vector<std::string> argv = {isoslabPath(), "-in", in, "-out", out, "-r", "1"};
  if (oneCore)
    argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", "0"});
  const ProcessResult r = runProcess(argv, options);
  const fs::path folder = fs::path(out).parent_path();
  EXPECT_EQ(folderNames(folder), std::set<std::string>{fs::path(out).filename()});
  if (r.status != 0) {
    EXPECT_EQ(fileBytes(out), old);
  }
  for (const auto& entry : fs::directory_iterator(folder)) // each run is judged alone
    fs::remove_all(entry.path());
  return r;
}

// Under an address-space limit (`prlimit --as`) a file whose header costs
// DCMTK tens of megabytes takes memory from the reads of the good slices
// only for a while: each conversion, on every core or on one (`taskset -c
// 0`), ends with status 0 and the good slices, the file read as the slice it
// also is or skipped for want of memory, and no other file skipped. The
// limits are measured: the good slices alone convert from 72 MiB on; the
// deflated header is skipped at 80 MiB and read at 100; the header of a
// quarter of a million items (some 64 MB of DCMTK's objects) is skipped at
// 100 MiB, where the program itself takes some 56, and read at 140.
struct MemoryCase {
  Kind kind;
  size_t mib;
  bool oneCore;
  bool mayBeRead; // else it is skipped
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
  *out << hostile::name(c.kind) << " under " << c.mib << " MiB"
       << (c.oneCore ? " on one core" : "");
}

class HostileConversionMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(HostileConversionMemory, AFileThatTakesMemoryLeavesTheGoodSlicesTheirs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
  const MemoryCase& c = GetParam();
  TempDir dir;
  const int good = 7;
  const std::string costly = fs::canonical(writeHostileFolder(dir / "in", c.kind, good, 1).front());
  fs::create_directory(dir / "out");
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const ProcessResult r =
        convertWithin(c.mib << 20, dir / "in", dir / "out/volume.cache", c.oneCore);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool skipped =
        r.err.find(costly + ": skipped (not enough memory to read it)\n") != std::string::npos;
    EXPECT_TRUE(skipped || c.mayBeRead) << r.err;
    const std::string read = "\nread " + std::to_string(skipped ? good : good + 1) + " images OK\n";
    EXPECT_NE(r.out.find(read), std::string::npos) << r.out << r.err;
    size_t skips = 0;
    for (size_t at = 0; (at = r.err.find(": skipped (", at)) != std::string::npos; ++at)
      ++skips;
    EXPECT_EQ(skips, skipped ? 1u : 0u) << "only the costly file may be skipped: " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AmongSevenGoodSlices, HostileConversionMemory,
    testing::Values(MemoryCase{Kind::DeflatedCostlyHeader, 80, false, true},
                    MemoryCase{Kind::DeflatedCostlyHeader, 100, false, true},
                    MemoryCase{Kind::ItemsAtTheAllowance, 100, false, false},
                    MemoryCase{Kind::ItemsAtTheAllowance, 100, true, false},
                    MemoryCase{Kind::LargeItemsAtTheAllowance, 100, false, false},
                    MemoryCase{Kind::LargeItemsAtTheAllowance, 100, true, false}),
    [](const testing::TestParamInfo<MemoryCase>& info) {
      return caseName(hostile::name(info.param.kind)) + "_" + std::to_string(info.param.mib) +
             "MiB" + (info.param.oneCore ? "_one_core" : "");
    });

// Three such files at once in an address space a little short of what the
// conversion needs make it fail here or there: in a pixel read, or once its
// new file exists (the allocation of the file's write buffer, a record
// written). Whatever fails, the output is the old file or the new one and
// nothing is left beside it. The limits step through the edge between
// failure and success (near 64 MiB on 8 cores, a little lower or higher
// with fewer or more threads), each a few times, since where memory runs out
// varies from run to run.
TEST(HostileConversionMemory, AConversionShortOfMemoryLeavesNoNewFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
  TempDir dir;
  writeHostileFolder(dir / "in", Kind::DeflatedCostlyHeader, 7, 3);
  fs::create_directory(dir / "out");
  std::set<int> statuses;
  for (size_t limit = size_t{56} << 20; limit <= size_t{80} << 20; limit += 256 << 10) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::to_string(limit >> 10) + " KiB, run " + std::to_string(run));
      const ProcessResult r = convertWithin(limit, dir / "in", dir / "out/volume.cache");
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      statuses.insert(r.status);
    }
  }
  EXPECT_EQ(statuses, (std::set<int>{0, 1})) << "the limits must reach failures and successes";
}

} // namespace
