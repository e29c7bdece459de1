// The command-line option reader: consumption order, value rules, the usage report.
#include "option_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Fields start as "?" so a test can tell that get wrote the default, as with "in" getting "".
struct Parsed {
  std::string in = "?", out = "?";
  bool flag = false;
  int number = 0;
  std::vector<std::string> args, errors;
};

// "prog" fills argv[0]; options are read in the fixed order -in, -out, -r, -e, and args and errors
// are copied only after every get.
Parsed parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "prog");
  OptionReader r(static_cast<int>(argv.size()), argv.data());
  Parsed p;
  r.get("-in", &p.in, "in", "");
  r.get("-out", &p.out, "out", "def");
  r.get("-r", &p.flag, "flag", true);
  r.get("-e", &p.number, "number", 1);
  p.args = r.args;
  p.errors = r.errors;
  return p;
}

using Strings = std::vector<std::string>;

TEST(OptionReader, EmptyCommandLineKeepsDefaults) {
  const Parsed p = parse({});
  EXPECT_EQ(p.in, "");
  EXPECT_EQ(p.out, "def");
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.number, 1);
  EXPECT_TRUE(p.args.empty());
  EXPECT_TRUE(p.errors.empty());
}

TEST(OptionReader, TokensAreConsumedInDeclarationOrder) {
  // -in takes the next token even when it looks like an option, so "-out" is used up and out keeps
  // "def", leaving "x".
  const Parsed p = parse({"-in", "-out", "x"});
  EXPECT_EQ(p.in, "-out");
  EXPECT_EQ(p.out, "def");
  EXPECT_EQ(p.args, Strings{"x"});
}

TEST(OptionReader, OptionGivenTwiceLeavesTheSecondPair) {
  // Only the first pair is consumed; the repeated pair stays in args.
  const Parsed p = parse({"-in", "a", "-in", "b"});
  EXPECT_EQ(p.in, "a");
  EXPECT_EQ(p.args, (Strings{"-in", "b"}));
}

TEST(OptionReader, NameAsLastTokenIsUncomplete) {
  // A trailing name is consumed, keeps the default and reports heading, name and "\n".
  const Parsed p = parse({"-e"});
  EXPECT_EQ(p.number, 1);
  EXPECT_TRUE(p.args.empty());
  EXPECT_EQ(p.errors, (Strings{"\nUncomplete parm error:", "-e", "\n"}));
}

// Only "on", "1", "off" and "0" are accepted; any other word is still consumed, reports an error
// and leaves the default true.
TEST(OptionReader, BoolWords) {
  const struct {
    const char* word;
    bool ok, value;
  } cases[] = {{"on", true, true},  {"1", true, true},     {"off", true, false},
               {"0", true, false},  {"true", false, true}, {"yes", false, true},
               {"ON", false, true}, {"", false, true}};
  for (const auto& c : cases) {
    const Parsed p = parse({"-r", c.word});
    EXPECT_EQ(p.errors.empty(), c.ok) << c.word;
    EXPECT_EQ(p.flag, c.value) << c.word;
    EXPECT_TRUE(p.args.empty()) << c.word;
    if (!c.ok) {
      EXPECT_EQ(p.errors, (Strings{"\nRead argument error:", "-r", c.word, "\n"}));
    }
  }
}

// Leading digits are taken, so "12abc" gives 12; text without digits keeps the default without
// error; values past int range, such as 2147483648, keep the default and report an error.
TEST(OptionReader, IntValues) {
  const struct {
    const char* text;
    int value;
    bool error;
  } cases[] = {{"12abc", 12, false},    {"abc", 1, false},        {"-7", -7, false},
               {"  42", 42, false},     {"+5", 5, false},         {"2147483647", 2147483647, false},
               {"2147483648", 1, true}, {"-99999999999", 1, true}};
  for (const auto& c : cases) {
    const Parsed p = parse({"-e", c.text});
    EXPECT_EQ(p.number, c.value) << c.text;
    EXPECT_EQ(!p.errors.empty(), c.error) << c.text;
  }
}

TEST(OptionReader, HelpLinePadsEachFieldToTwenty) {
  const char* argv[] = {"prog"};
  OptionReader r(1, argv);
  int level = 0;
  r.get("-l", &level, "start Level", -450);
  // Each of the four fields is padded to 20: "-l" plus 18 spaces, "int" plus 17, "start Level"
  // plus 9, "-450" plus 16, 80 in all.
  std::string expected = "-l" + std::string(18, ' ') + "int" + std::string(17, ' ') +
                         "start Level" + std::string(9, ' ') + "-450" + std::string(16, ' ');
  ASSERT_EQ(r.help.size(), 1u);
  EXPECT_EQ(r.help[0], expected);
  EXPECT_EQ(r.help[0].size(), 80u);
}

TEST(OptionReader, TypeNameOfEachValueType) {
  EXPECT_EQ((std::vector<std::string>{optionTypeName<std::string>(), optionTypeName<bool>(),
                                      optionTypeName<int>(), optionTypeName<float>(),
                                      optionTypeName<double>()}),
            (std::vector<std::string>{"string", "bool", "int", "float", "double"}));
}

// A field longer than 20 is neither cut nor padded, so the default "x" follows it directly and is
// padded to 20 itself.
TEST(OptionReader, LongFieldsAreNotCut) {
  const char* argv[] = {"prog"};
  OptionReader r(1, argv);
  std::string s;
  r.get("-name", &s, "a comment of more than twenty", "x");
  EXPECT_EQ(r.help[0], "-name               string              a comment of more than twentyx" +
                           std::string(19, ' '));
}

// "-x 1" is left unknown and "yes" is a bad bool; the report lists unknown tokens, then read
// errors, then usage with the program name, headers and each help line ending in " \n", with the
// bool default printed as 1.
TEST(OptionReader, UsageReportLayout) {
  const char* argv[] = {"prog", "-x", "1", "-r", "yes"};
  OptionReader r(5, argv);
  bool flag;
  r.get("-r", &flag, "flag", true);
  ASSERT_TRUE(r.failed());
  std::ostringstream os;
  r.printUsage(os);
  const std::string pad20 = std::string(20, ' ');
  EXPECT_EQ(os.str(),
            "\nParse Error\nUnknow Parametr(s) : -x 1 \n"
            "\nRead argument error: -r yes \n \n"
            "\nUsage : prog\n"
            "Option String       Type Of Argument    Comment             Default Value       "
            "\n\n"
            "-r                  bool                flag                1" +
                std::string(19, ' ') + " \n");
}

} // namespace
