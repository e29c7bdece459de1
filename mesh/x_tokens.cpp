// Characters to tokens for the DirectX .x text reader.
#include "x_tokens.h"

#include "regular_file.h"
#include "x_file_stream.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

// kEscape takes the one character after a backslash inside a string; kSlash waits to see whether a
// second slash turns a lone slash into a comment.
enum LexState { kStart, kString, kIdentifier, kNumber, kEscape, kSlash, kComment };

// The class codes are the characters ' ', '1' and 'A' and zero, none of which classOf returns as
// its own punctuation code, so punctuation can stand for itself.
constexpr int kEndOfLine = 0;
constexpr int kBlank = ' ';
constexpr int kDigit = '1';
constexpr int kName = 'A';

// Files start with "xof ", a four-character version and a four-character
// encoding: "txt " is the only one read as text.
constexpr char kMagic[] = "xof ";
constexpr char kTextEncoding[] = "txt ";
constexpr const char* kNotText = "binary or compressed .x files are not supported";

} // namespace

bool XCharSource::read() {
  // Straight from the stream buffer: one sentry per character costs more
  // than the lexing itself.
  std::streambuf* buffer = stream.rdbuf();
  // A stream without a buffer reads as ended at once.
  const int ch = buffer ? buffer->sbumpc() : std::char_traits<char>::eof();
  if (ch == std::char_traits<char>::eof())
    return false;
  current = char(ch);
  return true;
}

XLexer::XLexer(const char* path) : XLexer(xFileStream(std::make_shared<const RegularFile>(path))) {}

XLexer::XLexer(std::unique_ptr<std::istream> in) : stream(std::move(in)), source(*stream) {
  // The check runs before any token is read; a refusal waits in refusal until the first next().
  checkEncoding();
}

void XLexer::checkEncoding() {
  char head[12];
  stream->read(head, sizeof head);
  // Only a full 12-byte head that starts with the magic and lacks the text encoding is refused;
  // shorter files and files without the magic are lexed as text.
  if (stream->gcount() == sizeof head && std::memcmp(head, kMagic, 4) == 0 &&
      std::memcmp(head + 8, kTextEncoding, 4) != 0)
    refusal = kNotText;
  // A file shorter than 12 bytes leaves eof and fail set, which would make seekg fail; rewinding
  // lets the header be lexed as ordinary tokens.
  stream->clear();
  stream->seekg(0);
}

namespace {

int classOf(unsigned char c) {
  // Bytes above 0x7F count as letters, so names in UTF-8 stay one identifier.
  if (c >= 0x80 || std::isalpha(c) || c == '_')
    return kName;
  if (std::isdigit(c) || c == '-')
    return kDigit;
  if (c == '\n')
    return kEndOfLine;
  if (std::isspace(c))
    return kBlank;
  // strchr would match the terminating NUL for a zero byte, hence the test for zero.
  if (c != 0 && std::strchr("\"\\#()*+,./:;=[]{}", c))
    return c;
  // NUL and other control bytes act as line ends, so they also end a comment.
  return kEndOfLine;
}

} // namespace

int XLexer::classify(char ch) {
  // Looked up in a table made once: the lexer asks for every character.
  static const auto table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[size_t(c)] = static_cast<unsigned char>(classOf(static_cast<unsigned char>(c)));
    return t;
  }();
  return table[static_cast<unsigned char>(ch)];
}

void XLexer::append(char ch) {
  // The character is stored before the check; the two spare slots of text hold the one written
  // past the limit.
  text[length++] = ch;
  if (length > kMaxTextLength)
    throw "parser overflow!!!";
}

XToken XLexer::emit(int type) {
  XToken token;
  // strnlen cuts the text at an embedded NUL byte.
  token.text.assign(text, strnlen(text, size_t(length)));
  token.type = type;
  length = 0;
  state = kStart;
  return token;
}

XToken XLexer::next() {
  if (refusal)
    throw refusal;
  for (;;) {
    // A pushed-back character is looked at again, now in the start state after the token it ended
    // was emitted.
    if (!source.pushedBack && !source.read())
      throw "End of file";
    source.pushedBack = false;
    const char ch = source.current;
    const int c = classify(ch);
    switch (state) {
    case kStart:
      if (c == kEndOfLine || c == kBlank)
        break;
      if (ch == '#')
        state = kComment;
      else if (ch == '/')
        state = kSlash;
      else if (ch == '"')
        state = kString;
      else if (c == kDigit || c == kName) {
        append(ch);
        state = c == kDigit ? kNumber : kIdentifier;
      } else {
        append(ch);
        return emit(static_cast<unsigned char>(ch));
      }
      break;
    case kString:
      // The closing quote is not stored; escapes stay as written, backslash and character, and an
      // escaped quote does not close the string.
      if (ch == '"')
        return emit('S');
      append(ch);
      if (ch == '\\')
        state = kEscape;
      break;
    case kEscape:
      append(ch);
      state = kString;
      break;
    case kIdentifier:
      // Digits and '-' continue an identifier, so "a-1" is one name.
      if (c == kDigit || c == kName) {
        append(ch);
        break;
      }
      source.pushedBack = true;
      return emit('I');
    case kNumber:
      // Exponents may be written with 'E' and '+' too; atof reads them all.
      if (c == kDigit || (ch != 0 && std::strchr(".xeE+", ch))) {
        append(ch);
        break;
      }
      source.pushedBack = true;
      return emit('N');
    case kSlash:
      if (ch == '/') {
        state = kComment;
        break;
      }
      source.pushedBack = true;
      // The slash was not stored on entering kSlash, so it is added here.
      append('/');
      return emit('/');
    case kComment:
      if (c == kEndOfLine)
        state = kStart;
      break;
    }
  }
}

XTokenizer::XTokenizer(const char* path) : lexer(path) { addKeywords(); }

XTokenizer::XTokenizer(std::unique_ptr<std::istream> in) : lexer(std::move(in)) { addKeywords(); }

void XTokenizer::addKeywords() {
  static const char* const names[] = {"Header",           "Frame",
                                      "Material",         "Mesh",
                                      "MeshNormals",      "MeshTextureCoords",
                                      "MeshMaterialList", "FrameTransformMatrix",
                                      "TextureFilename"};
  keywords = pnt::make(tNameSpace);
  // Codes follow the order of names, which must match kXHeader to kXTextureFilename.
  int code = kXHeader;
  for (const char* name : names)
    keywords.add(name, code++);
}

XToken XTokenizer::next() {
  // Pushed-back and peeked tokens come out first, in the order they were queued.
  if (!pending.empty()) {
    XToken token = std::move(pending.front());
    pending.pop_front();
    return token;
  }
  return classified(lexer.next());
}

const XToken& XTokenizer::peek(size_t ahead) {
  // Peeking may throw "End of file" just as next() does.
  while (pending.size() <= ahead)
    pending.push_back(classified(lexer.next()));
  return pending[ahead];
}

XToken XTokenizer::classified(XToken token) const {
  switch (token.type) {
  case 'I': {
    pnt code;
    // Punctuation and a lone '/' pass through with their character codes.
    token.type = keywords.get(token.text, code) ? code.rInt() : kXIdentifier;
    break;
  }
  case 'S':
    token.type = kXString;
    break;
  case 'N':
    token.type = kXNumber;
    break;
  }
  return token;
}
