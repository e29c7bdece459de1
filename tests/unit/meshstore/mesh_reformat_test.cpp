// Reformat: which meshes are copied, self-contained copies by the shared-vertex
// rule, the weld from 3001 vertices, clear mode, progress and refusals.
#include "mesh_builders.h"
#include "mesh_reformat.h"
#include "progress.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> progressLog;

struct ProgressRecorder {
  ProgressRecorder() {
    progressLog.clear();
    setProgressHook([](const char* text) { progressLog.push_back(text); },
                    [](float f) { progressLog.push_back("fraction " + std::to_string(f)); });
  }
  ~ProgressRecorder() { setProgressHook(nullptr, nullptr); }
};

pnt withJunk(pnt mesh, int disablePaint) {
  mesh.add("disablePaint", disablePaint);
  return mesh;
}

// meshes[0] with its own vertices, a split piece on them, a mesh with vertices
// of its own (in the normal set) and a piece on those.
pnt sharedVertexTree() {
  return makeRoot({withJunk(makeMesh(numberedVertices(10), {0, 1, 2}), 0),
                   withJunk(makeMesh({}, {7, 3, 5, 5, 3, 9}, false), 1),
                   withJunk(makeMesh(numberedVertices(6), {0, 1, 2}), 0),
                   withJunk(makeMesh({}, {4, 2, 4}, false), 1)});
}

std::vector<float> vertices(std::initializer_list<int> numbers) {
  const std::vector<float> all = numberedVertices(20);
  std::vector<float> out;
  for (const int i : numbers)
    out.insert(out.end(), all.begin() + 3 * i, all.begin() + 3 * i + 3);
  return out;
}

TEST(ReformatMeshes, CopiesTheJunkSetAsSelfContainedMeshes) {
  pnt src = sharedVertexTree();
  pnt dst = pnt::make(tNameSpace);
  ProgressRecorder progress;
  quietly([&] { reformatMeshes(src, dst); });
  ASSERT_EQ(meshCount(dst), 2u);
  // Used vertices in ascending old order, triangles renumbered, corner order kept.
  EXPECT_EQ(floatsOf(dst["meshes"][0]["vert"]), vertices({3, 5, 7, 9}));
  EXPECT_EQ(intsOf(dst["meshes"][0]["verti"]), (std::vector<int>{2, 0, 1, 1, 0, 3}));
  // The second piece follows the vertices of meshes[2], not of meshes[0].
  EXPECT_EQ(floatsOf(dst["meshes"][1]["vert"]), vertices({2, 4}));
  EXPECT_EQ(intsOf(dst["meshes"][1]["verti"]), (std::vector<int>{1, 0, 1}));
  for (const pnt& mesh : dst["meshes"].rNsa())
    EXPECT_EQ(mesh.rNs().size(), 2u); // nothing but "vert" and "verti"
  EXPECT_EQ(meshCount(src), 4u);      // the source is untouched
  EXPECT_EQ(progressLog, (std::vector<std::string>{"Reformat Mesh", "Reduce Mesh",
                                                   "fraction 0.000000", "fraction 0.500000"}));
}

TEST(ReformatMeshes, WithClearCopiesEveryMeshAndTheSourceSharesTheResult) {
  pnt src = sharedVertexTree();
  pnt otherHolder = src;
  pnt dst = pnt::make(tNameSpace);
  ProgressRecorder progress;
  quietly([&] { reformatMeshes(src, dst, true); });
  EXPECT_EQ(meshCount(dst), 4u);
  EXPECT_EQ(src.value(), dst.value());
  EXPECT_TRUE(otherHolder.rNs().empty()); // emptied in place for every holder
  EXPECT_EQ(progressLog[1], "Clear Root Mesh");
}

TEST(ReformatMeshes, WithoutJunkGivesAnEmptyMeshArray) {
  pnt src = makeRoot({withJunk(makeMesh(numberedVertices(3), {0, 1, 2}), 0)});
  pnt dst = pnt::make(tNameSpace);
  quietly([&] { reformatMeshes(src, dst); });
  EXPECT_EQ(meshCount(dst), 0u);
}

TEST(ReformatMeshes, WeldsCopiesFromThreeThousandAndOneVertices) {
  for (const int vertexCount : {3000, 3001}) {
    // Every vertex stored twice: the weld halves the count.
    std::vector<float> v;
    std::vector<int> t;
    for (int i = 0; i < vertexCount; ++i) {
      const int original = i / 2;
      v.insert(v.end(), {float(original), 0.5f, 0.25f});
      t.push_back(i);
    }
    while (t.size() % 3)
      t.push_back(0);
    pnt src = makeRoot({withJunk(makeMesh(v, t), 1)});
    pnt dst = pnt::make(tNameSpace);
    const std::string trace = quietly([&] { reformatMeshes(src, dst); });
    const int expected = vertexCount == 3000 ? 3000 : (vertexCount + 1) / 2;
    EXPECT_EQ(dst["meshes"][0]["vert"].rCa().ny, expected) << vertexCount;
    EXPECT_EQ(trace.find("remove_duplicated_vert time") != std::string::npos, vertexCount == 3001);
  }
}

TEST(ReformatMeshes, RefusesWhatItCannotCopy) {
  struct Case {
    const char* name;
    std::function<pnt()> src;
    bool dstHasMeshes;
    const char* error;
  } cases[] = {
      {"no meshes", [] { return pnt::make(tNameSpace); }, false, "[meshes] not found"},
      {"no disablePaint",
       [] {
         return makeRoot({makeMesh(numberedVertices(3), {0, 1, 2})});
       },
       false, "[disablePaint] not found"},
      {"dst has meshes", sharedVertexTree, true, "[meshes] already found"},
      {"index outside",
       [] {
         return makeRoot({withJunk(makeMesh(numberedVertices(3), {0, 1, 3}), 1)});
       },
       false, "mesh: a vertex index outside the mesh's vertices"},
      {"no vertex set",
       [] {
         return makeRoot({withJunk(makeMesh({}, {0, 1, 2}, false), 1)});
       },
       false, "reformatMeshes: a mesh without vertices"},
  };
  for (const Case& c : cases) {
    pnt src = c.src();
    pnt dst = c.dstHasMeshes ? makeRoot({}) : pnt::make(tNameSpace);
    EXPECT_EQ(thrownText([&] { reformatMeshes(src, dst); }), c.error) << c.name;
  }
}

} // namespace
