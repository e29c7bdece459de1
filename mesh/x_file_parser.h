// XFileParser: DirectX .x text into a mesh tree.
//
// Not a full .x parser: it knows nine template names, collects the numbers of
// a data block without looking at the template's declared layout and takes
// its values from fixed positions in that list. Template declarations, GUIDs,
// references and all other templates are read over. A keyword opens a block
// only when an opening brace follows it, directly or after a name (which may
// itself be a keyword: "Material Material {"). Frames become nodes with
// "frames" (child frames) and their own "meshes"; meshes outside every frame
// go to the root. Faces of more than three corners are split into a fan of
// triangles; faces of fewer than three are skipped.
//
// Console: the templates met are echoed to standard output, three blanks of
// indent per brace level (at most 64 levels shown), with trace lines; every
// parse ends with " error=!!!" and the text that ended it on standard error,
// normally "End of file". The parse never fails towards its caller: it stops
// at the first error and keeps what it has built. A block holding fewer
// numbers than its counts call for ends the parse ("block shorter than its
// counts"), as do more than 1999 open frames or 100000 open braces.
#pragma once

#include "ptree.h"
#include "x_tokens.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

class XFileParser {
public:
  explicit XFileParser(const std::string& path);
  explicit XFileParser(std::unique_ptr<std::istream> in);

  // Makes root share the parser's root namespace and builds the tree into
  // it; returns 0 once the input has ended or an error stopped it.
  int parse(pnt& root);
  // The text that ended the last parse: "End of file" when the input ended.
  const std::string& stopText() const { return stop; }
  // The next token's text when it is an identifier, or a keyword followed by
  // an opening brace; else "_EmptyName" (and the token is handed out again).
  std::string readName();

  static constexpr int kStackSlots = 2000;
  static constexpr int kMaxBraceDepth = 100000;

private:
  std::string stop;
  enum Mode {
    kHeaderBlock = 1,
    kMaterialBlock = 3,
    kMeshBlock,
    kNormalsBlock,
    kTextureCoordsBlock,
    kMaterialListBlock,
    kMatrixBlock
  };

  pnt& current() { return stack[top]; }
  pnt& lastMesh();
  void echo(const std::string& text) const;
  void keyword(const XToken& token);
  void collect(const XToken& token);
  void openBrace();
  void closeBrace();
  bool opensBlock(int keywordType);
  void startBlock(Mode blockMode, const std::string& label);
  void openFrame();
  void processBlock();
  void readPolygons(const pnt& mesh, std::string_view pointsKey, std::string_view facesKey);
  size_t countAt(size_t i, size_t numbersPerElement) const;

  std::vector<double> flt_vec;
  XTokenizer tokenizer;
  int frametabs = 0;
  std::vector<pnt> stack;
  int top = 0;
  int mode = kHeaderBlock;
  bool collecting = false;
  std::string name;
  bool inTemplate = false; // reading over a template declaration
  int templateDepth = 0;   // the brace depth at its word "template"
};
