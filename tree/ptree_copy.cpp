// Tree copies: deep copy of namespaces and namespace arrays, fill and merge.
// Every copy is built into a fresh container and swapped in at the end, so the
// source may be a descendant of the target.
#include "ptree_access.h"

namespace {

void deepCopyInto(cNameSpace& dst, const cNameSpace& src);

void deepCopyInto(cNameSpaceArray& dst, const cNameSpaceArray& src) {
  dst.reserve(src.size());
  for (const pnt& element : src)
    deepCopyInto(dst.pushNew().rNs(), element.rNs());
}

// A node that shares nothing with `node`; an empty node stays empty.
pnt deepCopyNode(const pnt& node) {
  switch (node.tag()) {
  case tEmpty:
    return node.empty() ? pnt() : pnt::emplace(varitype::DefaultOf{tEmpty});
  case tNameSpace: {
    pnt copy = pnt::make(tNameSpace);
    deepCopyInto(copy.rNs(), node.rNs());
    return copy;
  }
  case tNameSpaceArray: {
    pnt copy = pnt::make(tNameSpaceArray);
    deepCopyInto(copy.rNsa(), node.rNsa());
    return copy;
  }
  default:
    return pnt::emplace(*node.value()); // scalars, texts, arrays
  }
}

void deepCopyInto(cNameSpace& dst, const cNameSpace& src) {
  cNameSpace::Map& items = ptree_access::items(dst);
  for (const auto& [key, item] : src)
    items.emplace_hint(items.end(), key, nsItem{item.declaredTag, deepCopyNode(item.value)});
}

} // namespace

void cNameSpace::deepCopy(const cNameSpace& src) {
  if (&src == this)
    return;
  cNameSpace copy;
  deepCopyInto(copy, src);
  swap(copy);
}

void cNameSpaceArray::deepCopy(const cNameSpaceArray& src) {
  if (&src == this)
    return;
  cNameSpaceArray copy;
  deepCopyInto(copy, src);
  swap(copy);
}

void cNameSpaceArray::fill(const cNameSpace& ns, int n) {
  cNameSpaceArray copies;
  if (n > 0)
    copies.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    deepCopyInto(copies.pushNew().rNs(), ns);
  swap(copies);
}

// Walks both key lists in order. Equal keys keep this entry; when both are
// declared namespaces, this child is merged in place with other's child.
void cNameSpace::merge(const cNameSpace& other) {
  cNameSpace united;
  Map& u = united.items_;
  auto a = items_.begin();
  auto b = other.items_.begin();
  while (a != items_.end() || b != other.items_.end()) {
    if (b == other.items_.end() || (a != items_.end() && a->first < b->first)) {
      u.emplace_hint(u.end(), *a++);
    } else if (a == items_.end() || b->first < a->first) {
      u.emplace_hint(u.end(), *b++);
    } else {
      if (a->second.declaredTag == tNameSpace && b->second.declaredTag == tNameSpace)
        a->second.value.rNs().merge(cNameSpace(b->second.value.rNs()));
      u.emplace_hint(u.end(), *a++);
      ++b;
    }
  }
  deepCopy(united);
}
