// Internal access to the containers' storage and the scalar cells for the
// copies and the byte format, which insert entries with a declared tag of their
// own and move scalars as raw bytes.
#pragma once

#include "ptree.h"

struct ptree_access {
  // The bytes of a scalar value (tags 1 to 9).
  static unsigned char* cell(varitype& v) { return v.cell_; }
  static const unsigned char* cell(const varitype& v) { return v.cell_; }
  static cNameSpace::Map& items(cNameSpace& ns) { return ns.items_; }
  static const cNameSpace::Map& items(const cNameSpace& ns) { return ns.items_; }
  static std::vector<pnt>& items(cNameSpaceArray& a) { return a.items_; }
  // An array whose elements are left as the allocator gives them (not zeroed),
  // for a reader that fills every byte at once. A large one has its pages
  // mapped in with it, unless pagesAtOnce is false: then each page comes when
  // it is first written, so that threads filling parts of the array each take
  // the cost of their own pages.
  static cArray unfilledArray(uint32_t tag, int32_t nx, int32_t ny, int32_t nz,
                              bool pagesAtOnce = true) {
    return cArray(tag, nx, ny, nz, cArray::Unfilled{pagesAtOnce});
  }
};
