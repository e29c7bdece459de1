// Helpers for the property-tree tests: the text a call throws, and small trees.
#pragma once

#include "ptree.h"

#include <sstream>
#include <string>

// The const char* text that f throws, or "" when it throws nothing.
template <class F> std::string thrownText(F&& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

inline std::string dumpText(const pnt& node, const std::string& prefix = "") {
  std::ostringstream os;
  node.dump(prefix, os);
  return os.str();
}

inline pnt newNameSpace() { return pnt::make(tNameSpace); }
