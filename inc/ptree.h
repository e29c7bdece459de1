// The property tree: typed values (varitype) held through shared,
// reference-counted nodes (pnt). A value is a scalar, a text, a namespace of
// named children (cNameSpace), a dense 3D array of one element type (cArray)
// or a sequence of namespace nodes (cNameSpaceArray).
//
// Sharing rule: copying a node, and adding a namespace or namespace array into
// a tree, share the children; scalars, texts and arrays are copied when a value
// is made from them (or moved, when given as an rvalue). pnt::reset gives a
// node a fresh value without touching other holders; pnt::deepCopy and
// cNameSpaceArray::fill make independent trees.
//
// Errors are thrown as const char* texts. Messages naming a key ("[%s] not
// found", "[%s] already found") are formatted into errorBuffer and stay valid
// until the next such message. Single-threaded: counts are plain integers.
#pragma once

#include <Imath/half.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class BIO;
class varitype;
class pnt;
class cNameSpace;
class cArray;
class cNameSpaceArray;

// Type tags (unsigned 32-bit) and their 16-slot tables; slots 14 and 15 have
// size 0 and no names.
constexpr uint32_t tEmpty = 0;
constexpr uint32_t tChar = 1;
constexpr uint32_t tUchar = 2;
constexpr uint32_t tShort = 3;
constexpr uint32_t tUshort = 4;
constexpr uint32_t tInt = 5;
constexpr uint32_t tUint = 6;
constexpr uint32_t tHalf = 7;
constexpr uint32_t tFloat = 8;
constexpr uint32_t tDouble = 9;
constexpr uint32_t tString = 10;
constexpr uint32_t tNameSpace = 11;
constexpr uint32_t tArray = 12;
constexpr uint32_t tNameSpaceArray = 13;
constexpr uint32_t kTypeSlots = 16;

extern const uint32_t typeSize[kTypeSlots];
extern const char* const typeName[kTypeSlots];    // "tInt", ...
extern const char* const typeSpelled[kTypeSlots]; // "int", ...
extern const char* const typeRefName[kTypeSlots]; // "rInt", ...

// The shared message buffer: throwFormatted prints `format` with the one text
// argument `name` into it (truncating) and throws its address.
extern char errorBuffer[256];
[[noreturn]] void throwFormatted(const char* format, const char* name);

// The fixed texts, thrown as pointers to constant text.
extern const char* const kTypeError;   // "varitype::getv() type error!"
extern const char* const kMustBeNsa;   // "MustBe nsa "
extern const char* const kMustBePnt;   // "MustBe pnt "
extern const char* const kOutOfRange;  // "index out of range"
extern const char* const kOutOfMemory; // "out of memory"

// The tag of a C++ type; tEmpty for types the tree does not hold.
template <class T> struct tagOf : std::integral_constant<uint32_t, tEmpty> {};
template <> struct tagOf<char> : std::integral_constant<uint32_t, tChar> {};
template <> struct tagOf<unsigned char> : std::integral_constant<uint32_t, tUchar> {};
template <> struct tagOf<short> : std::integral_constant<uint32_t, tShort> {};
template <> struct tagOf<unsigned short> : std::integral_constant<uint32_t, tUshort> {};
template <> struct tagOf<int> : std::integral_constant<uint32_t, tInt> {};
template <> struct tagOf<unsigned int> : std::integral_constant<uint32_t, tUint> {};
template <> struct tagOf<half> : std::integral_constant<uint32_t, tHalf> {};
template <> struct tagOf<float> : std::integral_constant<uint32_t, tFloat> {};
template <> struct tagOf<double> : std::integral_constant<uint32_t, tDouble> {};
template <> struct tagOf<std::string> : std::integral_constant<uint32_t, tString> {};
template <> struct tagOf<cNameSpace> : std::integral_constant<uint32_t, tNameSpace> {};
template <> struct tagOf<cArray> : std::integral_constant<uint32_t, tArray> {};
template <> struct tagOf<cNameSpaceArray> : std::integral_constant<uint32_t, tNameSpaceArray> {};
template <class T> constexpr uint32_t tagOf_v = tagOf<T>::value;
template <class T> constexpr bool isScalar_v = tagOf_v<T> >= tChar&& tagOf_v<T> <= tDouble;

// ---------------------------------------------------------------------------
// cArray: nx * ny * nz elements of elemTag, x fastest. `data` is zero-filled,
// 32-byte aligned and owned; null when the byte size is 0. Do not assign the
// fields directly: use the constructor or resize().
class cArray {
public:
  int32_t nx = 1, ny = 1, nz = 1;
  uint32_t elemTag = tEmpty;
  unsigned char* data = nullptr;

  cArray() = default;
  // A negative dimension gives an array without data. Throws "out of memory".
  cArray(uint32_t elemTag, int32_t nx, int32_t ny = 1, int32_t nz = 1);
  cArray(const cArray& other);
  cArray(cArray&& other) noexcept;
  cArray& operator=(const cArray& other);
  cArray& operator=(cArray&& other) noexcept;
  ~cArray();

  void resize(uint32_t elemTag, int32_t nx, int32_t ny = 1, int32_t nz = 1);
  void zero();
  void swap(cArray& other) noexcept;
  uint64_t count() const;    // elements; 0 when a dimension is not positive
  uint64_t byteSize() const; // count() * typeSize[elemTag]
  uint64_t calcStoreSize() const { return byteSize() + 20; }

  // Address of element (x, y, z); the indices are not checked.
  unsigned char* at(int x, int y, int z = 0) const;
  // The data as T*, after checking that elemTag is T's tag (else the type error).
  template <class T> T* ptr() const;

  void write(BIO& out) const;
  void read(BIO& in);

private:
  friend struct ptree_access;
  struct Unfilled {
    bool pagesAtOnce; // see ptree_access::unfilledArray
  };
  cArray(uint32_t elemTag, int32_t nx, int32_t ny, int32_t nz, Unfilled);
  void allocate(bool zeroed = true, bool pagesAtOnce = true);
};

// ---------------------------------------------------------------------------
// varitype: one typed value owning its payload. Scalars live inside the value;
// texts, namespaces, arrays and namespace arrays on the heap.
class varitype {
public:
  varitype() = default;
  // The default value of a tag (see pnt::reset); tEmpty for 0 and tags above 13.
  struct DefaultOf {
    uint32_t tag;
  };
  explicit varitype(DefaultOf d);
  static varitype* create(uint32_t tag) { return new varitype(DefaultOf{tag}); }
  // A value made from a scalar, text, namespace (children shared), array
  // (data copied, or moved from an rvalue) or namespace array (elements shared).
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, varitype>>>
  explicit varitype(T&& value);
  varitype(const varitype& other); // one level: children of containers shared
  varitype& operator=(const varitype& other);
  ~varitype();

  uint32_t tag() const { return tag_; }
  bool hasPayload() const { return tag_ != tEmpty; }
  // The payload as T; another tag throws "varitype::getv() type error!".
  template <class T> T& getv();
  template <class T> const T& getv() const;
  uint64_t calcStoreSize() const;

private:
  friend struct ptree_access;
  void destroy();
  void copyFrom(const varitype& other);

  uint32_t tag_ = tEmpty;
  union {
    void* ptr_ = nullptr;
    alignas(8) unsigned char cell_[8];
  };
};

// ---------------------------------------------------------------------------
// pnt: the node everyone holds. Copies share one value. All operations are
// const because they act on the shared value, never on the node itself.
class pnt {
public:
  pnt() = default;
  explicit pnt(varitype* value); // takes a value made with new
  pnt(const pnt& other) noexcept;
  pnt(pnt&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  pnt& operator=(const pnt& other) noexcept; // safe for n = n["child"]
  pnt& operator=(pnt&& other) noexcept;
  ~pnt() { release(); }

  // A new node holding the default value of tag (empty for 0 and above 13).
  static pnt make(uint32_t tag);
  // A new node holding a value made from `value` (see varitype's constructor).
  template <class T> static pnt from(T&& value) { return emplace(std::forward<T>(value)); }
  // A new node whose value is built in place from args, in one allocation.
  template <class... A> static pnt emplace(A&&... args);

  bool empty() const { return block_ == nullptr; }
  varitype* value() const { return block_ ? block_->value : nullptr; }
  uint32_t tag() const { return block_ ? block_->value->tag() : tEmpty; }
  int useCount() const { return block_ ? block_->count : 0; }
  void swap(pnt& other) noexcept { std::swap(block_, other.block_); }

  // A fresh default value of tag, count 1; other holders keep the old value.
  // A tag of 0 or above 13 leaves the node unchanged.
  void reset(uint32_t tag);

  // Typed references; a wrong tag or an empty node throws the type error.
  template <class T> T& ref() const;
  char& rChar() const { return ref<char>(); }
  unsigned char& rUchar() const { return ref<unsigned char>(); }
  short& rShort() const { return ref<short>(); }
  unsigned short& rUshort() const { return ref<unsigned short>(); }
  int& rInt() const { return ref<int>(); }
  unsigned int& rUint() const { return ref<unsigned int>(); }
  half& rHalf() const { return ref<half>(); }
  float& rFloat() const { return ref<float>(); }
  double& rDouble() const { return ref<double>(); }
  std::string& rString() const { return ref<std::string>(); }
  cNameSpace& rNs() const { return ref<cNameSpace>(); }
  cArray& rCa() const { return ref<cArray>(); }
  cNameSpaceArray& rNsa() const { return ref<cNameSpaceArray>(); }

  // Element of a held namespace array: "MustBe nsa " on an empty node, the
  // type error on another tag, "index out of range" past the end.
  pnt& operator[](int index) const;
  // Child of a held namespace: "MustBe nsa " on an empty node, the type error
  // on another tag, "[%s] not found" for a missing name.
  pnt& operator[](std::string_view name) const;
  pnt& operator[](const char* name) const { return (*this)[std::string_view(name)]; }
  pnt& operator[](const std::string& name) const { return (*this)[std::string_view(name)]; }

  // Namespace operations on the held namespace ("MustBe pnt " on an empty node
  // for add/addNew, the type error when the value is not a namespace).
  template <class T> void add(std::string_view name, T&& value, bool unique = true) const;
  void addNew(std::string_view name, uint32_t tag) const;
  void addNode(std::string_view name, const pnt& node, bool unique = true) const;
  void erase(std::string_view name, bool mustExist = true) const;
  bool exists(std::string_view name) const;
  bool get(std::string_view name, pnt& out) const;

  uint64_t calcStoreSize() const; // 0 for an empty node
  // One namespace record of the held namespace; refuses (throws, writes
  // nothing) names or texts longer than 4094 characters.
  void write(BIO& out) const;
  // Makes this node hold a new namespace and reads one record into it.
  void read(BIO& in);

  // Namespace or namespace-array dump, one line per entry; other values print nothing.
  void dump(const std::string& prefix, std::ostream& os = std::cout) const;
  // The held namespace becomes a deep copy of src's (both must be namespaces).
  void deepCopy(const pnt& src) const;

private:
  struct Block {
    int32_t count;
    bool inlineValue; // value lives in the same allocation (InlineBlock)
    varitype* value;
  };
  struct InlineBlock;
  void release() noexcept;
  void requirePayload(const char* text) const;

  Block* block_ = nullptr;
};

// Prints the address of the node's value, 0 for an empty node.
std::ostream& operator<<(std::ostream& os, const pnt& node);

// ---------------------------------------------------------------------------
// cNameSpace: named children in ascending unsigned byte-wise key order, each
// with the tag it was declared with. Lookups are O(log n) and allocate nothing.
struct nsItem {
  uint32_t declaredTag = tEmpty;
  pnt value;
};

class cNameSpace {
public:
  using Map = std::map<std::string, nsItem, std::less<>>;

  cNameSpace() = default;
  cNameSpace(const cNameSpace&) = default; // children shared
  cNameSpace(cNameSpace&&) noexcept = default;
  cNameSpace& operator=(const cNameSpace&) = default;
  cNameSpace& operator=(cNameSpace&&) noexcept = default;

  // "[%s] not found" for a missing name.
  pnt& operator[](std::string_view name);
  const pnt& operator[](std::string_view name) const;

  // Adds name with T's tag and a value made from `value`. unique: a present
  // name throws "[%s] already found"; not unique: a present entry is kept as
  // it is and the new value dropped. T: any scalar the tree holds, a text
  // (std::string, string view or character string), cArray, cNameSpace or
  // cNameSpaceArray. An rvalue array or text is moved in, not copied.
  template <class T> void add(std::string_view name, T&& value, bool unique = true);
  // Adds name with the default value of tag (an empty node for 0 and tags
  // above 13); a present name always throws "[%s] already found".
  void addNew(std::string_view name, uint32_t tag);
  // Adds an existing node (shared), declared with the node's own tag.
  void addNode(std::string_view name, const pnt& node, bool unique = true);
  void erase(std::string_view name, bool mustExist = true);
  bool exists(std::string_view name) const { return items_.find(name) != items_.end(); }
  bool get(std::string_view name, pnt& out) const;
  // The declared tag of name; "[%s] not found" for a missing name.
  uint32_t declaredTag(std::string_view name) const;
  void clear() { items_.clear(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Map::const_iterator begin() const { return items_.begin(); }
  Map::const_iterator end() const { return items_.end(); }
  void swap(cNameSpace& other) noexcept { items_.swap(other.items_); }

  uint64_t calcStoreSize() const;
  void write(BIO& out) const;
  void read(BIO& in); // replaces the contents by one record
  void dump(const std::string& prefix, std::ostream& os = std::cout) const;
  void deepCopy(const cNameSpace& src);
  // Union with other: on equal keys this one wins, except that nested
  // namespaces are merged key by key. Shares no node with other afterwards.
  void merge(const cNameSpace& other);

private:
  friend struct ptree_access;
  Map::iterator findOrThrow(std::string_view name);
  // Where name goes: false (and hint untouched) when it is already there and
  // not unique; "[%s] already found" when it is there and unique.
  bool slotFor(std::string_view name, bool unique, Map::iterator& hint);

  Map items_;
};

// ---------------------------------------------------------------------------
// cNameSpaceArray: a sequence of nodes that each hold a namespace.
class cNameSpaceArray {
public:
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Element i; "index out of range" past the end.
  pnt& operator[](size_t i);
  const pnt& operator[](size_t i) const;
  // Appends a share of node, which must hold a namespace (else the type error).
  void push_back(const pnt& node);
  // Appends a new empty namespace node and returns it.
  pnt& pushNew();
  void reserve(size_t n) { items_.reserve(n); }
  void clear() { items_.clear(); }
  std::vector<pnt>::const_iterator begin() const { return items_.begin(); }
  std::vector<pnt>::const_iterator end() const { return items_.end(); }
  void swap(cNameSpaceArray& other) noexcept { items_.swap(other.items_); }

  uint64_t calcStoreSize() const;
  void write(BIO& out) const;
  void read(BIO& in);
  void dump(const std::string& prefix, std::ostream& os = std::cout) const;
  void deepCopy(const cNameSpaceArray& src);
  // Becomes n independent deep copies of ns.
  void fill(const cNameSpace& ns, int n);

private:
  friend struct ptree_access;
  std::vector<pnt> items_;
};

// ---------------------------------------------------------------------------
// Template definitions.

[[noreturn]] void throwTypeError();

template <class T> T* cArray::ptr() const {
  static_assert(isScalar_v<T>, "cArray elements are scalars");
  if (elemTag != tagOf_v<T>)
    throwTypeError();
  return reinterpret_cast<T*>(data);
}

namespace ptree_detail {
// The stored type of a value given to varitype's constructor: character
// strings and string views become std::string.
template <class T> struct stored {
  using D = std::decay_t<T>;
  static constexpr bool isText = std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                                 std::is_same_v<D, std::string_view>;
  using type = std::conditional_t<isText, std::string, D>;
};
template <class T> using stored_t = typename stored<T>::type;
} // namespace ptree_detail

template <class T, class> varitype::varitype(T&& value) {
  using S = ptree_detail::stored_t<T>;
  static_assert(tagOf_v<S> != tEmpty, "the property tree does not hold this type");
  if constexpr (isScalar_v<S>) {
    new (cell_) S(value);
  } else {
    ptr_ = new S(std::forward<T>(value));
  }
  tag_ = tagOf_v<S>;
}

template <class T> T& varitype::getv() {
  static_assert(tagOf_v<T> != tEmpty, "the property tree does not hold this type");
  if (tag_ != tagOf_v<T>)
    throwTypeError();
  if constexpr (isScalar_v<T>)
    return *std::launder(reinterpret_cast<T*>(cell_));
  else
    return *static_cast<T*>(ptr_);
}

template <class T> const T& varitype::getv() const {
  return const_cast<varitype*>(this)->getv<T>();
}

struct pnt::InlineBlock : pnt::Block {
  template <class... A>
  explicit InlineBlock(A&&... args) : Block{1, true, nullptr}, storage(std::forward<A>(args)...) {
    value = &storage;
  }
  varitype storage;
};

template <class... A> pnt pnt::emplace(A&&... args) {
  pnt node;
  node.block_ = new InlineBlock(std::forward<A>(args)...);
  return node;
}

template <class T> T& pnt::ref() const {
  if (!block_)
    throwTypeError();
  return block_->value->getv<T>();
}

template <class T> void cNameSpace::add(std::string_view name, T&& value, bool unique) {
  Map::iterator hint;
  if (!slotFor(name, unique, hint))
    return;
  // The value is made before the entry exists, so adding a namespace to
  // itself copies it as it was.
  pnt node = pnt::emplace(std::forward<T>(value));
  const uint32_t tag = node.tag();
  items_.emplace_hint(hint, std::string(name), nsItem{tag, std::move(node)});
}

template <class T> void pnt::add(std::string_view name, T&& value, bool unique) const {
  requirePayload(kMustBePnt);
  rNs().add(name, std::forward<T>(value), unique);
}
