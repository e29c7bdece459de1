// The program's command line: the option table, refusals and the top-level catch.
#include "options.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string usageTable(const std::string& program) {
  // The reference usage table holds the word PROGRAM where the report prints argv[0].
  std::string table = readFile(std::string(ISOSLAB_SOURCE_DIR) + "/tests/data/usage_table.txt");
  const size_t at = table.find("PROGRAM");
  // Only the first "PROGRAM" is replaced, and 7 is its length.
  table.replace(at, 7, program);
  return table;
}

bool parse(std::vector<const char*> argv, std::string* report) {
  // "isoslab" is added as argv[0], so the usage table in a report names that program.
  argv.insert(argv.begin(), "isoslab");
  std::ostringstream err;
  // Refusals are written to `err`, and the options are the globals the tests read afterwards.
  const bool ok = readCommandLine(static_cast<int>(argv.size()), argv.data(), err);
  *report = err.str();
  return ok;
}

TEST(CommandLine, DefaultsAndValues) {
  std::string report;
  ASSERT_TRUE(parse({}, &report));
  EXPECT_EQ(report, "");
  EXPECT_EQ(optIn, "");
  EXPECT_TRUE(optReject);
  EXPECT_EQ(optDicomEntry, 1);
  EXPECT_EQ(optStartLevel, -450);
  EXPECT_EQ(optMinMeshSize, 150);
  EXPECT_EQ(optBorderWidth, 25);

  // The second parse starts again from the defaults: the other cases also depend on each parse
  // resetting the options.
  ASSERT_TRUE(parse({"-in", "dir", "-r", "off", "-e", "abc", "-l", "-100", "-b", "40", "-v", "on"},
                    &report));
  EXPECT_EQ(optIn, "dir");
  EXPECT_FALSE(optReject);
  EXPECT_EQ(optDicomEntry, 1);
  EXPECT_EQ(optStartLevel, -100);
  EXPECT_EQ(optBorderWidth, 40);
  EXPECT_TRUE(optDicomLog);
}

// Int options have ranges; a number outside is refused like a malformed value
// and the option keeps its default. -e takes any number.
TEST(CommandLine, IntRanges) {
  const struct {
    const char* name;
    const char* value;
    int* option;
    // Cases follow one another, so a refused "-b 1001" right after an accepted "-b 1000" checks
    // that the default 25 is back and not the value left by the case before.
    int expected; // 0 with accepted false: the default stays
    bool accepted;
  } cases[] = {
      {"-b", "0", &optBorderWidth, 0, true},
      {"-b", "1000", &optBorderWidth, 1000, true},
      {"-b", "1001", &optBorderWidth, 25, false},
      {"-b", "-1", &optBorderWidth, 25, false},
      {"-b", "2147483647", &optBorderWidth, 25, false},
      {"-m", "0", &optMinMeshSize, 0, true},
      {"-m", "2147483647", &optMinMeshSize, 2147483647, true},
      {"-m", "-1", &optMinMeshSize, 150, false},
      {"-l", "-32768", &optStartLevel, -32768, true},
      {"-l", "32767", &optStartLevel, 32767, true},
      {"-l", "32768", &optStartLevel, -450, false},
      {"-l", "-32769", &optStartLevel, -450, false},
      {"-e", "-2147483648", &optDicomEntry, -2147483647 - 1, true},
      {"-e", "0", &optDicomEntry, 0, true},
  };
  for (const auto& c : cases) {
    std::string report;
    EXPECT_EQ(parse({c.name, c.value}, &report), c.accepted) << c.name << " " << c.value;
    EXPECT_EQ(*c.option, c.expected) << c.name << " " << c.value;
    if (!c.accepted) {
      // rfind with position 0 tests that the report starts with the text: the report's head names
      // the option and its value.
      EXPECT_EQ(report.rfind("\nParse Error\n\nRead argument error: " + std::string(c.name) + " " +
                                 c.value + " \n",
                             0),
                0u)
          << report;
    }
  }
}

// -out on the command line, even with an empty value, asks for a conversion.
TEST(CommandLine, OutputGivenEvenEmpty) {
  std::string report;
  ASSERT_TRUE(parse({"-in", "dir"}, &report));
  EXPECT_FALSE(optOutGiven);
  ASSERT_TRUE(parse({"-in", "dir", "-out", ""}, &report));
  EXPECT_TRUE(optOutGiven);
  EXPECT_EQ(optOut, "");
  ASSERT_TRUE(parse({"-out", "x.cache", "-in", "dir"}, &report));
  EXPECT_TRUE(optOutGiven);
  // "-in" takes "-out" as its value: there is no -out option then.
  EXPECT_FALSE(parse({"-in", "-out", "x"}, &report));
  // "-out" was taken as the value of -in, so the -out option was never seen; "x" is then left over
  // as an unknown parameter, and the command line is refused.
  EXPECT_FALSE(optOutGiven);
}

TEST(CommandLine, RefusalsPrintTheFullReport) {
  const struct {
    std::vector<const char*> argv;
    const char* head;
  } cases[] = {
      {{"-x", "1"}, "\nParse Error\nUnknow Parametr(s) : -x 1 \n"},
      {{"-r", "yes"}, "\nParse Error\n\nRead argument error: -r yes \n \n"},
      {{"-in"}, "\nParse Error\n\nUncomplete parm error: -in \n \n"},
  };
  for (const auto& c : cases) {
    std::string report;
    EXPECT_FALSE(parse(c.argv, &report));
    // Every refusal prints its head followed by the whole usage table, with "isoslab" put in for
    // PROGRAM.
    EXPECT_EQ(report, c.head + usageTable("isoslab"));
  }
}

TEST(CommandLine, CatchPrintsTheTextAndFails) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(runCatching([] { throw "boom"; }), kExitFailure);
  EXPECT_EQ(runCatching([] { throw std::runtime_error("bad"); }), kExitFailure);
  EXPECT_EQ(runCatching([] {}), 0);
  // Each catch prints "\n catch \n" and then the text of a const char* or of a std::exception; a
  // call that throws nothing prints nothing and returns 0.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n catch \nboom\n catch \nbad");
}

// The real program: refusals need no display, open no window and exit 2.
TEST(Program, RefusedCommandLines) {
  ProcessOptions noDisplay;
  // With DISPLAY unset, a program that tried to reach a display would fail or report it, which the
  // checks below would catch.
  noDisplay.unsetEnv = {"DISPLAY"};
  const struct {
    std::vector<std::string> args;
    const char* fragment;
  } cases[] = {
      {{"-x", "1"}, "Unknow Parametr(s) : -x 1 \n"},
      {{"-r", "yes"}, "\nRead argument error: -r yes \n"},
      {{"-in"}, "Uncomplete parm error: -in"},
      {{"-b", "2147483647"}, "\nRead argument error: -b 2147483647 \n"},
      {{"-l", "99999999999"}, "\nRead argument error: -l 99999999999 \n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{isoslabPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = runProcess(argv, noDisplay);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("\nParse Error\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    // The real program's argv[0] is its path, so the table is expected with that path in place of
    // PROGRAM.
    EXPECT_NE(r.err.find(usageTable(isoslabPath())), std::string::npos) << r.err;
    // The error output must not mention "display", so a refusal never gets as far as reaching a
    // display.
    EXPECT_EQ(r.err.find("display"), std::string::npos);
  }
}

} // namespace
