// Characters to tokens for the .x reader: classes, token rules, keywords,
// push-back and the refusals.
#include "x_tokens.h"

#include "mesh_file_test_util.h"
#include "pipe_swap.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::unique_ptr<std::istream> textStream(const std::string& text) {
  return std::make_unique<std::istringstream>(text);
}

// Every token up to the end as "code:text", and the text that ended them.
std::vector<std::string> tokensOf(XTokenizer& tokenizer, std::string* ending = nullptr) {
  std::vector<std::string> tokens;
  try {
    for (;;) {
      const XToken t = tokenizer.next();
      tokens.push_back(std::to_string(t.type) + ":" + t.text);
    }
  } catch (const char* text) {
    if (ending)
      *ending = text;
  }
  return tokens;
}

std::vector<std::string> tokensOf(const std::string& text, std::string* ending = nullptr) {
  XTokenizer tokenizer(textStream(text));
  return tokensOf(tokenizer, ending);
}

using Tokens = std::vector<std::string>;

struct LexCase {
  const char* input;
  Tokens tokens;
};

TEST(XTokens, TokenRules) {
  const LexCase cases[] = {
      {"1.5e-005", {"12:1.5e-005"}},
      {"Patient-1 pCube1", {"10:Patient-1", "10:pCube1"}},
      {"\"a\\\"b\"", {"11:a\\\"b"}},                    // backslash and quote kept
      {"# x!y\nz", {"10:y", "10:z"}},                   // '!' ends the comment
      {"// note\n{}", {"123:{", "125:}"}},              // two slashes start a comment
      {"a/b", {"10:a", "47:/", "10:b"}},                // a lone slash
      {"<3D82AB44-62DA>", {"12:3", "10:D82AB44-62DA"}}, // angle brackets vanish
      {"1;2,3", {"12:1", "59:;", "12:2", "44:,", "12:3"}},
      {"1.5E+07 -2e+3x", {"12:1.5E+07", "12:-2e+3x"}}, // 'E' and '+' stay in a number
      {"Mesh MeshNormals Meshes", {"4:Mesh", "5:MeshNormals", "10:Meshes"}},
      {"Header Frame Material MeshTextureCoords MeshMaterialList FrameTransformMatrix "
       "TextureFilename",
       {"1:Header", "2:Frame", "3:Material", "6:MeshTextureCoords", "7:MeshMaterialList",
        "8:FrameTransformMatrix", "9:TextureFilename"}},
      {"\"two\nlines\"", {"11:two\nlines"}},
      {"na\xC3\xAFve x", {"10:na\xC3\xAFve", "10:x"}}, // bytes above 0x7F are letters
      {"( ) * + . : = [ ] \\",
       {"40:(", "41:)", "42:*", "43:+", "46:.", "58::", "61:=", "91:[", "93:]", "92:\\"}},
  };
  for (const LexCase& c : cases)
    EXPECT_EQ(tokensOf(std::string(c.input) + "\n"), c.tokens) << c.input;
}

TEST(XTokens, TokenCutByTheEndOfInputIsDropped) {
  // Only the character after a name or number ends it; the end of input throws first.
  EXPECT_EQ(tokensOf("a b"), (Tokens{"10:a"}));
  EXPECT_EQ(tokensOf("a 12"), (Tokens{"10:a"}));
}

TEST(XTokens, ControlBytesAndNulAreSkippedLikeLineBreaks) {
  EXPECT_EQ(tokensOf(std::string("a\0\x01~b\n", 6)), (Tokens{"10:a", "10:b"}));
  EXPECT_EQ(tokensOf(std::string("12\0"
                                 "5\n",
                                 5)),
            (Tokens{"12:12", "12:5"}));
}

TEST(XTokens, EndOfInputEndsEveryState) {
  for (const char* text : {"", "abc", "12", "\"open", "/", "# comment"}) {
    std::string ending;
    tokensOf(text, &ending);
    EXPECT_EQ(ending, "End of file") << text;
  }
}

TEST(XTokens, TokenLongerThanTheBufferOverflows) {
  std::string ending;
  EXPECT_EQ(tokensOf(std::string(16382, 'a') + " b ", &ending).size(), 2u);
  EXPECT_EQ(ending, "End of file");
  tokensOf(std::string(16383, 'a'), &ending);
  EXPECT_EQ(ending, "parser overflow!!!");
  tokensOf("\"" + std::string(20000, '1'), &ending);
  EXPECT_EQ(ending, "parser overflow!!!");
}

TEST(XTokens, PushedBackTokensComeFirstInOrder) {
  XTokenizer tokenizer(textStream("a b "));
  const XToken a = tokenizer.next();
  tokenizer.pushBack(a);
  tokenizer.pushBack(XToken{"x", kXIdentifier});
  EXPECT_EQ(tokenizer.peek(2).text, "b");
  EXPECT_EQ(tokenizer.next().text, "a");
  EXPECT_EQ(tokenizer.next().text, "x");
  EXPECT_EQ(tokenizer.next().text, "b");
}

TEST(XTokens, BinaryAndCompressedEncodingsAreRefused) {
  for (const char* head : {"xof 0303bin 0032", "xof 0303bzip0032", "xof 0302tzip0064"}) {
    std::string ending;
    EXPECT_TRUE(tokensOf(std::string(head) + " Mesh {", &ending).empty());
    EXPECT_EQ(ending, "binary or compressed .x files are not supported") << head;
  }
  EXPECT_EQ(tokensOf("xof 0303txt 0032\n"), (Tokens{"10:xof", "12:0303", "10:txt", "12:0032"}));
}

TEST(XTokens, MissingFileDirectoryPipeAndEmptyPathReadAsEmpty) {
  const ScratchFile scratch;
  const std::string pipe = scratch.dir + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {scratch.dir + "/missing", scratch.dir, pipe, std::string()}) {
    std::string thrown;
    EXPECT_TRUE(endsWithoutBlocking(pipe, [&] {
      XTokenizer tokenizer(path.c_str());
      thrown = thrownText([&] { tokenizer.next(); });
    })) << path;
    EXPECT_EQ(thrown, "End of file") << path;
  }
}

// A file is read whole through the lexer's own buffer, across its refills and
// after the encoding check has gone back to the start: the same tokens as
// the same text in memory.
TEST(XTokens, AFileGivesTheTokensOfItsText) {
  std::string text = "xof 0303txt 0032\n";
  for (int i = 0; text.size() < 300000; ++i)
    text += "Frame f" + std::to_string(i) + " { " + std::to_string(i * 0.25) + "; \"s" +
            std::to_string(i) + "\" }\n";
  const ScratchFile file(text);
  XTokenizer tokenizer(file.path.c_str());
  std::string ending;
  const Tokens tokens = tokensOf(tokenizer, &ending);
  EXPECT_EQ(ending, "End of file");
  EXPECT_GT(tokens.size(), 30000u);
  EXPECT_TRUE(tokens == tokensOf(text));
}

// The tokenizer opens its file when it is made and reads only that: a name
// given to a pipe in between neither blocks it nor changes what it reads.
TEST(XTokens, ReadsTheFileItOpenedWhenMade) {
  const std::string text = "xof 0303txt 0032\nMesh kept { 3; }\n";
  const ScratchFile file(text);
  XTokenizer tokenizer(file.path.c_str());
  ASSERT_TRUE(replaceWithPipe(file.path));
  Tokens tokens;
  EXPECT_TRUE(endsWithoutBlocking(file.path, [&] { tokens = tokensOf(tokenizer); }));
  EXPECT_EQ(tokens, tokensOf(text));
}

} // namespace
