// Helpers for the property-tree tests: the text a call throws, and small trees.
#pragma once

#include "ptree.h"
#include "test_util.h"

#include <sstream>
#include <string>

inline std::string dumpText(const pnt& node, const std::string& prefix = "") {
  std::ostringstream os;
  node.dump(prefix, os);
  return os.str();
}

inline pnt newNameSpace() { return pnt::make(tNameSpace); }
