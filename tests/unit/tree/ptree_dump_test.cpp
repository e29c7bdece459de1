// Text dump: the line format, prefixes, value texts and unnamed tags.
#include "ptree_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(PtreeDump, NestedExampleByteForByte) {
  pnt root = newNameSpace();
  root.add("a", 1);
  cNameSpaceArray list;
  list.pushNew().add("k", "v");
  root.add("l", list);
  root.add("m", cNameSpace());
  root["m"].add("x", 2.5f);
  // The prefix starts every line. List contents add "++++" after it, with a size line and an index
  // line before each element's entries, and a nested namespace adds "::::::".
  EXPECT_EQ(dumpText(root, "root"), "roota <tInt> = 1\n"
                                    "rootl <tNameSpaceArray> = \n"
                                    "root++++size =1\n"
                                    "root++++[0]\n"
                                    "root++++k <tString> = v\n"
                                    "rootm <tNameSpace> = \n"
                                    "root::::::x <tFloat> = 2.5\n");
}

TEST(PtreeDump, ValueTexts) {
  struct Case {
    pnt value;
    const char* text;
  };
  pnt uchar = pnt::make(tUchar);
  uchar.rUchar() = 65;
  pnt shortValue = pnt::make(tShort);
  shortValue.rShort() = -2;
  pnt ushortValue = pnt::make(tUshort);
  ushortValue.rUshort() = 65535;
  // Each value is dumped as entry "v". A uchar of 65 prints as its character, and floats and
  // doubles print with six significant digits, so 1234567 becomes 1.23457e+06. An array prints its
  // element tag and then its dimensions as [nz][ny][nx]: cArray(tFloat, 3, 120, 1) gives
  // [1][120][3].
  const Case cases[] = {
      {uchar, "A"},
      {pnt::from('z'), "z"},
      {shortValue, "-2"},
      {ushortValue, "65535"},
      {pnt::from(-7), "-7"},
      {pnt::from(4000000000u), "4000000000"},
      {pnt::from(half(1.5f)), "1.5"},
      {pnt::from(0.1f), "0.1"},
      {pnt::from(1234567.0f), "1.23457e+06"},
      {pnt::from(1234567.0), "1.23457e+06"},
      {pnt::from("text"), "text"},
      {pnt::make(tArray), "tEmpty[1][1][1]"},
      {pnt::from(cArray(tFloat, 3, 120, 1)), "tFloat[1][120][3]"},
      {pnt::make(tNameSpace), ""},
  };
  for (const Case& c : cases) {
    pnt n = newNameSpace();
    n.addNode("v", c.value);
    EXPECT_EQ(dumpText(n, "P"),
              "Pv <" + std::string(typeName[c.value.tag()]) + "> = " + c.text + "\n");
  }
}

TEST(PtreeDump, EmptyContainersAndScalarNodes) {
  EXPECT_EQ(dumpText(newNameSpace(), "P"), "");
  // An empty namespace prints nothing, an empty list prints only its size line, and a scalar or an
  // empty handle at the root prints nothing.
  EXPECT_EQ(dumpText(pnt::make(tNameSpaceArray), "P"), "Psize =0\n");
  EXPECT_EQ(dumpText(pnt::from(5), "P"), "");
  EXPECT_EQ(dumpText(pnt(), "P"), "");
}

TEST(PtreeDump, EmptyNodesAndUnnamedTags) {
  pnt n = newNameSpace();
  n.addNew("e", 0);
  n.addNew("t", 14);
  n.addNew("u", 4000);
  // Tags without a name in typeName print as "tag" followed by their number.
  EXPECT_EQ(dumpText(n, ""), "e <tEmpty> = \nt <tag14> = \nu <tag4000> = \n");
}

TEST(PtreeDump, DeclaredContainerWithOtherValueThrows) {
  pnt n = newNameSpace();
  n.add("before", 1);
  n.addNew("m", tNameSpace);
  // m is declared tNameSpace but now holds an int. The dump prints m's line with the value 1, then
  // throws when it tries to enter m as a namespace, and the lines written before the throw stay in
  // os.
  n["m"] = pnt::from(1);
  std::ostringstream os;
  EXPECT_EQ(thrownText([&] { n.dump("", os); }), "varitype::getv() type error!");
  EXPECT_EQ(os.str(), "before <tInt> = 1\nm <tNameSpace> = 1\n");
}

TEST(PtreeDump, DefaultsToStandardOutput) {
  pnt n = newNameSpace();
  n.add("a", 1);
  // With no stream given, dump writes to standard output, which is captured here.
  testing::internal::CaptureStdout();
  n.dump("out::");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "out::a <tInt> = 1\n");
}

} // namespace
