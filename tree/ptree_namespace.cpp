// Namespace operations: lookup, add, addNew, erase and the namespace array's
// element access. Keys order as unsigned bytes, shorter prefix first, which is
// std::string's own order.
#include "ptree.h"

namespace {
[[noreturn]] void throwNamed(const char* format, std::string_view name) {
  throwFormatted(format, std::string(name).c_str());
}
} // namespace

cNameSpace::Map::iterator cNameSpace::findOrThrow(std::string_view name) {
  auto it = items_.find(name);
  if (it == items_.end())
    throwNamed("[%s] not found", name);
  return it;
}

pnt& cNameSpace::operator[](std::string_view name) { return findOrThrow(name)->second.value; }

const pnt& cNameSpace::operator[](std::string_view name) const {
  return const_cast<cNameSpace*>(this)->findOrThrow(name)->second.value;
}

uint32_t cNameSpace::declaredTag(std::string_view name) const {
  return const_cast<cNameSpace*>(this)->findOrThrow(name)->second.declaredTag;
}

// The entry for name: a new empty one (inserted = true), or the present one
// when unique is false; a present name with unique throws.
bool cNameSpace::slotFor(std::string_view name, bool unique, Map::iterator& hint) {
  const auto it = items_.lower_bound(name);
  if (it != items_.end() && it->first == name) {
    if (unique)
      throwNamed("[%s] already found", name);
    return false;
  }
  hint = it;
  return true;
}

void cNameSpace::addNew(std::string_view name, uint32_t tag) {
  Map::iterator hint;
  slotFor(name, true, hint);
  pnt node;
  node.reset(tag);
  items_.emplace_hint(hint, std::string(name), nsItem{tag, std::move(node)});
}

void cNameSpace::addNode(std::string_view name, const pnt& node, bool unique) {
  Map::iterator hint;
  if (slotFor(name, unique, hint))
    items_.emplace_hint(hint, std::string(name), nsItem{node.tag(), node});
}

void cNameSpace::erase(std::string_view name, bool mustExist) {
  auto it = items_.find(name);
  if (it != items_.end())
    items_.erase(it);
  else if (mustExist)
    throwNamed("[%s] not found", name);
}

bool cNameSpace::get(std::string_view name, pnt& out) const {
  auto it = items_.find(name);
  if (it == items_.end())
    return false;
  out = it->second.value;
  return true;
}

// ---------------------------------------------------------------------------
// cNameSpaceArray

pnt& cNameSpaceArray::operator[](size_t i) {
  if (i >= items_.size())
    throw kOutOfRange;
  return items_[i];
}

const pnt& cNameSpaceArray::operator[](size_t i) const {
  return const_cast<cNameSpaceArray&>(*this)[i];
}

void cNameSpaceArray::push_back(const pnt& node) {
  if (node.tag() != tNameSpace)
    throwTypeError();
  items_.push_back(node);
}

pnt& cNameSpaceArray::pushNew() {
  items_.push_back(pnt::make(tNameSpace));
  return items_.back();
}
