// The byte format of property trees: namespace, array and namespace-array
// records in the writer's native byte order; the reader finds the order of
// each record from its tag. Store sizes follow the same rules.
//
// Reading is the program's main surface for untrusted bytes: array sizes are
// checked in 64-bit against the bytes left in the stream before allocating,
// element tags above 15 and negative dimensions are refused, and nesting is
// limited, all with "Read Error". Entry and element counts are bounded by what
// the bytes left can hold before anything is made for them: a namespace reads
// its entry heads into one compact buffer and lists its entries only when the
// smallest payloads of their tags still fit; a short stream is "read error",
// as it would be at its end. Writing refuses names and texts the reader could
// not take back (over 4094 characters) before the first byte.
//
// Large arrays may be read later by the stream (BIO::readLater). They are
// read in place, namespace lists too, so that a failed read leaves them in
// the tree, whose owner awaits the stream's reads before freeing it; only an
// array that fails while it is handed over is freed by the reader, once the
// reads into it have ended.
#include "bio.h"
#include "ptree_access.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxTextLength = 4094;       // characters, without the NUL
constexpr uint32_t kMaxTextField = 4095;        // the reader's largest length field
constexpr int kMaxDepth = 1000;                 // nested namespace records
constexpr uint64_t kChunk = 1u << 30;           // BIO calls take an int count
constexpr uint64_t kMaxBlindArray = 8ull << 30; // when the stream cannot tell its size
constexpr uint64_t kMinEntryHead = 9;           // length field, at least a NUL, tag
constexpr uint64_t kMinNameSpaceRecord = 16;    // size, tag, count

const char* const kReadError = "Read Error";
const char* const kNsaReadError = "read error";
const char* const kStreamEnd = "read error"; // the stream's own text when it runs out
const char* const kTextTooLong = "text too long";

// Characters up to the first NUL, as the writer writes them.
uint64_t textLength(std::string_view s) {
  size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s.size() : nul;
}

void printTagError() { std::cout << "error" << std::endl; }

uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
int32_t bswap(int32_t v) { return int32_t(__builtin_bswap32(uint32_t(v))); }
uint64_t bswap(uint64_t v) { return __builtin_bswap64(v); }

template <class T> void reverseEach(unsigned char* p, uint64_t bytes) {
  for (uint64_t i = 0; i < bytes; i += sizeof(T)) {
    T v;
    std::memcpy(&v, p + i, sizeof v);
    if constexpr (sizeof(T) == 2)
      v = __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4)
      v = __builtin_bswap32(v);
    else
      v = __builtin_bswap64(v);
    std::memcpy(p + i, &v, sizeof v);
  }
}

// Reverses every element of `size` bytes in place; 1-byte elements stay.
void reverseElements(unsigned char* p, uint64_t bytes, uint32_t size) {
  switch (size) {
  case 2:
    reverseEach<uint16_t>(p, bytes);
    break;
  case 4:
    reverseEach<uint32_t>(p, bytes);
    break;
  case 8:
    reverseEach<uint64_t>(p, bytes);
    break;
  default:
    break;
  }
}

// Throws before anything is written when a tree cannot be written and read
// back: a value whose tag is not its declared one, a namespace-array element
// that is not a namespace, a name or text over the reader's limit.
void checkWritable(const cNameSpace& ns);

void checkWritable(const cNameSpaceArray& list) {
  for (const pnt& element : list)
    checkWritable(element.rNs());
}

void checkWritable(const cNameSpace& ns) {
  for (const auto& [key, item] : ns) {
    if (textLength(key) > kMaxTextLength)
      throw kTextTooLong;
    uint32_t declared = item.declaredTag;
    if (declared == tEmpty || declared > tNameSpaceArray)
      continue;
    if (item.value.tag() != declared)
      throwTypeError();
    if (declared == tString && textLength(item.value.rString()) > kMaxTextLength)
      throw kTextTooLong;
    if (declared == tNameSpace)
      checkWritable(item.value.rNs());
    if (declared == tNameSpaceArray)
      checkWritable(item.value.rNsa());
  }
}

class Writer {
public:
  explicit Writer(BIO& out) : out_(out) {}

  void nameSpace(const cNameSpace& ns) {
    u64(ns.calcStoreSize());
    u32(tNameSpace);
    u32(uint32_t(ns.size()));
    for (const auto& [key, item] : ns) {
      text(key);
      u32(item.declaredTag);
    }
    for (const auto& entry : ns)
      payload(entry.second);
  }

  void array(const cArray& a) {
    u32(tArray);
    for (int32_t d : {a.nx, a.ny, a.nz})
      u32(uint32_t(d));
    u32(a.elemTag);
    if (a.data)
      bytes(a.data, a.byteSize());
  }

  void nameSpaceArray(const cNameSpaceArray& list) {
    u32(tNameSpaceArray);
    u32(uint32_t(list.size()));
    for (const pnt& element : list)
      nameSpace(element.rNs());
  }

private:
  void payload(const nsItem& item) {
    const pnt& v = item.value;
    switch (item.declaredTag) {
    case tString:
      text(v.rString());
      break;
    case tNameSpace:
      nameSpace(v.rNs());
      break;
    case tArray:
      array(v.rCa());
      break;
    case tNameSpaceArray:
      nameSpaceArray(v.rNsa());
      break;
    default:
      if (item.declaredTag == tEmpty || item.declaredTag > tNameSpaceArray)
        printTagError();
      else
        bytes(ptree_access::cell(*v.value()), typeSize[item.declaredTag]);
    }
  }

  void text(std::string_view s) {
    uint32_t len = uint32_t(textLength(s));
    u32(len + 1);
    bytes(s.data(), len);
    bytes("", 1);
  }

  void u32(uint32_t v) { bytes(&v, sizeof v); }
  void u64(uint64_t v) { bytes(&v, sizeof v); }

  void bytes(const void* p, uint64_t n) {
    auto* c = static_cast<const char*>(p);
    for (uint64_t done = 0; done < n;) {
      uint64_t part = std::min(n - done, kChunk);
      out_.write(c + done, int(part));
      done += part;
    }
  }

  BIO& out_;
};

class Reader {
public:
  explicit Reader(BIO& in) : in_(in) {}

  void nameSpace(cNameSpace& ns) {
    ns.clear();
    if (++depth_ > kMaxDepth)
      throw kReadError;
    u64(false); // the size is not needed
    bool swap = orderOf(u32(false), tNameSpace, kReadError);
    int32_t count = i32(swap);
    if (count > 0)
      listEntries(ns, uint32_t(count), swap);
    for (auto& entry : ptree_access::items(ns))
      payload(entry.second, swap);
    --depth_;
  }

  void array(cArray& a) {
    a = cArray();
    bool swap = orderOf(u32(false), tArray, kReadError);
    int32_t nx = i32(swap), ny = i32(swap), nz = i32(swap);
    uint32_t elemTag = u32(swap);
    if (nx < 0 || ny < 0 || nz < 0 || elemTag >= kTypeSlots)
      throw kReadError;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(uint64_t(nx) * uint64_t(ny), uint64_t(nz), &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t(typeSize[elemTag]), &bytes))
      throw kReadError;
    int64_t left = in_.bytesLeft();
    if (left >= 0 ? bytes > uint64_t(left) : bytes > kMaxBlindArray)
      throw kReadError;
    // A large block in native order may be read by other threads (see
    // BIO::readsLater); the rest is read here and put in native order.
    const bool later = !swap && in_.readsLater(bytes);
    cArray read = ptree_access::unfilledArray(elemTag, nx, ny, nz, !later);
    if (read.data && later) {
      // Handing it over can fail part way (no memory for a job) with parts
      // already being read; a failure of those reads (earlier in the stream)
      // then goes on in its place.
      try {
        in_.readLater(reinterpret_cast<char*>(read.data), bytes);
      } catch (...) {
        in_.awaitReads();
        throw;
      }
    } else if (read.data) {
      this->bytes(read.data, bytes);
      if (swap)
        reverseElements(read.data, bytes, typeSize[elemTag]);
    }
    a.swap(read);
  }

  void nameSpaceArray(cNameSpaceArray& list) {
    list.clear();
    bool swap = orderOf(u32(false), tNameSpaceArray, kNsaReadError);
    int32_t count = i32(swap);
    if (count <= 0)
      return;
    requireBytes(uint64_t(count) * kMinNameSpaceRecord);
    if (in_.bytesLeft() >= 0)
      ptree_access::items(list).reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
      nameSpace(list.pushNew().rNs());
  }

private:
  struct EntryHead {
    uint32_t nameLength; // characters in names_
    uint32_t tag;
  };

  // The fewest payload bytes an entry of the declared tag can have.
  static uint64_t minPayload(uint32_t tag) {
    switch (tag) {
    case tString:
      return 4;
    case tNameSpace:
      return kMinNameSpaceRecord;
    case tArray:
      return 20;
    case tNameSpaceArray:
      return 8;
    default:
      return tag < tString ? typeSize[tag] : 0;
    }
  }

  // Throws the stream's "read error" when fewer than `bytes` are left; a
  // stream that cannot tell its size is read until it runs out instead.
  void requireBytes(uint64_t bytes) const {
    const int64_t left = in_.bytesLeft();
    if (left >= 0 && bytes > uint64_t(left))
      throw kStreamEnd;
  }

  // Reads `count` entry heads and adds their entries with default values,
  // once the bytes left can hold the smallest payloads of them all.
  void listEntries(cNameSpace& ns, uint32_t count, bool swap) {
    // One name may be empty (a second empty name would be listed twice), and
    // its head is then only the length field and the tag.
    requireBytes(count * kMinEntryHead - 1);
    // The buffers are free again here: nested records use them only while
    // payloads are read, after this namespace has listed its entries.
    names_.clear();
    heads_.clear();
    if (in_.bytesLeft() >= 0)
      heads_.reserve(count);
    uint64_t payloads = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t length = textInto(names_, swap);
      const uint32_t tag = u32(swap);
      heads_.push_back({uint32_t(length), tag});
      payloads += minPayload(tag);
    }
    requireBytes(payloads);

    cNameSpace::Map& items = ptree_access::items(ns);
    size_t offset = 0;
    for (const EntryHead& head : heads_) {
      std::string name = names_.substr(offset, head.nameLength);
      offset += head.nameLength;
      // Writers list names in ascending order: append without a search then.
      if (items.empty() || items.rbegin()->first < name)
        items.emplace_hint(items.end(), std::move(name), nsItem{head.tag, pnt::make(head.tag)});
      else
        ns.addNew(name, head.tag);
    }
  }

  // The entry nodes come fresh from addNew, so they are read in place.
  void payload(nsItem& item, bool swap) {
    pnt& v = item.value;
    switch (item.declaredTag) {
    case tString:
      v.rString() = text(swap);
      break;
    case tNameSpace:
      nameSpace(v.rNs());
      break;
    case tArray:
      array(v.rCa());
      break;
    case tNameSpaceArray:
      // In place, like a namespace: a list cut short keeps the elements read
      // before, whose large blocks a stream may still be filling on other
      // threads (BIO::readsLater); whoever holds the tree holds them until then.
      nameSpaceArray(v.rNsa());
      break;
    default:
      if (item.declaredTag == tEmpty || item.declaredTag > tNameSpaceArray) {
        printTagError();
      } else {
        uint32_t size = typeSize[item.declaredTag];
        unsigned char* cell = ptree_access::cell(*v.value());
        bytes(cell, size);
        if (swap)
          std::reverse(cell, cell + size);
      }
    }
  }

  // Whether the record is in the other byte order; neither order throws.
  static bool orderOf(uint32_t tag, uint32_t expected, const char* error) {
    if (tag == expected)
      return false;
    if (bswap(tag) == expected)
      return true;
    throw error;
  }

  // The text rule: a length field of 1..4095 is followed by that many bytes,
  // the text ending at the first NUL; any other length reads nothing more.
  std::string text(bool swap) {
    std::string t;
    textInto(t, swap);
    return t;
  }

  // Appends a text to `into`; returns its length.
  size_t textInto(std::string& into, bool swap) {
    uint32_t len = u32(swap);
    if (len == 0 || len > kMaxTextField)
      return 0;
    char buffer[kMaxTextField];
    bytes(buffer, len);
    const size_t length = strnlen(buffer, len);
    into.append(buffer, length);
    return length;
  }

  uint32_t u32(bool swap) { return field<uint32_t>(swap); }
  int32_t i32(bool swap) { return field<int32_t>(swap); }
  uint64_t u64(bool swap) { return field<uint64_t>(swap); }

  template <class T> T field(bool swap) {
    T v;
    bytes(&v, sizeof v);
    return swap ? bswap(v) : v;
  }

  void bytes(void* p, uint64_t n) {
    auto* c = static_cast<char*>(p);
    for (uint64_t done = 0; done < n;) {
      uint64_t part = std::min(n - done, kChunk);
      in_.read(c + done, int(part));
      done += part;
    }
  }

  BIO& in_;
  int depth_ = 0;
  std::string names_;            // the names of the namespace being listed, back to back
  std::vector<EntryHead> heads_; // and their lengths and declared tags
};

} // namespace

uint64_t varitype::calcStoreSize() const {
  switch (tag_) {
  case tString:
    return textLength(getv<std::string>()) + 5;
  case tNameSpace:
    return getv<cNameSpace>().calcStoreSize();
  case tArray:
    return getv<cArray>().calcStoreSize();
  case tNameSpaceArray:
    return getv<cNameSpaceArray>().calcStoreSize();
  default:
    return tag_ < kTypeSlots ? typeSize[tag_] : 0;
  }
}

uint64_t cNameSpace::calcStoreSize() const {
  uint64_t size = 16;
  for (const auto& [key, item] : items_)
    size += textLength(key) + 9 + item.value.calcStoreSize();
  return size;
}

uint64_t cNameSpaceArray::calcStoreSize() const {
  uint64_t size = 8;
  for (const pnt& element : items_)
    size += element.rNs().calcStoreSize();
  return size;
}

void cNameSpace::write(BIO& out) const {
  checkWritable(*this);
  Writer(out).nameSpace(*this);
}

void cNameSpaceArray::write(BIO& out) const {
  checkWritable(*this);
  Writer(out).nameSpaceArray(*this);
}

void cArray::write(BIO& out) const { Writer(out).array(*this); }

void cNameSpace::read(BIO& in) { Reader(in).nameSpace(*this); }

void cNameSpaceArray::read(BIO& in) { Reader(in).nameSpaceArray(*this); }

void cArray::read(BIO& in) { Reader(in).array(*this); }
