// XFileParser: DirectX .x text into a mesh tree.
#include "x_file_parser.h"

#include "mesh_tree.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

constexpr const char* kShortBlock = "block shorter than its counts";
constexpr const char* kBadCount = "block with a negative or invalid count";
constexpr const char* kEmptyName = "_EmptyName";
constexpr const char* kTemplate = "template";
constexpr int kMaterialProperties = 11;
constexpr int kMatrixElements = 16;
// Caps the indentation of echo at 64 levels of three blanks.
constexpr int kMaxIndentLevels = 64;

// A file value as an index or small count: truncated toward zero; values that
// no int holds (and NaN) become -1, which the mesh check refuses as an index.
int toIndex(double v) { return v > -2147483649.0 && v < 2147483648.0 ? int(v) : -1; }

} // namespace

// Slot 0 holds the namespace that parse hands back as root; frames opened later take the following
// slots.
XFileParser::XFileParser(const std::string& path) : tokenizer(path.c_str()), stack(kStackSlots) {
  stack[0] = pnt::make(tNameSpace);
}

XFileParser::XFileParser(std::unique_ptr<std::istream> in)
    : tokenizer(std::move(in)), stack(kStackSlots) {
  stack[0] = pnt::make(tNameSpace);
}

int XFileParser::parse(pnt& root) {
  // root shares stack[0] before any reading, so it keeps whatever was parsed even when an error
  // stops the parse.
  root = stack[0];
  try {
    current().add(meshkey::name, "ROOT");
    current().add(meshkey::frameTabs, frametabs);
    // The loop has no exit of its own: it ends only by an exception, of which const char* ones are
    // caught here, so parse returns 0 in each such case.
    for (;;) {
      const XToken token = tokenizer.next();
      if (collecting)
        collect(token);
      else
        keyword(token);
    }
  } catch (const char* text) {
    stop = text ? text : "";
    std::cerr << " error=!!!" << stop << "\n";
  }
  return 0;
}

std::string XFileParser::readName() {
  // A keyword right before an opening brace is a name too ("Material Material {").
  const int type = tokenizer.peek(0).type;
  const bool keyword = type >= kXHeader && type < kXIdentifier;
  // Example "Material Material {": the second Material is a keyword followed by '{' and is taken
  // as the name; with no name the block gets "_EmptyName".
  if (type == kXIdentifier || (keyword && tokenizer.peek(1).type == '{'))
    return tokenizer.next().text;
  return kEmptyName;
}

void XFileParser::echo(const std::string& text) const {
  // The clamp also keeps a negative depth from turning into a huge size_t.
  const int levels = std::clamp(frametabs, 0, kMaxIndentLevels);
  std::cout << std::string(size_t(levels) * 3, ' ') << text;
}

pnt& XFileParser::lastMesh() {
  cNameSpaceArray& meshes = current()[meshkey::meshes].rNsa();
  // Block data always goes to the mesh opened last in current(); with no mesh there, the block
  // throws.
  if (meshes.empty())
    throw kOutOfRange;
  return meshes[meshes.size() - 1];
}

void XFileParser::keyword(const XToken& token) {
  // Inside a template declaration every keyword is only a member's type name,
  // and outside one a keyword that opens no block is a reference ("{ Material }").
  const bool declaration = inTemplate;
  int type = token.type;
  // Example: in "{ Material }" no block follows Material, so it is demoted to an identifier and
  // only echoed.
  if (type >= kXHeader && type < kXIdentifier && (declaration || !opensBlock(type)))
    type = kXIdentifier;
  switch (type) {
  case kXHeader:
    readName(); // an instance name is allowed and not kept
    startBlock(kHeaderBlock, "Header");
    break;
  case kXFrame:
    openFrame();
    break;
  case kXMaterial:
    name = readName();
    startBlock(kMaterialBlock, "Material " + name);
    break;
  case kXMesh: {
    name = readName();
    if (!current().exists(meshkey::meshes))
      current().addNew(meshkey::meshes, tNameSpaceArray);
    current()[meshkey::meshes].rNsa().pushNew().add(meshkey::name, name);
    startBlock(kMeshBlock, "Mesh " + name);
    break;
  }
  case kXMeshNormals:
    name = readName();
    startBlock(kNormalsBlock, "MeshNormals " + name);
    break;
  case kXMeshTextureCoords:
    name = readName();
    startBlock(kTextureCoordsBlock, "MeshTextureCoords " + name);
    break;
  case kXMeshMaterialList:
    name = readName();
    startBlock(kMaterialListBlock, "MeshMaterialList " + name);
    break;
  case kXFrameTransformMatrix:
    readName(); // "FrameTransformMatrix relative {": the name is not kept
    startBlock(kMatrixBlock, "FrameTransformMatrix");
    break;
  case kXTextureFilename:
    echo("TextureFilename\n");
    break;
  case kXIdentifier:
    if (!declaration && token.text == kTemplate) {
      // templateDepth records the brace depth at the keyword; closeBrace clears inTemplate once
      // the depth falls back to it.
      inTemplate = true;
      templateDepth = frametabs;
    }
    echo(token.text + "\n");
    break;
  case kXString:
    echo(token.text + "\n");
    break;
  case '{':
    std::cout << "{";
    openBrace();
    break;
  case '}':
    closeBrace();
    break;
  default: // numbers and punctuation outside a block change nothing
    break;
  }
}

bool XFileParser::opensBlock(int keywordType) {
  if (keywordType == kXTextureFilename)
    return true; // only echoed; its string follows inside the braces
  const int first = tokenizer.peek(0).type;
  if (first == '{')
    return true;
  // Example "Mesh box {": peek(0) is the identifier box and peek(1) is '{', so Mesh opens a block.
  return first >= kXHeader && first <= kXIdentifier && tokenizer.peek(1).type == '{';
}

// From here tokens go to collect until one that is not a number, comma, semicolon or '{'.
void XFileParser::startBlock(Mode blockMode, const std::string& label) {
  flt_vec.clear();
  echo(label + "\n");
  mode = blockMode;
  collecting = true;
}

void XFileParser::openFrame() {
  name = readName();
  if (top + 1 >= kStackSlots)
    throw "too many nested frames";
  if (!current().exists(meshkey::frames))
    current().addNew(meshkey::frames, tNameSpaceArray);
  pnt& frame = current()[meshkey::frames].rNsa().pushNew();
  frame.add(meshkey::name, name);
  // The frame records the depth at its keyword: at depth 1 its '{' raises it to 2, and the
  // matching '}' brings it back to 1, which pops the frame.
  frame.add(meshkey::frameTabs, frametabs);
  // The top + 1 check above keeps this index inside the stack.
  stack[++top] = frame;
  echo("Frame " + name + "\n");
}

void XFileParser::openBrace() {
  if (frametabs >= kMaxBraceDepth)
    throw "braces nested too deeply";
  ++frametabs;
}

void XFileParser::closeBrace() {
  std::cout << "}";
  if (frametabs <= -kMaxBraceDepth)
    throw "braces nested too deeply";
  --frametabs;
  TRACE(frametabs);
  if (inTemplate && frametabs <= templateDepth)
    inTemplate = false;
  pnt mark;
  if (current().get(meshkey::frameTabs, mark)) {
    TRACE_AS(mark.rInt(), "CURRENT[\"FRAMETABS\"].rInt()");
    if (mark.rInt() == frametabs) {
      // The mark is erased so a namespace is popped only once, and top never goes below 0, so the
      // root is never popped.
      current().erase(meshkey::frameTabs);
      if (top > 0)
        --top;
    }
  }
}

void XFileParser::collect(const XToken& token) {
  switch (token.type) {
  case kXNumber:
    flt_vec.push_back(std::atof(token.text.c_str()));
    break;
  case ',':
  case ';':
    break;
  case '{':
    openBrace();
    break;
  default:
    // The token that ends the block (often its '}') is pushed back, so keyword handles it after
    // processBlock has used the numbers.
    tokenizer.pushBack(token);
    processBlock();
    TRACE_AS(flt_vec.size(), "flt_vec.size()");
    flt_vec.clear();
    mode = kHeaderBlock;
    collecting = false;
  }
}

size_t XFileParser::countAt(size_t i, size_t numbersPerElement) const {
  if (i >= flt_vec.size())
    throw kShortBlock;
  const double v = flt_vec[i];
  // The negated test also refuses NaN.
  if (!(v >= 0.0))
    throw kBadCount;
  // Each element needs at least numbersPerElement of the numbers after i.
  const double room = double((flt_vec.size() - i - 1) / std::max<size_t>(numbersPerElement, 1));
  if (v >= room + 1.0 || v >= double(INT32_MAX / 3))
    throw kShortBlock;
  return size_t(v);
}

void XFileParser::readPolygons(const pnt& mesh, std::string_view pointsKey,
                               std::string_view facesKey) {
  const size_t n = countAt(0, 3);
  cArray points(tFloat, 3, int(n));
  float* p = points.ptr<float>();
  for (size_t k = 0; k < 3 * n; ++k)
    p[k] = float(flt_vec[k + 1]);
  mesh.add(pointsKey, std::move(points));

  // Face k: its corner count c, then c indices; a polygon becomes the fan of
  // triangles (0, t, t + 1) around its first corner.
  const size_t j = 3 * n + 1;
  // Only one number per face is required here; each face's own countAt below checks that its c
  // indices are present.
  const size_t faceCount = countAt(j, 1);
  TRACE_AS(faceCount, "nind");
  std::vector<int> corners;
  corners.reserve(faceCount * 3);
  size_t at = j + 1;
  for (size_t face = 0; face < faceCount; ++face) {
    const size_t c = countAt(at, 1);
    const double* index = flt_vec.data() + at + 1;
    // Corner count c gives c - 2 triangles: the quad 0 1 2 3 becomes (0, 1, 2) and (0, 2, 3), and
    // c below 3 gives none but is still skipped over.
    for (size_t t = 1; t + 1 < c; ++t) {
      corners.push_back(toIndex(index[0]));
      corners.push_back(toIndex(index[t]));
      corners.push_back(toIndex(index[t + 1]));
    }
    at += 1 + c;
  }
  if (corners.size() / 3 > size_t(INT32_MAX))
    throw kShortBlock;
  cArray faces(tInt, 3, int(corners.size() / 3));
  // Skipped when empty, so memcpy never gets the data pointer of an empty vector.
  if (!corners.empty())
    std::memcpy(faces.data, corners.data(), corners.size() * sizeof(int));
  mesh.add(facesKey, std::move(faces));
}

void XFileParser::processBlock() {
  switch (mode) {
  case kHeaderBlock:
    break;
  case kMaterialBlock: {
    TRACE(1);
    // Only the first 11 numbers are kept; the material goes to current() under the name read at
    // its keyword.
    if (flt_vec.size() < size_t(kMaterialProperties))
      throw kShortBlock;
    cArray properties(tFloat, kMaterialProperties, 1, 1);
    std::copy(flt_vec.begin(), flt_vec.begin() + kMaterialProperties, properties.ptr<float>());
    if (!current().exists(meshkey::material))
      current().addNew(meshkey::material, tNameSpaceArray);
    pnt& material = current()[meshkey::material].rNsa().pushNew();
    material.add(meshkey::name, name);
    material.add("matprop", std::move(properties));
    break;
  }
  case kMeshBlock:
    readPolygons(lastMesh(), meshkey::vert, meshkey::verti);
    break;
  case kNormalsBlock:
    readPolygons(lastMesh(), meshkey::norm, meshkey::normi);
    break;
  case kTextureCoordsBlock: {
    const pnt& mesh = lastMesh();
    // A count, then two numbers per coordinate pair.
    const size_t n = countAt(0, 2);
    cArray coords(tFloat, 2, int(n));
    std::copy(flt_vec.begin() + 1, flt_vec.begin() + 1 + 2 * n, coords.ptr<float>());
    mesh.add(meshkey::text, std::move(coords));
    break;
  }
  case kMaterialListBlock: {
    const pnt& mesh = lastMesh();
    // Number 0 is the material count and number 1 the face count, followed by one material index
    // per face; countAt(1, 1) makes sure those indices are present.
    const size_t faceCount = countAt(1, 1);
    mesh.add(meshkey::numberOfMaterials, toIndex(flt_vec[0]));
    cArray materialOfFace(tInt, 1, int(faceCount));
    int* m = materialOfFace.ptr<int>();
    for (size_t k = 0; k < faceCount; ++k)
      m[k] = toIndex(flt_vec[k + 2]);
    mesh.add(meshkey::texi, std::move(materialOfFace));
    break;
  }
  case kMatrixBlock: {
    // The first 16 numbers are taken in file order as the ftm of current(), the namespace of the
    // frame being read.
    if (flt_vec.size() < size_t(kMatrixElements))
      throw kShortBlock;
    current().add(meshkey::ftm, cArray(tFloat, kMatrixElements, 1, 1));
    float* m = current()[meshkey::ftm].rCa().ptr<float>();
    for (int i = 0; i < kMatrixElements; ++i) {
      m[i] = float(flt_vec[size_t(i)]);
      TRACE_AS(m[i], "pnt[i]");
    }
    break;
  }
  }
}
