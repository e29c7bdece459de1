// The mesh file loader: the order of the attempts, the descent to the node
// with "meshes", the check of what is handed over, and every real file.
#include "mesh_file.h"

#include "bio_mem.h"
#include "chunks_3ds.h"
#include "mesh_file_test_util.h"
#include "mesh_tree.h"
#include "pipe_swap.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Loaded {
  std::string thrown, out, err;
};

// Runs readMeshFile with both console streams captured. Returns the thrown text ("" on success)
// together with everything printed.
Loaded load(pnt& root, const std::string& path) {
  Loaded l;
  ConsoleCapture console;
  l.thrown = thrownText([&] { readMeshFile(root, path.c_str()); });
  l.out = console.out();
  l.err = console.err();
  return l;
}

// Every element of values is copied, so values must not hold more than nx * ny floats.
cArray floatArray(int nx, int ny, const std::vector<float>& values) {
  cArray a(tFloat, nx, ny, 1);
  std::memcpy(a.data, values.data(), values.size() * sizeof(float));
  return a;
}

// Same rule as floatArray: values must not hold more than nx * ny ints.
cArray intArray(int nx, int ny, const std::vector<int>& values) {
  cArray a(tInt, nx, ny, 1);
  std::memcpy(a.data, values.data(), values.size() * sizeof(int));
  return a;
}

// A node holding "meshes" with one triangle mesh.
pnt triangleNode(float x = 0) {
  // x becomes the first coordinate of the mesh, so a test can tell which tree was handed over by
  // reading it back.
  pnt node = pnt::make(tNameSpace);
  node.add("name", "ROOT");
  node.addNew("meshes", tNameSpaceArray);
  // pushNew appends an empty node to "meshes", and the reference bound here is then filled in.
  pnt& mesh = node["meshes"].rNsa().pushNew();
  mesh.add("vert", floatArray(3, 3, {x, 0, 0, 1, 0, 0, 0, 1, 0}));
  mesh.add("verti", intArray(3, 1, {0, 1, 2}));
  return node;
}

// A chain of `depth` first child frames, the last holding `leaf`.
pnt frameChain(int depth, const pnt& leaf) {
  // Each step wraps the node built so far as the only element of a new parent's "frames". Depth 0
  // returns leaf itself, and depth 3 puts three frames above the node with "meshes".
  pnt node = leaf;
  for (int i = 0; i < depth; ++i) {
    pnt parent = pnt::make(tNameSpace);
    parent.addNew("frames", tNameSpaceArray);
    parent["frames"].rNsa().push_back(node);
    node = parent;
  }
  return node;
}

// An .x file as the writer makes it: one frame "Patient-1" with one mesh.
const char* const kWrittenX =
    "xof 0303txt 0032\n\nHeader {\n 1;\n 0;\n 1;\n}\n\n"
    "Frame Patient-1 {\n FrameTransformMatrix {\n  1.0,0.0,0.0,0.0,0.0,1.0,0.0,"
    "0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n }\n"
    " Mesh Patient-1 {\n  3;\n  0.0;0.0;0.0;,\n  1.5e-005;0.0;0.0;,\n  "
    "0.0;1.0;0.0;;\n  1;\n  3;0,1,2;;\n }\n}\n";

// Serializes the tree into memory with the tree's own writer, giving the bytes of a property-tree
// file.
std::string treeFile(const pnt& tree) {
  BIOmem bytes;
  tree.write(bytes);
  return bytes.bytes();
}

TEST(ReadMeshFile, PropertyTreeFileIsHandedOverAtItsTop) {
  const ScratchFile file(treeFile(triangleNode(7)));
  pnt root;
  const Loaded l = load(root, file.path);
  ASSERT_EQ(l.thrown, "");
  EXPECT_EQ(root["meshes"][0]["vert"].rCa().ptr<float>()[0], 7.0f);
  EXPECT_EQ(l.out.rfind("namespace::", 0), 0u) << l.out;
  EXPECT_EQ(l.err, ""); // a property-tree file is no .3ds or .x attempt
}

TEST(ReadMeshFile, DescentFollowsTheFirstChildFrames) {
  const ScratchFile file(treeFile(frameChain(3, triangleNode(5))));
  pnt root;
  ASSERT_EQ(load(root, file.path).thrown, "");
  EXPECT_EQ(root["meshes"][0]["vert"].rCa().ptr<float>()[0], 5.0f);
}

// Ten wrapping frames still reach "meshes". With eleven the descent gives up with "no meshes", and
// root stays empty rather than receiving a partial tree.
TEST(ReadMeshFile, DescentStopsAfterTenSteps) {
  const ScratchFile ten(treeFile(frameChain(10, triangleNode())));
  const ScratchFile eleven(treeFile(frameChain(11, triangleNode())));
  pnt root;
  EXPECT_EQ(load(root, ten.path).thrown, "");
  pnt other;
  EXPECT_EQ(load(other, eleven.path).thrown, "mesh tree: no meshes");
  EXPECT_TRUE(other.empty());
}

TEST(ReadMeshFile, BrokenDescentsAreRefused) {
  pnt emptyFrames = pnt::make(tNameSpace);
  emptyFrames.addNew("frames", tNameSpaceArray);
  pnt intFrames = pnt::make(tNameSpace);
  intFrames.add("frames", 3);
  pnt noFrames = pnt::make(tNameSpace);
  noFrames.add("name", "ROOT");
  // Each case breaks the descent at the top node. An empty "frames" has no first child, an int
  // "frames" is not a node array, and a node with neither "frames" nor "meshes" has nothing to
  // follow. In every case root stays empty.
  const struct {
    pnt tree;
    const char* thrown;
  } cases[] = {
      {emptyFrames, "index out of range"},
      {intFrames, "varitype::getv() type error!"},
      {noFrames, "[frames] not found"},
  };
  for (const auto& c : cases) {
    const ScratchFile file(treeFile(c.tree));
    pnt root;
    EXPECT_EQ(load(root, file.path).thrown, c.thrown);
    EXPECT_TRUE(root.empty());
  }
}

TEST(ReadMeshFile, TreesThatBreakTheMeshRulesAreRefused) {
  pnt badIndex = triangleNode();
  // Index 3 points one past the mesh's three vertices.
  badIndex["meshes"][0]["verti"].rCa().ptr<int>()[2] = 3;
  pnt notFinite = triangleNode(std::nanf(""));
  pnt infinite = triangleNode(INFINITY);
  const struct {
    pnt tree;
    const char* thrown;
  } cases[] = {
      {badIndex, "mesh tree: a vertex index outside the mesh's vertices"},
      {notFinite, "mesh file: a vertex coordinate is not a finite number"},
      {infinite, "mesh file: a vertex coordinate is not a finite number"},
  };
  for (const auto& c : cases) {
    const ScratchFile file(treeFile(c.tree));
    pnt root;
    EXPECT_EQ(load(root, file.path).thrown, c.thrown);
  }
}

TEST(ReadMeshFile, ForeignGlBuffersAreStripped) {
  pnt tree = triangleNode();
  // Both keys are planted with plain int values, and the loaded mesh must no longer carry either
  // of them.
  tree["meshes"][0].add("vbo", 12);
  tree["meshes"][0].add("vboi", 13);
  const ScratchFile file(treeFile(tree));
  pnt root;
  ASSERT_EQ(load(root, file.path).thrown, "");
  EXPECT_FALSE(root["meshes"][0].exists("vbo"));
  EXPECT_FALSE(root["meshes"][0].exists("vboi"));
}

TEST(ReadMeshFile, MissingPathFailsEveryAttemptAndLeavesRootAlone) {
  const ScratchFile scratch;
  // Three paths name no readable file: a missing entry, a directory and the empty string. Root is
  // prefilled, and its value pointer is compared to show it is neither replaced nor cleared. The
  // err text holds the .3ds attempt's missing-file report and the .x attempt's end of file.
  for (const std::string& path : {scratch.dir + "/missing", scratch.dir, std::string()}) {
    pnt root = triangleNode();
    const varitype* before = root.value();
    const Loaded l = load(root, path);
    EXPECT_EQ(l.thrown, "[frames] not found") << path;
    EXPECT_EQ(root.value(), before);
    EXPECT_EQ(l.err, "Error: ***ERROR***\nFile don't exist: \n\n error=!!!End of file\n") << path;
    EXPECT_NE(l.out.find("namespace::FRAMETABS"), std::string::npos);
  }
}

TEST(ReadMeshFile, PipesAndDevicesReadLikeMissingFiles) {
  // Opening a pipe would block and a device could be read for ever.
  const ScratchFile scratch;
  const std::string fifo = scratch.dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A fifo is made in the scratch directory, and /dev/zero is a device that never ends. Both must
  // be reported exactly like a missing file.
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    pnt root;
    const Loaded l = load(root, path);
    EXPECT_EQ(l.thrown, "[frames] not found") << path;
    EXPECT_EQ(l.err, "Error: ***ERROR***\nFile don't exist: \n\n error=!!!End of file\n") << path;
  }
}

// Standard error, captured, that runs `action` once `text` has been written
// to it: a point inside a read where a test can act.
class ErrorTrigger : public std::stringbuf {
public:
  // Takes over cerr's buffer on construction and gives the saved one back on destruction. It must
  // therefore be made after, and destroyed before, any other redirection of cerr it sits inside.
  ErrorTrigger(std::string text, std::function<void()> action)
      : text(std::move(text)), action(std::move(action)), saved(std::cerr.rdbuf(this)) {}
  ~ErrorTrigger() override { std::cerr.rdbuf(saved); }
  ErrorTrigger(const ErrorTrigger&) = delete;
  ErrorTrigger& operator=(const ErrorTrigger&) = delete;

  bool fired() const { return done; }

protected:
  // A stream writes either blocks or single characters, so both paths are overridden. Each stores
  // the text first and then checks it.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize put = std::stringbuf::xsputn(s, n);
    check();
    return put;
  }
  int_type overflow(int_type c) override {
    const int_type put = std::stringbuf::overflow(c);
    check();
    return put;
  }

private:
  // The search covers all text collected so far, so the trigger text may arrive split over several
  // writes. done makes the action run at most once.
  void check() {
    if (!done && str().find(text) != std::string::npos) {
      done = true;
      action();
    }
  }

  const std::string text;
  const std::function<void()> action;
  std::streambuf* const saved;
  bool done = false;
};

// What readMeshFile made of a path: the thrown text, the failure and, on
// success, the name of the node handed over.
struct Outcome {
  std::string thrown, reason, name;
  bool treeRecordHead = false;
};

// Reads path into a fresh root and copies the failure record that readMeshFile fills. The name is
// read only when nothing was thrown.
Outcome outcomeOf(const std::string& path) {
  Outcome o;
  pnt root;
  MeshFileFailure failure;
  o.thrown = thrownText([&] { readMeshFile(root, path.c_str(), &failure); });
  o.reason = failure.reason;
  o.treeRecordHead = failure.treeRecordHead;
  if (o.thrown.empty())
    o.name = root["name"].rString();
  return o;
}

// Every attempt reads the file that the path named when the read began. Here
// the name is given to a pipe when the .3ds attempt reports its failure,
// before the .x attempt and the look at the first bytes for the reason: the
// read neither blocks nor ends otherwise than on the file left in place.
TEST(ReadMeshFile, EveryAttemptReadsTheFileOpenedAtTheStart) {
  const std::string tree = treeFile(triangleNode());
  const struct {
    const char* what;
    std::string bytes;
    std::string name, reasonStart;
    bool treeRecordHead;
  } cases[] = {
      {".x text", kWrittenX, "Patient-1", "", false},
      {"cut .3ds", fileBytes(sampleMesh("bad/test1_truncated.3ds")), "",
       "the .3ds reader refused it (", false},
      {"cut tree", tree.substr(0, tree.size() / 2), "", "the tree reader refused it (", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two scratch files hold the same bytes. The untouched one gives the expected outcome, and the
    // swapped one is read while its name is handed to a pipe partway through.
    const ScratchFile untouched(c.bytes), swapped(c.bytes);
    ConsoleCapture console;
    const Outcome expected = outcomeOf(untouched.path);
    EXPECT_EQ(expected.name, c.name);
    EXPECT_EQ(expected.reason.rfind(c.reasonStart, 0), 0u) << expected.reason;
    EXPECT_EQ(expected.treeRecordHead, c.treeRecordHead);

    Outcome got;
    // Made after console, so it takes cerr from the capture and gives it back first. The action
    // fires when the .3ds attempt's failure line appears in the middle of the read.
    ErrorTrigger swap("Error: ***ERROR***\nLoading file failed",
                      [&] { EXPECT_TRUE(replaceWithPipe(swapped.path)); });
    EXPECT_TRUE(endsWithoutBlocking(swapped.path, [&] { got = outcomeOf(swapped.path); }));
    // If the trigger never fired, no pipe was put in place and the comparisons below would prove
    // nothing.
    EXPECT_TRUE(swap.fired());
    EXPECT_EQ(got.thrown, expected.thrown);
    EXPECT_EQ(got.name, expected.name);
    EXPECT_EQ(got.reason, expected.reason);
    EXPECT_EQ(got.treeRecordHead, expected.treeRecordHead);
  }
}

TEST(ReadMeshFile, WrittenXFileGivesItsTopFrame) {
  const ScratchFile file(kWrittenX);
  pnt root;
  const Loaded l = load(root, file.path);
  ASSERT_EQ(l.thrown, "");
  EXPECT_EQ(root["name"].rString(), "Patient-1");
  // Index 3 is the x of the second vertex. 1.5e-5 comes back exactly, not moved to 0 as a 0.0001
  // grid would move it (0.15 floors to 0).
  EXPECT_EQ(root["meshes"][0]["vert"].rCa().ptr<float>()[3], 1.5e-5f);
  // The .3ds attempt runs first and fails on the text, so its line is in err even though the load
  // succeeds.
  EXPECT_NE(l.err.find("Error: ***ERROR***\nLoading file failed: \n"), std::string::npos);
}

struct RealMesh {
  const char* path;
  size_t meshes;
  int vertices, faces; // of meshes[0]
};

TEST(ReadMeshFile, EveryRealMeshFileLoads) {
  const RealMesh files[] = {
      {"3ds/test1.3ds", 9, 32, 12},
      {"3ds/cubes_with_alpha.3DS", 5, 26, 12},
      {"3ds/RotatingCube.3DS", 1, 26, 12},
      {"3ds/CameraRollAnim.3ds", 1, 26, 12},
      {"x/test_cube_text.x", 1, 24, 12},
      {"x/kwxport_test_cubewithvcolors.x", 1, 24, 12},
      {"x/test.x", 1, 24, 12},
      {"x/BCN_Epileptic.X", 1, 1170, 1966}, // Torso: the first top-level frame
  };
  for (const RealMesh& f : files) {
    pnt root;
    const Loaded l = load(root, sampleMesh(f.path));
    ASSERT_EQ(l.thrown, "") << f.path;
    EXPECT_EQ(root["meshes"].rNsa().size(), f.meshes) << f.path;
    const pnt& mesh = root["meshes"][0];
    EXPECT_EQ(mesh["vert"].rCa().ny, f.vertices) << f.path;
    EXPECT_EQ(mesh["verti"].rCa().ny, f.faces) << f.path;
    // "norm" may be absent, so its row count is checked only when the key was kept.
    if (mesh.exists("norm")) { // kept only when one normal per vertex
      EXPECT_EQ(mesh["norm"].rCa().ny, f.vertices) << f.path;
    }
  }
}

TEST(ReadMeshFile, BadMeshFilesAreRefused) {
  const struct {
    const char* path;
    const char* errPart;
  } files[] = {
      {"bad/test_cube_binary.x", " error=!!!binary or compressed .x files are not supported\n"},
      {"bad/test_cube_compressed.x", " error=!!!binary or compressed .x files are not supported\n"},
      {"bad/empty.x", " error=!!!End of file\n"},
      {"bad/empty.3ds", "Loading file failed"},
      {"bad/test1_truncated.3ds", "Loading file failed"},
  };
  for (const auto& f : files) {
    pnt root;
    const Loaded l = load(root, sampleMesh(f.path));
    // A refusal must throw, leave root empty and print the expected part of the reader's error
    // line.
    EXPECT_NE(l.thrown, "") << f.path;
    EXPECT_TRUE(root.empty()) << f.path;
    EXPECT_NE(l.err.find(f.errPart), std::string::npos) << f.path << "\n" << l.err;
  }
}

// The first face index of the first FACE_ARRAY, walking the mesh containers.
size_t firstFaceIndexAt(const std::string& bytes, size_t begin, size_t end) {
  // Each chunk header is a 2-byte id and a 4-byte size that counts the header, as b3ds::chunk
  // writes them. The loop reads a header only when all six bytes lie before end.
  for (size_t at = begin; at + 6 <= end;) {
    const uint16_t id = readU16le(bytes, at);
    const size_t size = readU32le(bytes, at + 2);
    size_t contents = at + 6;
    // The id b3ds::object writes is followed by a NUL-ended name before the child chunks, so the
    // name is skipped.
    if (id == 0x4000)
      contents = bytes.find('\0', contents) + 1;
    // The id b3ds::faces writes: at + 8 skips the 6-byte header and the 2-byte face count, landing
    // on the first index.
    if (id == 0x4120)
      return at + 8;
    // Only the containers that b3ds::file and b3ds::object nest are entered. 0 means nothing was
    // found and cannot clash with a real offset, which is always at least 8.
    if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100) {
      const size_t found = firstFaceIndexAt(bytes, contents, at + size);
      if (found)
        return found;
    }
    at += size;
  }
  return 0;
}

TEST(ReadMeshFile, FaceIndexPastThePointsIsRefusedWithoutACrash) {
  std::string bytes = fileBytes(sampleMesh("3ds/test1.3ds"));
  const size_t at = firstFaceIndexAt(bytes, 0, bytes.size());
  ASSERT_GT(at, 0u);
  // 999 is written little-endian, low byte first. The first mesh of test1.3ds has 32 vertices, so
  // the index points past them.
  bytes[at] = char(999 & 0xFF);
  bytes[at + 1] = char(999 >> 8);
  const ScratchFile file(bytes);
  pnt root;
  const Loaded l = load(root, file.path);
  EXPECT_NE(l.thrown, "");
  EXPECT_NE(l.err.find("Loading file failed"), std::string::npos);
}

TEST(ReadMeshFile, NoDicomFileIsAMeshFile) {
  int files = 0;
  for (const std::string& path : sampleDicomFiles()) {
    pnt root;
    EXPECT_NE(load(root, path).thrown, "") << path;
    EXPECT_TRUE(root.empty()) << path;
    ++files;
  }
  // Requiring more than 250 files shows the sample set was actually listed, so an empty listing
  // cannot pass.
  EXPECT_GT(files, 250);
}

} // namespace
