// Memory for DCMTK's parse of a header, which DCMTK does not give back when
// an allocation throws inside it: it adds an element to its item only once
// the element is read (DcmItem::readSubElement), so a std::bad_alloc from
// deep inside a sequence loses the sequence and all it holds, tens of
// megabytes for a header of many items, and the memory is gone for the
// files read after it.
//
// So no allocation throws out of DCMTK. While a ParseMemory lives on a
// thread (a file loaded for the reader holds one: dicom_load.h, as does a
// read of a meta group), an allocation that the system refuses there gets
// the thread's reserve instead: the program's new handler frees the reserve,
// counts the failure (allocation_failures.h) and lets the allocation try
// again. The stream of a parse sees the count and refuses DCMTK's next read
// (dicom_stream.h): DCMTK ends its parse with an error and all it built is in
// its data set, which gives it back when it is cleared; the reader takes the
// count as memory running out. The reserve holds what DCMTK allocates up to
// that read and while it unwinds (an object, a value of at most 4096 bytes, a
// log line per level of nesting); it stays with its thread for the next
// file, and is made again after it was used. A second refusal before then
// throws, as without a reserve.
//
// And a header whose objects cannot fit in the memory the process can still
// have, at the least DCMTK builds for one, is not parsed (parseMayFit): under
// an address-space limit (`ulimit -v`, `prlimit --as`) that is the space left
// under it and the free memory of the heap; without one, any header fits.
#pragma once

#include <cstdint>

// The least memory DCMTK 3.6.7 builds for an element, item or fragment: an
// empty numeric element with its list node, 176 bytes as glibc counts them
// (an item or a sequence takes 256, a text element 224).
constexpr uint64_t kLeastParseBytesPerObject = 176;

class ParseMemory {
public:
  ParseMemory();
  ~ParseMemory();
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;

  // Whether the thread holds its reserve: false when it could not be made
  // (memory has run out already), and then nothing should be parsed.
  bool ready() const;
};

// Whether a header of `objects` elements, items and fragments may fit in
// `memoryLeft` bytes: true unless even the least DCMTK builds for them is
// more.
bool parseMayFit(uint64_t objects, uint64_t memoryLeft);

// The same in the memory the process can still have now (memoryLeft()).
// Headers that cost DCMTK less than a megabyte pass without a look.
bool parseMayFit(uint64_t objects);

// Under an address-space limit, the space left under it and the free memory
// of the heap; without one, the largest value.
uint64_t memoryLeft();
