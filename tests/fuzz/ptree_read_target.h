// The fuzz target over pnt::read, shared by the libFuzzer binary and the
// corpus regression test. Any input must either be refused with a thrown text
// or read into a tree that writes back to exactly calcStoreSize() bytes (or is
// refused as "text too long") and reads back to the same tree (compared
// through its byte form).
#pragma once

#include "bio_mem.h"
#include "ptree.h"

#include <cstdint>
#include <string>

// "" when the input behaved; otherwise what went wrong.
inline std::string ptreeReadTarget(const uint8_t* data, size_t size) {
  BIOmem in(data, size);
  pnt tree;
  try {
    tree.read(in);
  } catch (const char*) {
    return ""; // refused: the normal answer to bad bytes
  }
  try {
    BIOmem first;
    try {
      tree.write(first);
    } catch (const char* text) {
      // A 4095-byte text without NUL is read whole, but the writer keeps to
      // 4094 characters so that every length field it writes is readable.
      if (std::string(text) == "text too long")
        return "";
      throw;
    }
    if (first.bytes().size() != tree.calcStoreSize())
      return "store size differs from the bytes written";
    pnt back;
    back.read(first);
    BIOmem second;
    back.write(second);
    if (second.bytes() != first.bytes())
      return "a tree read back from its own bytes differs";
  } catch (const char* text) {
    return std::string("a tree that was read could not be written and read back: ") + text;
  }
  return "";
}
