// The nothrow operator new of the program, counting its failures per thread.
#include "allocation_failures.h"

#include <cstddef>
#include <new>

namespace {

thread_local uint64_t failures = 0;

} // namespace

uint64_t allocationFailuresOnThisThread() { return failures; }

void noteAllocationFailure() { ++failures; }

// As the standard library's own: the throwing form's memory, or null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    ++failures;
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new[](size);
  } catch (...) {
    ++failures;
    return nullptr;
  }
}

// Their counterparts, which DCMTK calls by name: they free as the forms the
// allocations came from do, whoever replaced those (a sanitizer, a test).
void operator delete(void* pointer, const std::nothrow_t&) noexcept { ::operator delete(pointer); }

void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  ::operator delete[](pointer);
}
