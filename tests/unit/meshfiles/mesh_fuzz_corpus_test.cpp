// Regression run of the mesh readers' fuzz corpora (tests/fuzz/corpus/x_parse
// and mesh_3ds): every input ends in a refusal or a checked tree, without a
// crash (the sanitizer build watches memory errors).
#include "../../fuzz/mesh_files_target.h"

#include "mesh_file_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

template <class Target> int runCorpus(const char* name, Target target) {
  const std::filesystem::path dir =
      std::filesystem::path(ISOSLAB_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  ConsoleCapture console; // echoes, traces and error lines
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string bytes = fileBytes(entry.path().string());
    target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  return inputs;
}

TEST(MeshFuzzCorpus, XTextInputsEndCleanly) { EXPECT_GT(runCorpus("x_parse", xParseTarget), 5); }

TEST(MeshFuzzCorpus, Mesh3dsInputsEndCleanly) {
  EXPECT_GT(runCorpus("mesh_3ds", mesh3dsTarget), 5);
}

} // namespace
