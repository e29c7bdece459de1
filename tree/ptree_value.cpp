// Values and nodes of the property tree: the type tables, the thrown texts,
// cArray's aligned element block, varitype's payloads and pnt's counting.
#include "ptree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

const uint32_t typeSize[kTypeSlots] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 0, 0, 0, 0, 0, 0};
const char* const typeName[kTypeSlots] = {
    "tEmpty", "tChar",           "tUchar", "tShort",  "tUshort", "tInt",
    "tUint",  "tHalf",           "tFloat", "tDouble", "tString", "tNameSpace",
    "tArray", "tNameSpaceArray", nullptr,  nullptr};
const char* const typeSpelled[kTypeSlots] = {
    "empty", "char",  "unsigned char", "short",  "unsigned short", "int",    "unsigned int",
    "half",  "float", "double",        "string", "cNameSpace",     "cArray", "cNameSpaceArray",
    nullptr, nullptr};
const char* const typeRefName[kTypeSlots] = {
    nullptr,  "rChar",   "rUchar",  "rShort", "rUshort", "rInt", "rUint", "rHalf",
    "rFloat", "rDouble", "rString", "rNs",    "rCa",     "rNsa", nullptr, nullptr};

char errorBuffer[256];

const char* const kTypeError = "varitype::getv() type error!";
const char* const kMustBeNsa = "MustBe nsa ";
const char* const kMustBePnt = "MustBe pnt ";
const char* const kOutOfRange = "index out of range";
const char* const kOutOfMemory = "out of memory";

void throwFormatted(const char* format, const char* name) {
  std::snprintf(errorBuffer, sizeof errorBuffer, format, name);
  throw static_cast<const char*>(errorBuffer);
}

void throwTypeError() { throw kTypeError; }

namespace {

uint32_t elemSize(uint32_t tag) { return tag < kTypeSlots ? typeSize[tag] : 0; }

// The element block: zero-filled (unless the caller fills every byte) and
// 32-byte aligned. A large block is pages of its own, mapped fresh (zeroed by
// the system) and given back whole when freed: a heap block would take a page
// more for its header, one per slice of a volume. Up to the size of a large
// slice its pages are mapped in with the block, in one call, rather than one
// fault at a time as it is filled (arrays are made to be filled at once): a
// quarter less time for a volume loaded into new memory. An array that several
// threads fill is left to fault in, each thread paying for its own pages. Its size is known
// again at free time from the array's dimensions, which only change with a
// new block. A small block comes from the heap, its start kept in the 8 bytes
// below the returned address. Sanitizer builds take every block from the
// heap, so that their bounds checks see all of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kMappedBlock = UINT64_MAX;
#else
constexpr uint64_t kMappedBlock = 256 * 1024;
#endif
constexpr uint64_t kPopulatedBlock = 16 << 20; // larger ones may be used sparsely
constexpr uint64_t kAlignSlack = 40;

uint64_t mappedLength(uint64_t n) {
  static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Large blocks that other threads fill (pagesAtOnce false) are cut from
// reserves of address space mapped kReserve at a time: a mapping made while
// those threads fault in the pages of the blocks before it would make them
// wait for the address-space lock, block after block (a volume cache file has
// one block per slice). Each is unmapped on its own when freed, like any
// mapped block, and is zero-filled like one: fresh pages are zero.
constexpr uint64_t kReserve = 64 << 20;

unsigned char* mapped(uint64_t length) {
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED)
    throw kOutOfMemory;
  return static_cast<unsigned char*>(block);
}

unsigned char* reservedBlock(uint64_t n) {
  const uint64_t length = mappedLength(n);
  if (length >= kReserve)
    return mapped(length);
  static std::mutex mutex;
  static unsigned char* next = nullptr; // the rest of the current reserve
  static uint64_t left = 0;
  const std::lock_guard<std::mutex> lock(mutex);
  if (length > left) {
    unsigned char* reserve = mapped(kReserve);
    if (left)
      munmap(next, left);
    next = reserve;
    left = kReserve;
  }
  unsigned char* block = next;
  next += length;
  left -= length;
  return block;
}

// Zero-filled unless `zeroed` is false, for a caller that writes every byte;
// a large block's pages mapped in at once unless `pagesAtOnce` is false.
unsigned char* alignedAlloc(uint64_t n, bool zeroed, bool pagesAtOnce) {
  if (n > SIZE_MAX - kAlignSlack)
    throw kOutOfMemory;
  if (n >= kMappedBlock && !pagesAtOnce)
    return reservedBlock(n);
  if (n >= kMappedBlock) {
    void* block =
        mmap(nullptr, mappedLength(n), PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | (n <= kPopulatedBlock ? MAP_POPULATE : 0), -1, 0);
    if (block == MAP_FAILED)
      throw kOutOfMemory;
    return static_cast<unsigned char*>(block);
  }
  auto* start = static_cast<unsigned char*>(zeroed ? std::calloc(n + kAlignSlack, 1)
                                                   : std::malloc(n + kAlignSlack));
  if (!start)
    throw kOutOfMemory;
  auto aligned = (reinterpret_cast<uintptr_t>(start) + kAlignSlack) & ~uintptr_t(31);
  auto* p = reinterpret_cast<unsigned char*>(aligned);
  std::memcpy(p - sizeof start, &start, sizeof start);
  return p;
}

// Frees a block of n bytes from alignedAlloc.
void alignedFree(unsigned char* p, uint64_t n) {
  if (!p)
    return;
  if (n >= kMappedBlock) {
    munmap(p, mappedLength(n));
    return;
  }
  unsigned char* start;
  std::memcpy(&start, p - sizeof start, sizeof start);
  std::free(start);
}

} // namespace

// ---------------------------------------------------------------------------
// cArray

cArray::cArray(uint32_t tag, int32_t x, int32_t y, int32_t z) : nx(x), ny(y), nz(z), elemTag(tag) {
  allocate();
}

cArray::cArray(const cArray& other)
    : nx(other.nx), ny(other.ny), nz(other.nz), elemTag(other.elemTag) {
  allocate();
  if (data)
    std::memcpy(data, other.data, byteSize());
}

cArray::cArray(cArray&& other) noexcept { swap(other); }

cArray& cArray::operator=(const cArray& other) {
  if (this != &other) {
    cArray copy(other);
    swap(copy);
  }
  return *this;
}

cArray& cArray::operator=(cArray&& other) noexcept {
  cArray taken(std::move(other));
  swap(taken);
  return *this;
}

cArray::~cArray() { alignedFree(data, byteSize()); }

void cArray::swap(cArray& other) noexcept {
  std::swap(nx, other.nx);
  std::swap(ny, other.ny);
  std::swap(nz, other.nz);
  std::swap(elemTag, other.elemTag);
  std::swap(data, other.data);
}

void cArray::resize(uint32_t tag, int32_t x, int32_t y, int32_t z) {
  cArray fresh(tag, x, y, z);
  swap(fresh);
}

void cArray::zero() {
  if (data)
    std::memset(data, 0, byteSize());
}

uint64_t cArray::count() const {
  if (nx <= 0 || ny <= 0 || nz <= 0)
    return 0;
  uint64_t n = 0;
  if (__builtin_mul_overflow(uint64_t(nx) * uint64_t(ny), uint64_t(nz), &n))
    return UINT64_MAX;
  return n;
}

uint64_t cArray::byteSize() const {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(count(), uint64_t(elemSize(elemTag)), &bytes))
    return UINT64_MAX;
  return bytes;
}

unsigned char* cArray::at(int x, int y, int z) const {
  assert(x >= 0 && x < nx && y >= 0 && y < ny && z >= 0 && z < nz);
  return data + ((uint64_t(z) * uint64_t(ny) + uint64_t(y)) * uint64_t(nx) + uint64_t(x)) *
                    elemSize(elemTag);
}

cArray::cArray(uint32_t tag, int32_t x, int32_t y, int32_t z, Unfilled unfilled)
    : nx(x), ny(y), nz(z), elemTag(tag) {
  allocate(false, unfilled.pagesAtOnce);
}

void cArray::allocate(bool zeroed, bool pagesAtOnce) {
  uint64_t bytes = byteSize();
  data = bytes ? alignedAlloc(bytes, zeroed, pagesAtOnce) : nullptr;
}

// ---------------------------------------------------------------------------
// varitype

namespace {

template <class T> struct Type { using type = T; };

// Calls f(Type<T>{}) with the C++ type of a scalar tag; false for other tags.
template <class F> bool withScalarType(uint32_t tag, F&& f) {
  switch (tag) {
  case tChar:
    f(Type<char>{});
    return true;
  case tUchar:
    f(Type<unsigned char>{});
    return true;
  case tShort:
    f(Type<short>{});
    return true;
  case tUshort:
    f(Type<unsigned short>{});
    return true;
  case tInt:
    f(Type<int>{});
    return true;
  case tUint:
    f(Type<unsigned int>{});
    return true;
  case tHalf:
    f(Type<half>{});
    return true;
  case tFloat:
    f(Type<float>{});
    return true;
  case tDouble:
    f(Type<double>{});
    return true;
  default:
    return false;
  }
}

} // namespace

varitype::varitype(DefaultOf d) {
  bool scalar = withScalarType(d.tag, [this](auto t) {
    using T = typename decltype(t)::type;
    new (cell_) T(0.0f);
  });
  if (!scalar) {
    switch (d.tag) {
    case tString:
      ptr_ = new std::string;
      break;
    case tNameSpace:
      ptr_ = new cNameSpace;
      break;
    case tArray:
      ptr_ = new cArray;
      break;
    case tNameSpaceArray:
      ptr_ = new cNameSpaceArray;
      break;
    default:
      return; // tEmpty for 0 and unknown tags
    }
  }
  tag_ = d.tag;
}

varitype::varitype(const varitype& other) { copyFrom(other); }

varitype& varitype::operator=(const varitype& other) {
  if (this != &other) {
    varitype copy(other);
    destroy();
    tag_ = copy.tag_; // take over copy's payload
    std::memcpy(cell_, copy.cell_, sizeof cell_);
    copy.tag_ = tEmpty;
    copy.ptr_ = nullptr;
  }
  return *this;
}

varitype::~varitype() { destroy(); }

void varitype::copyFrom(const varitype& other) {
  switch (other.tag_) {
  case tString:
    ptr_ = new std::string(other.getv<std::string>());
    break;
  case tNameSpace:
    ptr_ = new cNameSpace(other.getv<cNameSpace>());
    break;
  case tArray:
    ptr_ = new cArray(other.getv<cArray>());
    break;
  case tNameSpaceArray:
    ptr_ = new cNameSpaceArray(other.getv<cNameSpaceArray>());
    break;
  default:
    std::memcpy(cell_, other.cell_, sizeof cell_);
    break; // scalars and tEmpty
  }
  tag_ = other.tag_;
}

void varitype::destroy() {
  switch (tag_) {
  case tString:
    delete static_cast<std::string*>(ptr_);
    break;
  case tNameSpace:
    delete static_cast<cNameSpace*>(ptr_);
    break;
  case tArray:
    delete static_cast<cArray*>(ptr_);
    break;
  case tNameSpaceArray:
    delete static_cast<cNameSpaceArray*>(ptr_);
    break;
  default:
    break; // scalars are trivially destructible
  }
  tag_ = tEmpty;
  ptr_ = nullptr;
}

// ---------------------------------------------------------------------------
// pnt

pnt::pnt(varitype* value) {
  if (!value)
    return;
  try {
    block_ = new Block{1, false, value};
  } catch (...) {
    delete value;
    throw;
  }
}

pnt::pnt(const pnt& other) noexcept : block_(other.block_) {
  if (block_)
    ++block_->count;
}

// Take the new share before releasing the old one: the source may be reachable
// only through this node's own value (n = n["child"]).
pnt& pnt::operator=(const pnt& other) noexcept {
  pnt taken(other);
  swap(taken);
  return *this;
}

pnt& pnt::operator=(pnt&& other) noexcept {
  pnt taken(std::move(other));
  swap(taken);
  return *this;
}

void pnt::release() noexcept {
  Block* b = block_;
  if (!b)
    return;
  block_ = nullptr;
  if (--b->count > 0)
    return;
  if (b->inlineValue) {
    delete static_cast<InlineBlock*>(b);
  } else {
    delete b->value;
    delete b;
  }
}

pnt pnt::make(uint32_t tag) {
  pnt node;
  node.reset(tag);
  return node;
}

void pnt::reset(uint32_t tag) {
  if (tag == tEmpty || tag > tNameSpaceArray)
    return;
  *this = emplace(varitype::DefaultOf{tag});
}

void pnt::requirePayload(const char* text) const {
  if (!block_ || !block_->value->hasPayload())
    throw text;
}

pnt& pnt::operator[](int index) const {
  requirePayload(kMustBeNsa);
  cNameSpaceArray& a = rNsa();
  if (index < 0)
    throw kOutOfRange;
  return a[size_t(index)];
}

pnt& pnt::operator[](std::string_view name) const {
  requirePayload(kMustBeNsa);
  return rNs()[name];
}

void pnt::addNew(std::string_view name, uint32_t tag) const {
  requirePayload(kMustBePnt);
  rNs().addNew(name, tag);
}

void pnt::addNode(std::string_view name, const pnt& node, bool unique) const {
  requirePayload(kMustBePnt);
  rNs().addNode(name, node, unique);
}

void pnt::erase(std::string_view name, bool mustExist) const { rNs().erase(name, mustExist); }

bool pnt::exists(std::string_view name) const { return rNs().exists(name); }

bool pnt::get(std::string_view name, pnt& out) const { return rNs().get(name, out); }

uint64_t pnt::calcStoreSize() const { return block_ ? block_->value->calcStoreSize() : 0; }

void pnt::write(BIO& out) const {
  requirePayload(kMustBePnt);
  rNs().write(out);
}

void pnt::read(BIO& in) {
  reset(tNameSpace);
  rNs().read(in);
}

void pnt::dump(const std::string& prefix, std::ostream& os) const {
  if (tag() == tNameSpace)
    rNs().dump(prefix, os);
  else if (tag() == tNameSpaceArray)
    rNsa().dump(prefix, os);
}

void pnt::deepCopy(const pnt& src) const { rNs().deepCopy(src.rNs()); }

std::ostream& operator<<(std::ostream& os, const pnt& node) {
  if (node.empty())
    return os << 0;
  return os << static_cast<const void*>(node.value());
}
