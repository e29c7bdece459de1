// Writers: the exact .x and .obj texts, the junk-set save with its
// self-contained copies, and failures that leave no file behind.
#include "mesh_builders.h"
#include "mesh_file.h"
#include "mesh_writers.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// Google Test builds a new fixture for each test, so each test gets its own scratch directory, and
// path() joins a file name onto it.
class MeshWriters : public testing::Test {
protected:
  std::string path(const char* name) const { return scratch / name; }
  static std::string read(const std::string& path) { return fileBytes(path); }
  TempDir scratch;
};

// Every .x text starts with this preamble: the header, then one frame with an identity transform.
// Each mesh follows as a block inside that frame, and the text ends by closing the frame.
const std::string kXHead = "xof 0302txt 0064\n"
                           "# This DirectX file was written by a Pelsk... product\n"
                           "Header {\n\t1;\n\t0;\n\t1;\n\t}\n"
                           "Frame Patient123 {\t\t\tFrameTransformMatrix {"
                           "\t\t\t\t1.000000, 0.000000, 0.000000, 0.000000,"
                           "\t\t\t\t0.000000, 1.000000, 0.000000, 0.000000,"
                           "\t\t\t\t0.000000, 0.000000, 1.000000, 0.000000,"
                           "\t\t\t\t0.000000, 0.000000, 0.000000, 1.000000;;\t\t\t}\t\t\t\n";

// A single counter-clockwise triangle in the z = 0 plane, for tests that need only one small valid
// mesh.
pnt triangle() { return makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}); }

TEST_F(MeshWriters, WritesTheXTextOfOneTriangle) {
  writeX(makeRoot({triangle()}), path("a.x"));
  // The layout: the vertex count 3, then each vertex as x;y;z; with ",\n" between vertices and
  // ";;" after the last. Then come the face count 1 and the face "3;0,1,2;;". The two closing
  // lines end the mesh and then the frame.
  EXPECT_EQ(read(path("a.x")), kXHead + "Mesh Patient-1 {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n"
                                        "1;\n3;0,1,2;;\n} \n} \n");
}

TEST_F(MeshWriters, WritesNormalsNumbersInGeneralFormAndEmptyLists) {
  // These coordinates show six significant digits in general form: 123456789 is written as
  // 1.23457e+08, 1/3 as 0.333333 and 1e6 as 1e+06.
  pnt mesh = makeMesh({0.5f, -1.25e-7f, 123456789.0f, 1.0f / 3, 2, 1e6f}, {0, 1, 1, 1, 0, 0});
  mesh.add("norm", floatTriples({0, 0, 1, 0, 1, 0}));
  pnt empty = makeMesh({}, {});
  // The normals block lists the normals and then repeats the face list. The empty mesh still
  // writes its zero vertex count and zero face count.
  writeX(makeRoot({mesh, empty}), path("b.x"));
  EXPECT_EQ(read(path("b.x")), kXHead + "Mesh Patient-1 {\n2;\n0.5;-1.25e-07;1.23457e+08;,\n"
                                        "0.333333;2;1e+06;;\n2;\n3;0,1,1;,\n3;1,0,0;;\n"
                                        "MeshNormals {\n2;\n0;0;1;,\n0;1;0;;\n"
                                        "2;\n3;0,1,1;,\n3;1,0,0;;\n} \n} \n"
                                        "Mesh Patient-2 {\n0;\n0;\n} \n} \n");
}

TEST_F(MeshWriters, WritesARootWithoutMeshesAsTheOneMesh) {
  // A mesh node passed as the root, with no "meshes" list, is written as the first and only mesh.
  writeX(triangle(), path("c.x"));
  EXPECT_NE(read(path("c.x")).find("Mesh Patient-1 {\n3;\n"), std::string::npos);
}

// One face corner of an .obj text: its position and its normal, if it names one.
struct ObjCorner {
  std::array<float, 3> position;
  // Empty when the face corner gives only a vertex index, so a corner with a normal never equals
  // one without.
  std::optional<std::array<float, 3>> normal;
  bool operator==(const ObjCorner& o) const { return position == o.position && normal == o.normal; }
};

// Reads an .obj text on its own terms: "v" and "vn" lines are numbered from 1
// in the order written, and every index of an "f" corner ("v" or "v//vn")
// must name a line written before it.
std::vector<ObjCorner> readObjCorners(const std::string& text) {
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<ObjCorner> corners;
  std::istringstream lines(text);
  // Lines with any other tag, such as the "g" group lines, are skipped.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "v" || tag == "vn") {
      std::array<float, 3> p{};
      words >> p[0] >> p[1] >> p[2];
      (tag == "v" ? positions : normals).push_back(p);
    } else if (tag == "f") {
      for (std::string corner; words >> corner;) {
        // For a plain "v" corner this is npos, so substr(0, npos) takes the whole word.
        const size_t slashes = corner.find("//");
        const long v = std::stol(corner.substr(0, slashes));
        // An index out of range is recorded as a test failure and the corner is dropped, so the
        // comparison below fails too instead of reading past the vector.
        if (v < 1 || v > long(positions.size())) {
          ADD_FAILURE() << "\"" << line << "\" names vertex " << v << " of " << positions.size();
          continue;
        }
        // Indices in the text count from 1, so index 1 is positions[0].
        ObjCorner c{positions[size_t(v - 1)], std::nullopt};
        if (slashes != std::string::npos) {
          const long n = std::stol(corner.substr(slashes + 2));
          if (n < 1 || n > long(normals.size())) {
            ADD_FAILURE() << "\"" << line << "\" names normal " << n << " of " << normals.size();
            continue;
          }
          c.normal = normals[size_t(n - 1)];
        }
        corners.push_back(c);
      }
    }
  }
  return corners;
}

// The corners the meshes hold: each triangle's vertices, with their normals
// where the mesh has one per vertex.
std::vector<ObjCorner> cornersOf(const std::vector<pnt>& meshes) {
  std::vector<ObjCorner> corners;
  for (const pnt& mesh : meshes) {
    const std::vector<float> v = floatsOf(mesh["vert"]);
    const std::vector<float> n =
        mesh.exists("norm") ? floatsOf(mesh["norm"]) : std::vector<float>();
    for (int i : intsOf(mesh["verti"])) {
      ObjCorner c{{v[3 * i], v[3 * i + 1], v[3 * i + 2]}, std::nullopt};
      // Normals are attached only when there is one per vertex. The fewNormals mesh below has one
      // normal for three vertices, so its corners are expected without normals.
      if (n.size() == v.size())
        c.normal = {n[3 * i], n[3 * i + 1], n[3 * i + 2]};
      corners.push_back(c);
    }
  }
  return corners;
}

// Meshes with and without normals in turn: each face names its own vertices
// and, only where its mesh has them, its own normals.
TEST_F(MeshWriters, WritesObjFacesThatNameTheirOwnVerticesAndNormals) {
  pnt first = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  pnt second = makeMesh({2, 0, 0, 3, 0, 0, 2, 1, 0, 3, 1, 0}, {0, 1, 2, 2, 1, 3});
  second.add("norm", floatTriples({0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1}));
  pnt third = makeMesh({5, 5, 5, 6, 5, 5, 5, 6, 5}, {2, 1, 0});
  pnt fourth = makeMesh({7, 0, 0, 8, 0, 0, 7, 1, 0}, {0, 2, 1});
  fourth.add("norm", floatTriples({0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}));
  pnt fewNormals = makeMesh({9, 0, 0, 9, 1, 0, 9, 0, 1}, {0, 1, 2}); // one normal, three vertices
  fewNormals.add("norm", floatTriples({1, 1, 1}));
  const std::vector<pnt> meshes = {first, second, third, fourth, fewNormals};
  writeObj(makeRoot(meshes), path("a.obj"));
  const std::string text = read(path("a.obj"));
  // rfind with start 0 can only match at position 0. This checks that the text begins with the
  // first group's exact lines and the second group's header.
  EXPECT_EQ(text.rfind("g patient1 \nv 0 0 0 \nv 1 0 0 \nv 0 1 0 \nf 1 2 3 \ng patient2 \n", 0), 0u)
      << text;
  // Comparing resolved corners instead of text lets the writer number and share vertices and
  // normals freely. Each face corner must still resolve to its own mesh's position and normal.
  EXPECT_EQ(readObjCorners(text), cornersOf(meshes)) << text;

  writeObj(makeRoot({}), path("empty.obj"));
  // A root with no meshes still creates the file, which is left empty.
  EXPECT_TRUE(std::filesystem::exists(path("empty.obj")));
  EXPECT_EQ(read(path("empty.obj")), "");
}

TEST_F(MeshWriters, ABadTreeOrPathLeavesNoFile) {
  pnt noVerti = pnt::make(tNameSpace);
  noVerti.add("vert", floatTriples({0, 0, 0}));
  struct Case {
    const char* name;
    pnt root;
    std::string path;
    std::string error;
  } cases[] = {
      {"no verti", makeRoot({triangle(), noVerti}), path("bad.x"), "[verti] not found"},
      {"index outside", makeRoot({makeMesh({0, 0, 0}, {0, 0, 1})}), path("bad.x"),
       "mesh: a vertex index outside the mesh's vertices"},
      {"no directory", makeRoot({triangle()}), path("none/bad.x"),
       "cannot write " + path("none/bad.x")},
  };
  for (const Case& c : cases) {
    // Whether the fault is in the tree or in the missing directory, each case must fail with
    // exactly this message and leave nothing at the path.
    EXPECT_EQ(thrownText([&] { writeX(c.root, c.path); }), c.error) << c.name;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.name;
  }
}

TEST_F(MeshWriters, SaveAsXWritesTheJunkSetAsSelfContainedCopies) {
  // meshes[0] in the normal set; a split piece on its vertices in the junk set.
  pnt first = makeMesh(numberedVertices(6), {0, 1, 2});
  first.add("disablePaint", 0);
  first.add("norm", floatTriples(numberedVertices(6)));
  // The piece has no vertices of its own and indexes vertices 5, 3, 4 of the first mesh. Its
  // disablePaint of 1 puts it in the junk set; the first mesh, with 0, is not written.
  pnt piece = makeMesh({}, {5, 3, 4}, false);
  piece.add("disablePaint", 1);
  pnt root = makeRoot({first, piece});
  std::string trace = quietly([&] { EXPECT_TRUE(SaveAsX(root, path("res.x"))); });
  // The copy holds only the three vertices the piece uses, in index order 3, 4, 5. The face (5, 3,
  // 4) is therefore renumbered to 2,0,1.
  EXPECT_EQ(read(path("res.x")), kXHead + "Mesh Patient-1 {\n3;\n3;2;-3;,\n4;2;-4;,\n5;4;-5;;\n"
                                          "1;\n3;2,0,1;;\n} \n} \n");
  EXPECT_NE(trace.find("          maked \"maked\"\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SaveAsX::"), std::string::npos);

  // No junk: the header, the frame and its end.
  root["meshes"][1]["disablePaint"].rInt() = 0;
  quietly([&] { EXPECT_TRUE(SaveAsX(root, path("none.x"))); });
  EXPECT_EQ(read(path("none.x")), kXHead + "} \n");

  quietly([&] { EXPECT_TRUE(SaveAsObj(makeRoot({}), path("empty.obj"))); });
  EXPECT_EQ(read(path("empty.obj")), "");
}

TEST_F(MeshWriters, TheXReaderReadsWhatIsWritten) {
  pnt first = makeMesh({0, 0, 0, 1.5f, 0, 0, 0, -2.25f, 0, 3, 4, 5}, {0, 1, 2, 1, 3, 2});
  first.add("norm", floatTriples({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0}));
  pnt second = triangle();
  writeX(makeRoot({first, second}), path("r.x"));
  pnt back;
  // Anything the reader prints to cerr is captured and discarded; only the tree it reads matters
  // here.
  quietly([&] { capture(std::cerr, [&] { readMeshFile(back, path("r.x").c_str()); }); });
  ASSERT_EQ(meshCount(back), 2u);
  for (int i = 0; i < 2; ++i) {
    const pnt& written = i == 0 ? first : second;
    EXPECT_EQ(floatsOf(back["meshes"][i]["vert"]), floatsOf(written["vert"])) << i;
    EXPECT_EQ(intsOf(back["meshes"][i]["verti"]), intsOf(written["verti"])) << i;
  }
  EXPECT_EQ(floatsOf(back["meshes"][0]["norm"]), floatsOf(first["norm"]));
  // A mesh written without normals must read back with no "norm" entry at all.
  EXPECT_FALSE(back["meshes"][1].exists("norm"));
}

TEST_F(MeshWriters, SaveAsXOnAnEmptyStoreWritesNoFileAndSaysWhy) {
  std::string errors;
  quietly([&] {
    // With no "meshes" in the root, SaveAsX must return false, print the reason on cerr and create
    // no file.
    errors = capture(std::cerr, [&] { EXPECT_FALSE(SaveAsX(pnt::make(tNameSpace), path("e.x"))); });
  });
  EXPECT_EQ(errors, "SaveAsX: [meshes] not found\n");
  EXPECT_FALSE(std::filesystem::exists(path("e.x")));
}

} // namespace
