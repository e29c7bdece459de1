// Tree copies: deep copy independence at every depth, fill and merge.
#include "ptree_test_util.h"

#include <gtest/gtest.h>

namespace {

// {i: 1, a: float[2], n: {j: 2, l: [{k: 3}]}}
pnt sampleTree() {
  pnt root = newNameSpace();
  root.add("i", 1);
  root.add("a", cArray(tFloat, 2));
  root.add("n", cNameSpace());
  root["n"].add("j", 2);
  cNameSpaceArray list;
  list.pushNew().add("k", 3);
  root["n"].add("l", list);
  // Tag 0 makes an entry whose node is empty, so the copy test also checks that deepCopy carries
  // an empty node across as empty rather than dropping it.
  root.addNew("e", 0);
  return root;
}

TEST(PtreeCopy, DeepCopySharesNothingAtAnyDepth) {
  pnt src = sampleTree();
  pnt copy = newNameSpace();
  copy.deepCopy(src);
  EXPECT_EQ(dumpText(copy), dumpText(src));
  // The writes reach every depth: a top scalar, an array element, a nested namespace value and a
  // namespace inside a list element. Then the copied list grows, so a list shared with src would
  // show size 2 there.
  copy["i"].rInt() = 10;
  copy["a"].rCa().ptr<float>()[1] = 5.0f;
  copy["n"]["j"].rInt() = 20;
  copy["n"]["l"][0]["k"].rInt() = 30;
  copy["n"]["l"].rNsa().pushNew();
  EXPECT_EQ(src["i"].rInt(), 1);
  // The source array was never written, so element 1 is still 0.0f only if the copy got its own
  // data block.
  EXPECT_EQ(src["a"].rCa().ptr<float>()[1], 0.0f);
  EXPECT_EQ(src["n"]["j"].rInt(), 2);
  EXPECT_EQ(src["n"]["l"][0]["k"].rInt(), 3);
  EXPECT_EQ(src["n"]["l"].rNsa().size(), 1u);
  EXPECT_TRUE(copy["e"].empty());
}

TEST(PtreeCopy, DeepCopyChangesTheNamespaceInPlace) {
  pnt target = newNameSpace();
  target.add("old", 1);
  // otherHolder refers to the same namespace as target. deepCopy rewrites that namespace in place,
  // so both handles lose "old" and see the copied keys.
  pnt otherHolder = target;
  target.deepCopy(sampleTree());
  EXPECT_FALSE(otherHolder.exists("old"));
  EXPECT_EQ(otherHolder["n"]["j"].rInt(), 2);
  target.deepCopy(target); // copying itself changes nothing
  EXPECT_EQ(target["i"].rInt(), 1);
  // A handle holding an int is not a namespace, so deepCopy fails with the type error of getv().
  EXPECT_EQ(thrownText([&] { target.deepCopy(pnt::from(1)); }), "varitype::getv() type error!");
}

TEST(PtreeCopy, DeepCopyFromADescendant) {
  pnt root = sampleTree();
  // The source is a child of the target. n's entries must still be readable while root's own
  // entries, n among them, are replaced.
  root.deepCopy(root["n"]);
  EXPECT_EQ(root["j"].rInt(), 2);
  EXPECT_EQ(root["l"][0]["k"].rInt(), 3);
  EXPECT_FALSE(root.exists("i"));

  pnt list = pnt::make(tNameSpaceArray);
  list.rNsa().pushNew().add("x", 1);
  // Copying a list onto itself keeps its one element; it is neither doubled nor emptied.
  list.rNsa().deepCopy(list.rNsa());
  EXPECT_EQ(list.rNsa().size(), 1u);
}

TEST(PtreeCopy, FillMakesIndependentCopies) {
  pnt tmpl = sampleTree();
  cNameSpaceArray list;
  // fill sets the list to `count` deep copies of the template. A count of 0, as below, leaves it
  // empty.
  list.fill(tmpl.rNs(), 3);
  ASSERT_EQ(list.size(), 3u);
  list[1]["n"]["j"].rInt() = 7;
  EXPECT_EQ(list[0]["n"]["j"].rInt(), 2);
  EXPECT_EQ(list[2]["n"]["j"].rInt(), 2);
  EXPECT_EQ(tmpl["n"]["j"].rInt(), 2);
  EXPECT_EQ(dumpText(list[0]), dumpText(tmpl));
  list.fill(tmpl.rNs(), 0);
  EXPECT_TRUE(list.empty());
}

TEST(PtreeCopy, FillFromAnElementOfItself) {
  pnt list = pnt::make(tNameSpaceArray);
  list.rNsa().pushNew().add("v", 1);
  // The template is element 0 of the list being filled. Both resulting elements still hold v = 1.
  list.rNsa().fill(list[0].rNs(), 2);
  ASSERT_EQ(list.rNsa().size(), 2u);
  EXPECT_EQ(list[1]["v"].rInt(), 1);
}

TEST(PtreeCopy, MergeFirstOperandWinsAndNestedNamespacesMerge) {
  pnt a = newNameSpace();
  a.add("a", 1);
  a.add("n", cNameSpace());
  a["n"].add("x", 1);
  pnt b = newNameSpace();
  b.add("a", 2);
  b.add("b", 3);
  b.add("n", cNameSpace());
  b["n"].add("x", 2);
  b["n"].add("y", 4);
  // oldA keeps the node that a["a"] held before the merge. Writing 10 through it leaves a["a"] at
  // 1, so the merge put a fresh node under that name.
  const pnt oldA = a["a"];
  a.rNs().merge(b.rNs());
  oldA.rInt() = 10; // the merged tree holds new nodes, not the old ones
  EXPECT_EQ(a["a"].rInt(), 1);
  // a keeps its own a = 1 and x = 1, where its entries win. It gains b = 3 from b, and n merges to
  // x from a plus y from b.
  EXPECT_EQ(dumpText(a), "a <tInt> = 1\nb <tInt> = 3\nn <tNameSpace> = \n"
                         "::::::x <tInt> = 1\n::::::y <tInt> = 4\n");
  // Writing into the entries that came from b leaves b's values at 3 and 4, so the merge copied
  // them.
  a["b"].rInt() = 30;
  a["n"]["y"].rInt() = 40;
  EXPECT_EQ(b["b"].rInt(), 3);
  EXPECT_EQ(b["n"]["y"].rInt(), 4);
}

} // namespace
