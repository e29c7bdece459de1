// Namespace operations: key order, add/addNew rules, erase, the thrown texts
// and the sharing rule of added namespaces and arrays.
#include "ptree_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the names in the order in which the namespace iterates its entries.
std::vector<std::string> keys(const cNameSpace& ns) {
  std::vector<std::string> out;
  for (const auto& entry : ns)
    out.push_back(entry.first);
  return out;
}

TEST(PtreeNamespace, KeysOrderAsUnsignedBytesShorterFirst) {
  pnt n = newNameSpace();
  // The names include the empty name, an uppercase letter, prefixes of one another, and a name
  // whose bytes are above 0x7F.
  for (const char* k : {"b", "a", "B", "ab", "abc", "\xC3\xA9", "z", ""})
    n.add(k, 1);
  // Bytes compare as unsigned: "" comes first, "B" (0x42) before "a" (0x61), and "a" before "ab"
  // before "abc". The name with high bytes sorts after "z"; compared as signed chars it would come
  // first.
  EXPECT_EQ(keys(n.rNs()),
            (std::vector<std::string>{"", "B", "a", "ab", "abc", "b", "z", "\xC3\xA9"}));
}

TEST(PtreeNamespace, ThrownTexts) {
  pnt ns = newNameSpace();
  ns.add("x", 1);
  pnt empty;
  // A handle to a varitype with no payload is refused like an empty handle: "MustBe pnt " on add
  // and "MustBe nsa " on lookup.
  pnt withoutPayload(new varitype);
  pnt number = pnt::make(tInt);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  // An int node gives the getv() type error for every operation. exists on an empty handle also
  // gives that error, not a MustBe text.
  const Case cases[] = {
      {"add twice", [&] { ns.add("x", 2); }, "[x] already found"},
      {"addNew present", [&] { ns.addNew("x", tString); }, "[x] already found"},
      {"addNode present", [&] { ns.addNode("x", number); }, "[x] already found"},
      {"lookup missing", [&] { ns["q"]; }, "[q] not found"},
      {"namespace lookup missing", [&] { ns.rNs()["q"]; }, "[q] not found"},
      {"declared tag missing", [&] { ns.rNs().declaredTag("q"); }, "[q] not found"},
      {"erase missing", [&] { ns.erase("q", true); }, "[q] not found"},
      {"add to empty node", [&] { empty.add("k", 1); }, "MustBe pnt "},
      {"add without payload", [&] { withoutPayload.add("k", 1); }, "MustBe pnt "},
      {"addNew to empty node", [&] { empty.addNew("k", tInt); }, "MustBe pnt "},
      {"lookup in empty node", [&] { empty["k"]; }, "MustBe nsa "},
      {"lookup without payload", [&] { withoutPayload["k"]; }, "MustBe nsa "},
      {"lookup in int", [&] { number["k"]; }, "varitype::getv() type error!"},
      {"add to int", [&] { number.add("k", 1); }, "varitype::getv() type error!"},
      {"erase in int", [&] { number.erase("k", false); }, "varitype::getv() type error!"},
      {"exists in int", [&] { number.exists("k"); }, "varitype::getv() type error!"},
      {"exists in empty", [&] { empty.exists("k"); }, "varitype::getv() type error!"},
      {"get in int",
       [&] {
         pnt out;
         number.get("k", out);
       },
       "varitype::getv() type error!"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thrownText(c.call), c.text) << c.what;
  // None of the failed calls above added, removed or changed an entry.
  EXPECT_EQ(ns["x"].rInt(), 1); // failed operations change nothing
  EXPECT_EQ(ns.rNs().size(), 1u);
}

TEST(PtreeNamespace, NonUniqueAddKeepsThePresentEntry) {
  pnt n = newNameSpace();
  n.add("x", 5);
  // With unique false and the name present, add neither throws nor replaces: the entry keeps its
  // int value and its declared tag. With the name absent, as for y, it adds normally.
  n.add("x", std::string("other"), false);
  EXPECT_EQ(n.rNs().declaredTag("x"), tInt);
  EXPECT_EQ(n["x"].rInt(), 5);
  n.add("y", 1, false);
  EXPECT_EQ(n["y"].rInt(), 1);
}

TEST(PtreeNamespace, TypedAddsDeclareTheirTags) {
  pnt n = newNameSpace();
  n.add("i", 1);
  n.add("u", 2u);
  n.add("f", 1.5f);
  n.add("d", 2.5);
  n.add("h", half(0.5f));
  n.add("c", 'c');
  n.add("s", std::string("str"));
  // A char pointer and a string_view are both stored as tString; "v" is read back below.
  n.add("p", "chars");
  n.add("v", std::string_view("view"));
  n.add("a", cArray(tShort, 2));
  n.add("n", cNameSpace());
  n.add("l", cNameSpaceArray());
  const cNameSpace& ns = n.rNs();
  const std::pair<const char*, uint32_t> expected[] = {
      {"i", tInt},   {"u", tUint},      {"f", tFloat},         {"d", tDouble},
      {"h", tHalf},  {"c", tChar},      {"s", tString},        {"p", tString},
      {"a", tArray}, {"n", tNameSpace}, {"l", tNameSpaceArray}};
  for (const auto& [name, tag] : expected) {
    EXPECT_EQ(ns.declaredTag(name), tag) << name;
    EXPECT_EQ(n[name].tag(), tag) << name;
  }
  EXPECT_EQ(n["p"].rString(), "chars");
  EXPECT_EQ(n["v"].rString(), "view");
  EXPECT_EQ(n[std::string("d")].rDouble(), 2.5);
}

TEST(PtreeNamespace, AddNewMakesDefaultsAndEmptyNodes) {
  pnt n = newNameSpace();
  n.addNew("n", tFloat);
  EXPECT_EQ(n["n"].rFloat(), 0.0f);
  // Tag 0 and the unnamed tag 14 both give an entry holding an empty node, but declaredTag still
  // returns the number that was passed.
  n.addNew("e", 0);
  EXPECT_TRUE(n.exists("e"));
  EXPECT_TRUE(n["e"].empty());
  n.addNew("t", 14);
  EXPECT_EQ(n.rNs().declaredTag("t"), 14u);
  EXPECT_TRUE(n["t"].empty());
}

TEST(PtreeNamespace, EraseExistsAndGet) {
  pnt n = newNameSpace();
  n.add("q", 1);
  pnt out;
  EXPECT_TRUE(n.get("q", out));
  // get hands out the child itself, so out refers to the same value as n["q"].
  EXPECT_EQ(out.value(), n["q"].value());
  pnt untouched = pnt::make(tInt);
  // A missing name makes get return false and leaves out as it was.
  EXPECT_FALSE(n.get("missing", untouched));
  EXPECT_EQ(untouched.tag(), tInt);
  EXPECT_TRUE(n.get("q", n["q"])); // out is the child itself
  n.erase("q", true);
  EXPECT_FALSE(n.exists("q"));
  // With the second argument false, erasing a missing name does not throw.
  n.erase("q", false);
  // out still refers to the node and reads 1 after its entry was erased.
  EXPECT_EQ(out.rInt(), 1); // a held child survives its erase
}

TEST(PtreeNamespace, AddedNamespaceSharesChildrenButNotLaterKeys) {
  cNameSpace source;
  source.add("k", 1);
  pnt h = newNameSpace();
  // Adding a cNameSpace shares its child nodes, so the change to k shows through h. The set of
  // keys is taken as it stands, so "later" does not show.
  h.add("h", source);
  source["k"].rInt() = 9;
  source.add("later", 1);
  EXPECT_EQ(h["h"]["k"].rInt(), 9);
  EXPECT_FALSE(h["h"].exists("later"));
}

TEST(PtreeNamespace, SharingReachesEveryDepthButTextsAreCopied) {
  pnt deep = newNameSpace();
  deep.add("m", cNameSpace());
  deep["m"].add("k", 1);
  deep.add("l", cNameSpaceArray());
  deep["l"].rNsa().pushNew().add("n", cNameSpace());
  deep["l"][0]["n"].add("v", 1);
  std::string text = "before";
  // A std::string is stored in a new node. The later change through deep["t"] shows in h because h
  // shares that node.
  deep.add("t", text);
  pnt h = newNameSpace();
  h.add("d", deep.rNs());
  deep["m"]["k"].rInt() = 2;
  deep["l"][0]["n"]["v"].rInt() = 3;
  text = "after";
  deep["t"].rString() = "changed";
  EXPECT_EQ(h["d"]["m"]["k"].rInt(), 2);
  EXPECT_EQ(h["d"]["l"][0]["n"]["v"].rInt(), 3);
  EXPECT_EQ(h["d"]["t"].rString(), "changed"); // the text node itself is shared
  deep.add("t2", text);
  deep["t2"].rString() = "own";
  EXPECT_EQ(text, "after"); // but a text added is a copy
}

TEST(PtreeNamespace, AddingANamespaceToItselfCopiesItAsItWas) {
  pnt n = newNameSpace();
  n.add("a", 1);
  // The entries are taken before "self" is inserted, so the added namespace holds only "a" and
  // shares that node with n.
  n.add("self", n.rNs());
  EXPECT_EQ(n["self"].rNs().size(), 1u);
  EXPECT_FALSE(n["self"].exists("self"));
  n["self"]["a"].rInt() = 5; // the copy shares a
  EXPECT_EQ(n["a"].rInt(), 5);
}

TEST(PtreeNamespace, AddedNamespaceArraySharesElements) {
  cNameSpaceArray list;
  list.pushNew().add("v", 1);
  pnt n = newNameSpace();
  n.add("l", list);
  list[0]["v"].rInt() = 2;
  // The list's elements are shared, but the added list keeps its own sequence, so a later pushNew
  // on list does not lengthen it.
  list.pushNew();
  EXPECT_EQ(n["l"][0]["v"].rInt(), 2);
  EXPECT_EQ(n["l"].rNsa().size(), 1u);
}

TEST(PtreeNamespace, AddedArrayIsCopied) {
  cArray source(tInt, 3);
  pnt n = newNameSpace();
  n.add("a", source);
  // An added cArray gets its own data block; writing into the source leaves the stored element at
  // 0.
  source.ptr<int>()[0] = 5;
  EXPECT_EQ(n["a"].rCa().ptr<int>()[0], 0);
}

TEST(PtreeNamespace, AddNodeSharesTheNode) {
  pnt n = newNameSpace();
  pnt shared = pnt::from(3);
  // addNode stores the handle itself, so later writes through shared show in n, and the declared
  // tag is taken from the node's tag.
  n.addNode("s", shared);
  shared.rInt() = 4;
  EXPECT_EQ(n["s"].rInt(), 4);
  EXPECT_EQ(n.rNs().declaredTag("s"), tInt);
}

TEST(PtreeNamespace, LongNamesAreTruncatedInTheMessage) {
  const std::string name(300, 'n');
  pnt n = newNameSpace();
  const std::string text = thrownText([&] { n[name]; });
  // The 300-character name makes a message longer than errorBuffer, so the thrown text is cut to
  // the buffer's size less its terminating NUL.
  EXPECT_EQ(text.size(), sizeof errorBuffer - 1);
  EXPECT_EQ(text.substr(0, 4), "[nnn");
}

} // namespace
