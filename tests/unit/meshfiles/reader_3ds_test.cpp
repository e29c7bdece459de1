// The .3ds import: the tree it builds, the mesh order, the checks made before
// lib3ds reads anything, the real files and the point helpers.
#include "reader_3ds.h"

#include "chunks_3ds.h"
#include "mesh_file_test_util.h"
#include "pipe_swap.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace b3ds;

// These are the texts thrown by the two refusals. In readMeshFile's err output they appear after
// "Error: ".
const std::string kLoadFailed = "***ERROR***\nLoading file failed: \n";
const std::string kFileMissing = "***ERROR***\nFile don't exist: \n";

// count() covers every row and component of the array.
std::vector<float> floats(const pnt& node) {
  const float* v = node.rCa().ptr<float>();
  return std::vector<float>(v, v + node.rCa().count());
}

std::vector<int> ints(const pnt& node) {
  const int* v = node.rCa().ptr<int>();
  return std::vector<int>(v, v + node.rCa().count());
}

// Reads bytes as a .3ds file held in memory; returns the thrown text or "".
std::string read3ds(const std::string& bytes, pnt& root, std::string* out = nullptr) {
  // root is reset to a fresh namespace first, so each call starts from no keys whatever the caller
  // passed in.
  root = pnt::make(tNameSpace);
  ConsoleCapture console;
  const std::string thrown = thrownText([&] { readMeshes3ds(bytes, root); });
  if (out)
    *out = console.out();
  return thrown;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search restarts at at + 1, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(Reader3ds, TwoMeshesKeepTheirFileOrder) {
  pnt root;
  std::string out;
  // "B" is written before "A", so the expected order is the file's order, not name order.
  ASSERT_EQ(read3ds(file(triangle("B") + triangle("A")), root, &out), "");
  ASSERT_EQ(root["meshes"].rNsa().size(), 2u);
  EXPECT_EQ(root["name"].rString(), "ROOT");
  EXPECT_EQ(root["meshes"][0]["name"].rString(), "B");
  EXPECT_EQ(root["meshes"][1]["name"].rString(), "A");
  for (int i = 0; i < 2; ++i) {
    const pnt& mesh = root["meshes"][i];
    EXPECT_EQ(mesh.rNs().size(), 4u); // ftm, name, vert, verti
    EXPECT_EQ(floats(mesh["vert"]), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(ints(mesh["verti"]), (std::vector<int>{0, 1, 2}));
  }
  // The number of trace lines for the two meshes is checked exactly.
  EXPECT_EQ(countOf(out, " pnt[i]\n"), 32u);
}

TEST(Reader3ds, MatrixIsKeptAndVerticesStayAsStored) {
  pnt root;
  // Rows are the x, y and z axes and then the translation. The stored "ftm" is 4 x 4 with each row
  // padded: the axes get a 0 and the translation a 1, so {10,20,30} becomes {10,20,30,1}. The
  // vertices are not transformed by it.
  const std::string mesh = matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30}) +
                           points({1, 2, 3, 4, 5, 6, 7, 8, 9}) + faces({2, 1, 0});
  ASSERT_EQ(read3ds(file(object("M", mesh)), root), "");
  const pnt& m = root["meshes"][0];
  EXPECT_EQ(floats(m["ftm"]),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}));
  EXPECT_EQ(floats(m["vert"]), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ints(m["verti"]), (std::vector<int>{2, 1, 0}));
}

TEST(Reader3ds, WithoutAMatrixTheIdentityIsStored) {
  pnt root;
  ASSERT_EQ(read3ds(file(triangle("T")), root), "");
  EXPECT_EQ(floats(root["meshes"][0]["ftm"]),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(Reader3ds, FileWithoutMeshesGivesOnlyTheName) {
  pnt root;
  std::string out;
  // With no objects chunk in the file, root gains only "name", and nothing is printed.
  ASSERT_EQ(read3ds(file(chunk(0xAFFF, chunk(0xA000, "mat\0"))), root, &out), "");
  EXPECT_EQ(root.rNs().size(), 1u);
  EXPECT_EQ(root["name"].rString(), "ROOT");
  EXPECT_EQ(out, "");
}

TEST(Reader3ds, MeshWithoutPointsOrFacesGivesEmptyArrays) {
  pnt root;
  // An object with no points or faces still yields both arrays, with zero rows and three columns.
  ASSERT_EQ(read3ds(file(object("E", "")), root), "");
  const pnt& m = root["meshes"][0];
  EXPECT_EQ(m["vert"].rCa().ny, 0);
  EXPECT_EQ(m["verti"].rCa().ny, 0);
  EXPECT_EQ(m["vert"].rCa().nx, 3);
}

TEST(Reader3ds, SixteenBitCountsAreTakenWhole) {
  // 65535 is the largest count a 16-bit field holds. Indices run from 65534 down to 0, each naming
  // a real point. The last one is 0, since i = 196604 gives 65534 - 65534.
  std::vector<float> xyz(3 * 65535);
  for (size_t i = 0; i < xyz.size(); ++i)
    xyz[i] = float(i % 1000);
  std::vector<uint16_t> abc(3 * 65535);
  for (size_t i = 0; i < abc.size(); ++i)
    abc[i] = uint16_t(65534 - i % 65535);
  pnt root;
  ASSERT_EQ(read3ds(file(object("Big", points(xyz) + faces(abc))), root), "");
  const pnt& m = root["meshes"][0];
  EXPECT_EQ(m["vert"].rCa().ny, 65535);
  EXPECT_EQ(m["verti"].rCa().ny, 65535);
  EXPECT_EQ(floats(m["vert"]), xyz);
  EXPECT_EQ(ints(m["verti"]).back(), int(abc.back()));
}

TEST(Reader3ds, HostileMaterialGroupNeverReachesLib3ds) {
  // lib3ds writes through a material group's face numbers unchecked.
  const std::string group = chunk(0x4130, std::string("mat\0", 4) + u16(1) + u16(999));
  pnt root;
  ASSERT_EQ(
      read3ds(file(object("G", points({0, 0, 0, 1, 0, 0, 0, 1, 0}) + faces({0, 1, 2}, group))),
              root),
      "");
  EXPECT_EQ(ints(root["meshes"][0]["verti"]), (std::vector<int>{0, 1, 2}));
}

struct Refused {
  const char* what;
  std::string bytes;
};

TEST(Reader3ds, DamagedChunksAreRefusedBeforeLib3dsReadsThem) {
  const std::string ok = file(triangle("T"));
  std::string tooManyMeshes;
  // Builds kMaxMeshes3ds + 1 empty objects, one past the limit.
  for (size_t i = 0; i <= kMaxMeshes3ds; ++i)
    tooManyMeshes += object("m", "");
  const Refused cases[] = {
      {"empty", ""},
      {"shorter than a chunk header", ok.substr(0, 4)},
      {"truncated", ok.substr(0, ok.size() - 1)},
      {"no .3ds magic", chunk(0x1234, "")},
      {"top chunk smaller than its header", u16(0x4D4D) + u32(3)},
      {"zero-size unknown chunk", file(chunk(0x7777, "").substr(0, 2) + u32(0) + triangle("T"))},
      {"chunk past its parent", chunk(0x4D4D, chunk(0x3D3D, u16(0x4000) + u32(100)))},
      {"points past their chunk", file(object("P", chunk(0x4110, u16(5) + f32(0))))},
      {"faces past their chunk", file(object("F", chunk(0x4120, u16(2) + u16(0))))},
      {"matrix too short", file(object("X", chunk(0x4160, f32(1))))},
      {"face index past the points", file(object("I", points({0, 0, 0}) + faces({0, 0, 1})))},
      {"faces without points", file(object("N", faces({0, 0, 0})))},
      {"name without its end", file(chunk(0x4000, "abc"))},
      {"name of 64 characters", file(triangle(std::string(64, 'n')))},
      {"more meshes than the store keeps", file(tooManyMeshes)},
      {"garbage after the last chunk", file(triangle("T") + "xyz")},
  };
  // Each damaged input must be refused with the load-failure text and must leave root with no
  // keys, not even "name". The 64-character name is refused here, while 63 characters are kept
  // below.
  for (const Refused& c : cases) {
    pnt root;
    EXPECT_EQ(read3ds(c.bytes, root), kLoadFailed) << c.what;
    EXPECT_EQ(root.rNs().size(), 0u) << c.what;
  }
}

TEST(Reader3ds, NameOfSixtyThreeCharactersIsKept) {
  pnt root;
  ASSERT_EQ(read3ds(file(triangle(std::string(63, 'n'))), root), "");
  EXPECT_EQ(root["meshes"][0]["name"].rString(), std::string(63, 'n'));
}

TEST(Reader3ds, MissingPathDirectoryPipeAndEmptyPathDoNotExist) {
  const ScratchFile scratch;
  const std::string pipe = scratch.dir + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The missing file, the directory, the pipe and the empty path must all give the missing-file
  // text and add nothing to root. endsWithoutBlocking must report that each read ended.
  for (const std::string& path : {scratch.dir + "/missing.3ds", scratch.dir, pipe, std::string()}) {
    pnt root = pnt::make(tNameSpace);
    std::string thrown;
    EXPECT_TRUE(endsWithoutBlocking(pipe, [&] {
      thrown = thrownText([&] { Reader3ds(path).read(root); });
    })) << path;
    EXPECT_EQ(thrown, kFileMissing) << path;
    EXPECT_EQ(root.rNs().size(), 0u);
  }
}

// The reader opens its file when it is made and reads only that: a name
// given to a pipe in between neither blocks it nor changes what it reads.
TEST(Reader3ds, ReadsTheFileItOpenedWhenMade) {
  const ScratchFile scratch(file(triangle("Kept")));
  // The reader is made before its name is given to the pipe. The read must still return the
  // triangle "Kept" without blocking.
  Reader3ds reader(scratch.path);
  ASSERT_TRUE(replaceWithPipe(scratch.path));
  pnt root = pnt::make(tNameSpace);
  std::string thrown = "not run";
  EXPECT_TRUE(
      endsWithoutBlocking(scratch.path, [&] { thrown = thrownText([&] { reader.read(root); }); }));
  ASSERT_EQ(thrown, "");
  ASSERT_EQ(root["meshes"].rNsa().size(), 1u);
  EXPECT_EQ(root["meshes"][0]["name"].rString(), "Kept");
}

TEST(Reader3ds, TopChunkLargerThanTheFileIsRefused) {
  // The first 20 bytes keep the top header, whose size field still counts the whole file.
  const ScratchFile truncated(file(triangle("T")).substr(0, 20));
  pnt root = pnt::make(tNameSpace);
  EXPECT_EQ(thrownText([&] { Reader3ds(truncated.path).read(root); }), kLoadFailed);
}

TEST(Reader3ds, RootThatAlreadyHasANameIsRefused) {
  const ScratchFile scratch(file(triangle("T")));
  pnt root = pnt::make(tNameSpace);
  // read adds "name" itself and refuses a root that already has one.
  root.add("name", "old");
  EXPECT_EQ(thrownText([&] { Reader3ds(scratch.path).read(root); }), "[name] already found");
}

struct RealFile {
  const char* path;
  std::vector<std::string> names;
  int vertices, faces;
};

TEST(Reader3ds, RealFilesGiveTheirMeshes) {
  const RealFile files[] = {
      {"3ds/test1.3ds",
       {"Box01", "Box02", "Box04", "Box05", "Box06", "Box07", "Box08", "Box09", "Box10"},
       32,
       12},
      {"3ds/cubes_with_alpha.3DS",
       {"Quader01", "Quader02", "Quader03", "Quader04", "Quader05"},
       26,
       12},
      {"3ds/RotatingCube.3DS", {"Box01"}, 26, 12},
      {"3ds/CameraRollAnim.3ds", {"Box01"}, 26, 12},
  };
  for (const RealFile& f : files) {
    const std::string path = sampleMesh(f.path);
    pnt root = pnt::make(tNameSpace);
    ConsoleCapture console;
    // read returns 1 on success. The EXPECT sits inside the lambda so the throw check wraps it.
    ASSERT_EQ(thrownText([&] { EXPECT_EQ(Reader3ds(path).read(root), 1); }), "") << f.path;
    const cNameSpaceArray& meshes = root["meshes"].rNsa();
    ASSERT_EQ(meshes.size(), f.names.size()) << f.path;
    for (size_t i = 0; i < meshes.size(); ++i) {
      EXPECT_EQ(meshes[i]["name"].rString(), f.names[i]) << f.path;
      EXPECT_EQ(meshes[i]["vert"].rCa().ny, f.vertices) << f.path;
      EXPECT_EQ(meshes[i]["verti"].rCa().ny, f.faces) << f.path;
    }
  }
}

TEST(Reader3ds, RealTruncatedAndEmptyFilesAreRefused) {
  for (const char* name : {"bad/test1_truncated.3ds", "bad/empty.3ds"}) {
    pnt root = pnt::make(tNameSpace);
    const std::string path = sampleMesh(name);
    EXPECT_EQ(thrownText([&] { Reader3ds(path).read(root); }), kLoadFailed) << name;
  }
}

TEST(PointHelpers, CenterMovesTheBoxCentreToTheOrigin) {
  // The box spans x 2e6..4e6, y 0..2 and z -1..3, with centre (3e6, 1, 1). Subtracting it gives
  // the expected values. A count of 0 leaves the data untouched.
  std::vector<float> p{2e6f, 0, -1, 4e6f, 2, 3};
  center_points(p.data(), 2);
  EXPECT_EQ(p, (std::vector<float>{-1e6f, -1, -2, 1e6f, 1, 2}));
  std::vector<float> none{5, 5, 5};
  center_points(none.data(), 0);
  EXPECT_EQ(none, (std::vector<float>{5, 5, 5}));
}

TEST(PointHelpers, FitScalesTheLargestExtentToTheSize) {
  std::vector<float> p{0, 0, 0, 4, 2, 1};
  // The largest extent is 4 along x. Fitting to size 2 scales by 0.5, so (4,2,1) becomes
  // (2,1,0.5). A single point has no extent and is left as it was.
  fit_points_to_size(p.data(), 2, 2);
  EXPECT_EQ(p, (std::vector<float>{0, 0, 0, 2, 1, 0.5f}));
  std::vector<float> single{3, 4, 5};
  fit_points_to_size(single.data(), 1, 2);
  EXPECT_EQ(single, (std::vector<float>{3, 4, 5}));
}

TEST(PointHelpers, IndentIsThreeBlanksPerLevel) {
  ConsoleCapture console;
  // Level 2 prints six blanks and level -1 prints none.
  print_indent(2);
  print_indent(-1);
  EXPECT_EQ(console.out(), "      ");
}

} // namespace
