// The .x reader: tokens to tree, block processing, frames, console lines and
// the refusals of damaged or hostile text.
#include "x_file_parser.h"

#include "mesh_file_test_util.h"
#include "mesh_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tree that one parse built, with everything the parse wrote to standard output and standard
// error while it ran.
struct Parsed {
  pnt root;
  std::string out, err;
};

// Feeds the text to the reader from memory with the console captured; every damaged case below
// still expects a return of 0 here, so a refusal shows only in the captured error text.
Parsed parseText(const std::string& text) {
  Parsed p;
  ConsoleCapture console;
  XFileParser parser(std::make_unique<std::istringstream>(text));
  EXPECT_EQ(parser.parse(p.root), 0);
  p.out = console.out();
  p.err = console.err();
  return p;
}

// Copies every element of the array in storage order, all rows flattened into one list.
std::vector<float> floats(const pnt& node) {
  const cArray& a = node.rCa();
  const float* v = a.ptr<float>();
  return std::vector<float>(v, v + a.count());
}

std::vector<int> ints(const pnt& node) {
  const cArray& a = node.rCa();
  const int* v = a.ptr<int>();
  return std::vector<int>(v, v + a.count());
}

// The three extents of an array; the triangle's vertices give {3, 3, 1}: three coordinates per
// row, three rows.
std::vector<int> dims(const pnt& node) {
  const cArray& a = node.rCa();
  return {a.nx, a.ny, a.nz};
}

// A mesh body without its braces: three vertices, then one face of three indices, so tests can
// append sub-blocks before closing the mesh.
const char* const kTriangle = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";

// With nothing to read, the root keeps just its name and FRAMETABS, and the end of input is the
// only error line.
TEST(XFileParser, EmptyInputGivesTheBareRoot) {
  const Parsed p = parseText("");
  EXPECT_EQ(p.root.rNs().size(), 2u);
  EXPECT_EQ(p.root["name"].rString(), "ROOT");
  EXPECT_EQ(p.root["FRAMETABS"].rInt(), 0);
  EXPECT_EQ(p.err, " error=!!!End of file\n");
}

TEST(XFileParser, MissingFileGivesTheBareRoot) {
  const ScratchFile scratch;
  ConsoleCapture console;
  pnt root;
  XFileParser(scratch.dir + "/missing.x").parse(root);
  EXPECT_EQ(root.rNs().size(), 2u);
  EXPECT_EQ(console.err(), " error=!!!End of file\n");
}

// The block holds 15 numbers (3, nine coordinates, 1, 3 and the indices 0, 1, 2), which the trace
// reports as flt_vec.size(); a mesh without a name is called "_EmptyName".
TEST(XFileParser, MeshBlockGivesVerticesFacesAndTraces) {
  const Parsed p = parseText(std::string("Mesh {") + kTriangle + "}");
  const pnt& mesh = p.root["meshes"][0];
  EXPECT_EQ(mesh["name"].rString(), "_EmptyName");
  EXPECT_EQ(dims(mesh["vert"]), (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(floats(mesh["vert"]), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(dims(mesh["verti"]), (std::vector<int>{3, 1, 1}));
  EXPECT_EQ(ints(mesh["verti"]), (std::vector<int>{0, 1, 2}));
  EXPECT_NE(p.out.find("              1 nind\n"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("             15 flt_vec.size()\n"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("Mesh _EmptyName\n"), std::string::npos);
}

// Texture coordinates come two per row, so three of them give {2, 3, 1}; the list "2; 1; 1;" means
// two materials and one face that uses material 1.
TEST(XFileParser, NormalsTextureCoordinatesAndMaterialList) {
  const Parsed p = parseText(std::string("Mesh m {") + kTriangle +
                             "MeshNormals { 3; 0;0;1;, 0;0;1;, 0;0;1;; 1; 3;0,1,2;; }"
                             "MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }"
                             "MeshMaterialList { 2; 1; 1;; } }");
  const pnt& mesh = p.root["meshes"][0];
  EXPECT_EQ(mesh["name"].rString(), "m");
  EXPECT_EQ(floats(mesh["norm"]), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(ints(mesh["normi"]), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dims(mesh["text"]), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(floats(mesh["text"]), (std::vector<float>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(mesh["numberOfMaterials"].rInt(), 2);
  EXPECT_EQ(ints(mesh["texi"]), (std::vector<int>{1}));
}

// The quad 0, 1, 2, 3 fans into (0, 1, 2) and (0, 2, 3); the two-index face is dropped and the
// last triangle is kept, leaving nine indices.
TEST(XFileParser, PolygonsBecomeTriangleFansAndShortFacesAreSkipped) {
  const Parsed p =
      parseText("Mesh q { 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;0;; 3; 4;0,1,2,3;, 2;0,4;, "
                "3;1,2,4;; }");
  EXPECT_EQ(ints(p.root["meshes"][0]["verti"]), (std::vector<int>{0, 1, 2, 0, 2, 3, 1, 2, 4}));
}

// Each frame loses its FRAMETABS mark, while the root keeps its own because no brace block closes
// at depth 0 outside the frames.
TEST(XFileParser, FramesNestAndTheirMarksAreErased) {
  const Parsed p = parseText("Frame A { Frame B { } }");
  const pnt& a = p.root["frames"][0];
  const pnt& b = a["frames"][0];
  EXPECT_EQ(a["name"].rString(), "A");
  EXPECT_EQ(b["name"].rString(), "B");
  EXPECT_FALSE(a.exists("FRAMETABS"));
  EXPECT_FALSE(b.exists("FRAMETABS"));
  EXPECT_TRUE(p.root.exists("FRAMETABS")); // no brace block outside the frames
  EXPECT_NE(p.out.find("Frame A\n{   Frame B\n"), std::string::npos) << p.out;
}

// A matrix and a mesh outside any frame land on the root; the mesh inside F goes to that frame, so
// the root holds only one mesh.
TEST(XFileParser, MeshesAndMatrixOutsideFramesGoToTheRoot) {
  const Parsed p = parseText(std::string("FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, "
                                         "5,6,7,1;; } Mesh a {") +
                             kTriangle + "} Frame F { Mesh b {" + kTriangle + "} }");
  EXPECT_EQ(floats(p.root["ftm"]),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
  EXPECT_EQ(p.root["meshes"].rNsa().size(), 1u);
  EXPECT_EQ(p.root["frames"][0]["meshes"][0]["name"].rString(), "b");
  EXPECT_NE(p.out.find("              5 pnt[i]\n"), std::string::npos);
}

// A material declared inside a mesh's material list is stored on the enclosing frame, with all
// eleven numbers of its block in order.
TEST(XFileParser, MaterialInsideMaterialListGoesToTheFrame) {
  const Parsed p = parseText(std::string("Frame F { Mesh m {") + kTriangle +
                             "MeshMaterialList { 1; 1; 0;; Material Red { 1;0;0;1;; 5; 1;1;1;; "
                             "0;0;0;; } } } }");
  const pnt& frame = p.root["frames"][0];
  const pnt& material = frame["material"][0];
  EXPECT_EQ(material["name"].rString(), "Red");
  EXPECT_EQ(floats(material["matprop"]), (std::vector<float>{1, 0, 0, 1, 5, 1, 1, 1, 0, 0, 0}));
  EXPECT_FALSE(frame["meshes"][0].exists("material"));
}

TEST(XFileParser, KeywordNamesAndReferencesAreNoBlocks) {
  // "Material Material {" names a material after the keyword; "{ Material }"
  // inside a material list is a reference; "FrameTransformMatrix relative {"
  // is a named matrix.
  const Parsed p = parseText(std::string("Material Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }"
                                         "Frame F { FrameTransformMatrix relative { 1,0,0,0, "
                                         "0,1,0,0, 0,0,1,0, 0,0,0,1;; } Mesh m {") +
                             kTriangle + "MeshMaterialList { 1; 1; 0;; { Material } } } }");
  EXPECT_EQ(p.root["material"].rNsa().size(), 1u);
  EXPECT_EQ(p.root["material"][0]["name"].rString(), "Material");
  const pnt& frame = p.root["frames"][0];
  EXPECT_TRUE(frame.exists("ftm"));
  EXPECT_FALSE(frame.exists("material"));
  // The reference "{ Material }" adds no material to the frame, only the face's material index 0.
  EXPECT_EQ(ints(frame["meshes"][0]["texi"]), (std::vector<int>{0}));
  // Neither the keyword used as a name nor the reference produces an error; the parse ends only at
  // the end of input.
  EXPECT_EQ(p.err, " error=!!!End of file\n");
}

// The header line, the template bodies and the Header block are read over without leaving nodes,
// and only the real mesh is stored.
TEST(XFileParser, TemplateDeclarationsAreReadOver) {
  const Parsed p = parseText("xof 0303txt 0032\n"
                             "template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD "
                             "nVertices; array Vector vertices[nVertices]; [...] }\n"
                             "template MeshMaterialList { <F6F23F42> DWORD nMaterials; [Material "
                             "<3D82AB4D>] }\n"
                             "Header { 1; 0; 1; }\n"
                             "Mesh real {" +
                             std::string(kTriangle) + "}");
  EXPECT_EQ(p.root["meshes"].rNsa().size(), 1u);
  EXPECT_EQ(p.root["meshes"][0]["name"].rString(), "real");
  EXPECT_FALSE(p.root.exists("material"));
  EXPECT_FALSE(p.root.exists("FRAMETABS")); // erased by the first closing brace at depth 0
}

TEST(XFileParser, NumbersOutsideBlocksChangeNothing) {
  const Parsed p = parseText("1 2 3; Unknown { 4; 5; }");
  EXPECT_EQ(p.root.rNs().size(), 1u); // only "name"; FRAMETABS erased by the brace
}

// When input ends inside a mesh, none of its half-read arrays are kept, only the name.
TEST(XFileParser, UnfinishedLastMeshKeepsOnlyItsName) {
  const Parsed p = parseText("Mesh m { 3; 0;0;0;, 1;0;0;");
  const pnt& mesh = p.root["meshes"][0];
  EXPECT_EQ(mesh.rNs().size(), 1u);
  EXPECT_EQ(p.err, " error=!!!End of file\n");
}

// A damaged text and the message expected after " error=!!!".
struct Damaged {
  const char* text;
  const char* error;
};

// Counts far beyond the remaining text, whether 1000000000 or 1e300, and a face claiming seven
// indices with one given all give the short-block message; normals outside any mesh and a second
// matrix in one frame are refused by name.
TEST(XFileParser, DamagedBlocksEndTheParseWithTheirText) {
  const Damaged cases[] = {
      {"Mesh m { 3; 0;0;0;, 1;0;0;; 1; 3;0,1,2;; }", "block shorter than its counts"},
      {"Mesh m { 1000000000; 1; }", "block shorter than its counts"},
      {"Mesh m { 1e300; 1; }", "block shorter than its counts"},
      {"Mesh m { -3; 0; }", "block with a negative or invalid count"},
      {"Mesh m { 1; 0;0;0;; 1; 3;0,0; }", "block shorter than its counts"},
      {"Mesh m { 1; 0;0;0;; 1; 7;0;; }", "block shorter than its counts"},
      {"Mesh m { }", "block shorter than its counts"},
      {"Frame F { FrameTransformMatrix { 1,0,0; } }", "block shorter than its counts"},
      {"Material M { 1; 2; }", "block shorter than its counts"},
      {"MeshNormals { 0;; 0;; }", "[meshes] not found"},
      {"Frame F { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } FrameTransformMatrix "
       "{ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }",
       "[ftm] already found"},
  };
  for (const Damaged& c : cases)
    EXPECT_EQ(parseText(c.text).err, std::string(" error=!!!") + c.error + "\n") << c.text;
}

// 5e12 does not fit an int and is stored as -1, while the indices 0 and 1 are kept.
TEST(XFileParser, OutOfRangeIndicesBecomeMinusOne) {
  const Parsed p = parseText("Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,5e12;; }");
  EXPECT_EQ(ints(p.root["meshes"][0]["verti"]), (std::vector<int>{0, 1, -1}));
}

// 2100 nested frames hit the frame limit, and 200000 opening or closing braces hit the brace
// limit; each ends the parse with its message.
TEST(XFileParser, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string frames;
  for (int i = 0; i < 2100; ++i)
    frames += "Frame f {";
  EXPECT_EQ(parseText(frames).err, " error=!!!too many nested frames\n");
  EXPECT_EQ(parseText(std::string(200000, '{')).err, " error=!!!braces nested too deeply\n");
  EXPECT_EQ(parseText(std::string(200000, '}')).err, " error=!!!braces nested too deeply\n");
}

// The trace indents three spaces per level but stops at 64 levels: after 100 braces the word sits
// behind 192 spaces, never 193.
TEST(XFileParser, IndentStopsAtSixtyFourLevels) {
  const Parsed p = parseText(std::string(100, '{') + " word\n");
  EXPECT_NE(p.out.find(std::string(192, ' ') + "word\n"), std::string::npos);
  EXPECT_EQ(p.out.find(std::string(193, ' ') + "word\n"), std::string::npos);
}

} // namespace
