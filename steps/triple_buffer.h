// TripleBuffer: an append-only list of value triples (a vertex's x, y, z, a
// triangle's three indices) kept in large fixed blocks.
//
// Growing never moves what is stored (no copy, no spare room beyond the last
// block) and a whole surface takes only a few blocks, so a marching thread
// fills it with few allocations and frees it with few. Blocks hold whole
// triples, so a triple never straddles two.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

template <class T> class TripleBuffer {
public:
  static constexpr std::size_t kBlock = std::size_t(3) << 18; // values per block

  std::size_t size() const { return size_; } // values, three per triple
  bool empty() const { return size_ == 0; }

  void push(const T* triple) {
    if (size_ == blocks_.size() * kBlock)
      blocks_.emplace_back(new T[kBlock]);
    std::copy(triple, triple + 3, blocks_.back().get() + size_ % kBlock);
    size_ += 3;
  }

  // Drops every value; keepBlocks keeps the room for the next ones.
  void clear(bool keepBlocks = false) {
    size_ = 0;
    if (!keepBlocks)
      blocks_.clear();
  }

  // Calls f(values, count) for the stored values [first, end), one call per
  // block they lie in.
  template <class F> void forRange(std::size_t first, std::size_t end, F f) const {
    while (first < end) {
      const std::size_t inBlock = std::min(end - first, kBlock - first % kBlock);
      f(blocks_[first / kBlock].get() + first % kBlock, inBlock);
      first += inBlock;
    }
  }

  std::vector<T> values() const {
    std::vector<T> out;
    out.reserve(size_);
    forRange(0, size_, [&](const T* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
  }

private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};
