// Regression run of the reader's fuzz corpus (tests/fuzz/corpus/ptree_read):
// every input is refused with a text or round-trips exactly.
#include "../../fuzz/ptree_read_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

TEST(PtreeFuzzCorpus, EveryInputIsRefusedOrRoundTrips) {
  const std::filesystem::path dir =
      std::filesystem::path(ISOSLAB_SOURCE_DIR) / "tests/fuzz/corpus/ptree_read";
  std::ostringstream discard; // "error" lines of unknown tags
  std::streambuf* saved = std::cout.rdbuf(discard.rdbuf());
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(ptreeReadTarget(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path();
    ++inputs;
  }
  std::cout.rdbuf(saved);
  EXPECT_GT(inputs, 10);
}

} // namespace
