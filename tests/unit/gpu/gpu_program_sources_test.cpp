// The source texts of a GLSL program and the whole-file reader.
#include "gpu_program.h"

#include "pipe_swap.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// TextFile writes the given bytes to a new file in the test temp directory and removes it on
// destruction. The process id and a per-process counter keep the names apart within one run and
// across parallel runs.
class TextFile {
public:
  explicit TextFile(const std::string& content) {
    path = ::testing::TempDir() + "gpu_source_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + ".txt";
    // Binary mode writes the bytes as given, so embedded zeros and newlines reach the file
    // unchanged.
    std::ofstream(path, std::ios::binary) << content;
  }
  ~TextFile() { std::remove(path.c_str()); }
  std::string path;

private:
  static inline int counter = 0;
};

// A second setSources replaces both texts, and program stays 0, so no GL object is made.
TEST(GpuProgramSources, SetSourcesTwiceKeepsOnlyTheSecondPair) {
  gpuProgram p;
  p.setSources("v1", "f1");
  p.setSources("vertex two", "fragment two");
  EXPECT_STREQ(p.vertexSource, "vertex two");
  EXPECT_STREQ(p.fragmentSource, "fragment two");
  EXPECT_EQ(p.program, 0u);
}

TEST(GpuProgramSources, LoadSourcesReadsBothFilesWhole) {
  // The fragment file holds three bytes with a zero in the middle, to show the file is read whole
  // and not stopped at the first zero.
  const TextFile vertex("void main() {}\n"), fragment(std::string("a\0b", 3));
  gpuProgram p;
  p.setSources("old", "old");
  p.loadSources(vertex.path.c_str(), fragment.path.c_str());
  EXPECT_STREQ(p.vertexSource, "void main() {}\n");
  EXPECT_EQ(std::string(p.fragmentSource, 3), std::string("a\0b", 3));
  // When the vertex file cannot be read, vertexSource ends null while the fragment file is still
  // loaded.
  p.loadSources("/no/such/file", vertex.path.c_str());
  EXPECT_EQ(p.vertexSource, nullptr);
  EXPECT_STREQ(p.fragmentSource, "void main() {}\n");
}

TEST(ReadTextFile, ReadsTextsAndLeavesTheDestinationOnFailure) {
  char sentinel[] = "unchanged";
  char* out = sentinel;
  const TempDir dir;
  const std::string pipe = dir / "pipe"; // a blocking open would wait for a writer
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A missing file, a directory and a FIFO with no writer must each return 0 and leave out
  // untouched. endsWithoutBlocking catches an open of the FIFO that would hang.
  for (const std::string& path : {std::string("/no/such/file"), dir.path, pipe}) {
    int read = -1;
    EXPECT_TRUE(endsWithoutBlocking(pipe, [&] { read = readTextFile(&out, path.c_str()); }))
        << path;
    EXPECT_EQ(read, 0) << path;
  }
  EXPECT_EQ(out, sentinel);

  const TextFile empty("");
  // An empty file still succeeds with an empty string. out then points to a new[] buffer, which is
  // freed with delete[].
  ASSERT_EQ(readTextFile(&out, empty.path.c_str()), 1);
  EXPECT_STREQ(out, "");
  delete[] out;

  const TextFile text("line one\nline two");
  ASSERT_EQ(readTextFile(&out, text.path.c_str()), 1);
  EXPECT_STREQ(out, "line one\nline two");
  delete[] out;
}

} // namespace
