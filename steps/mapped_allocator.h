// MappedAllocator: the allocator of the buffers that worker threads grow and
// free while marching. A block of 64 KiB or more is pages of its own, mapped
// fresh and unmapped when freed. From the heap, such blocks would stay behind
// as free space in the heap of the thread that made them (the C library keeps
// one heap per thread and raises its own mapping threshold as blocks are
// freed), and a mesh build would hold that much more memory long after the
// marching. Smaller blocks come from the heap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

template <class T> struct MappedAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedBytes = std::size_t(64) << 10;

  MappedAllocator() = default;
  template <class U> MappedAllocator(const MappedAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T))
      throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    void* p = bytes >= kMappedBytes
                  ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : std::malloc(bytes);
    if (p == nullptr || p == MAP_FAILED)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) >= kMappedBytes)
      munmap(p, n * sizeof(T));
    else
      std::free(p);
  }
  template <class U> bool operator==(const MappedAllocator<U>&) const { return true; }
  template <class U> bool operator!=(const MappedAllocator<U>&) const { return false; }
};

// A vector whose large buffers are mapped pages (see above).
template <class T> using MappedVector = std::vector<T, MappedAllocator<T>>;
