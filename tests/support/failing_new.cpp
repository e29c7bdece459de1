// The global operator new and delete of the binaries that link this file,
// over malloc and free, with the failure that failingNew::arm sets up.
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local uint64_t callsLeft = 0; // before the one that fails
thread_local bool failed = false;

void* allocate(std::size_t n) {
  bool refused = false; // the system's answer to this call, made up
  if (armed && callsLeft == 0) {
    armed = false;
    failed = refused = true;
  } else if (armed) {
    --callsLeft;
  }
  for (;;) {
    if (void* p = refused ? nullptr : std::malloc(n ? n : 1))
      return p;
    refused = false;
    const std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

} // namespace

namespace failingNew {

void arm(uint64_t n) {
  callsLeft = n;
  failed = false;
  armed = true;
}

bool disarm() {
  armed = false;
  return failed;
}

} // namespace failingNew

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
