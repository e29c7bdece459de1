// Characters to tokens for the DirectX .x text reader.
//
// XCharSource hands out one character at a time with one character of
// push-back; XLexer turns characters into raw tokens (identifier 'I', number
// 'N', string 'S', a lone slash '/', punctuation by its own character code);
// XTokenizer maps identifiers to keyword codes and keeps a first-in first-out
// queue of pushed-back tokens. The end of the input, a file that did not open
// and a read error all throw "End of file"; a token text longer than 16382
// characters throws "parser overflow!!!". Files in the binary or compressed
// .x encodings are refused on the first token.
#pragma once

#include "ptree.h"

#include <deque>
#include <istream>
#include <memory>
#include <string>

struct XToken {
  std::string text;
  int type = 0;
};

// Token codes after the tokenizer: keywords 1 to 9, then the other kinds;
// punctuation keeps its character code.
enum XCode {
  kXHeader = 1,
  kXFrame,
  kXMaterial,
  kXMesh,
  kXMeshNormals,
  kXMeshTextureCoords,
  kXMeshMaterialList,
  kXFrameTransformMatrix,
  kXTextureFilename,
  kXIdentifier = 10,
  kXString = 11,
  kXNumber = 12,
};

struct XCharSource {
  std::istream& stream;
  char current = 0;
  bool pushedBack = false;

  explicit XCharSource(std::istream& in) : stream(in) {}
  // Reads the next character into current; false at the end or on failure.
  bool read();
};

class XLexer {
public:
  // Opens path when it names a regular file (RegularFile) and reads only
  // what it opened; anything else (missing, a directory, a pipe, a device)
  // reads as an empty file.
  explicit XLexer(const char* path);
  // Reads from a stream the lexer takes over.
  explicit XLexer(std::unique_ptr<std::istream> in);

  XToken next();
  // The character class: 0 end of line, ' ' blank, '1' digit, 'A' name, or
  // the character itself.
  static int classify(char ch);

  static constexpr int kMaxTextLength = 16382;

private:
  void checkEncoding();
  void append(char ch);
  XToken emit(int type);

  std::unique_ptr<std::istream> stream;
  XCharSource source;
  const char* refusal = nullptr; // thrown by the first next() when set
  char text[kMaxTextLength + 2];
  int length = 0;
  int state = 0;
};

class XTokenizer {
public:
  explicit XTokenizer(const char* path);
  explicit XTokenizer(std::unique_ptr<std::istream> in);

  XToken next();
  void pushBack(const XToken& token) { pending.push_back(token); }
  // The token that next() will hand out after `ahead` others, kept pending.
  const XToken& peek(size_t ahead);

private:
  XToken classified(XToken token) const;

  void addKeywords();

  pnt keywords; // keyword name -> its code as tInt
  XLexer lexer;
  std::deque<XToken> pending;
};
