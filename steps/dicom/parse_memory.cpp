// The reserve of a thread's reads of files, the new handler that hands it
// out, and the look at the memory left before a costly header is parsed.
#include "parse_memory.h"

#include "allocation_failures.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr size_t kReserveBytes = size_t{64} << 10;
// Below this the look at the memory left costs more than it can save.
constexpr uint64_t kLeastCostLookedAt = uint64_t{1} << 20;

// Kept per thread from its first file to its end: a block made and freed at
// the pace of the files would make the allocator map and unmap memory. No
// C++ destructor frees it: glibc registers the destructor of a thread_local
// at the thread's first use of it, with an allocation whose failure aborts
// the process, and memory may have run out then. A key of the thread does:
// its value needs no allocation for the first 32 keys of a process, and a
// failure to set it harms nothing (the thread then holds no reserve).
struct Reserve {
  void* block;
  int parses;      // living ParseMemory scopes
  bool registered; // with the key, which frees the block when the thread ends
};
thread_local Reserve reserve{nullptr, 0, false};

void freeReserve(void* threadReserve) {
  Reserve& ending = *static_cast<Reserve*>(threadReserve);
  std::free(ending.block);
  ending.block = nullptr;
}

// The key that frees the reserve of an ending thread; made once.
struct ReserveKey {
  pthread_key_t key;
  bool made;
};

// Read by any thread whose allocation fails, from the moment ours is set.
std::atomic<std::new_handler> previousHandler{nullptr};

// Called by operator new when the system refuses an allocation: while a
// ParseMemory lives on the thread, the reserve goes back to the heap and the
// allocation is tried again; else what the handler set before would do, and
// with none std::bad_alloc is thrown.
void handOutTheReserve() {
  if (reserve.parses > 0 && reserve.block) {
    std::free(reserve.block);
    reserve.block = nullptr;
    noteAllocationFailure();
    return;
  }
  if (const std::new_handler previous = previousHandler.load())
    return previous();
  throw std::bad_alloc();
}

// The address space the process holds now (VmSize), or 0 when it cannot be
// read.
uint64_t addressSpaceInUse() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[64];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return 0;
  text[n] = '\0';
  return std::strtoull(text, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE));
}

} // namespace

ParseMemory::ParseMemory() {
  static const ReserveKey threadEnd = [] {
    previousHandler = std::set_new_handler(&handOutTheReserve);
    ReserveKey made;
    made.made = pthread_key_create(&made.key, &freeReserve) == 0;
    return made;
  }();
  ++reserve.parses;
  // A reserve only once the thread's end can free it.
  if (!reserve.registered && threadEnd.made)
    reserve.registered = pthread_setspecific(threadEnd.key, &reserve) == 0;
  if (!reserve.block && reserve.registered)
    reserve.block = std::malloc(kReserveBytes);
}

ParseMemory::~ParseMemory() { --reserve.parses; }

bool ParseMemory::ready() const { return reserve.block != nullptr; }

bool parseMayFit(uint64_t objects, uint64_t memoryLeft) {
  return objects <= memoryLeft / kLeastParseBytesPerObject;
}

bool parseMayFit(uint64_t objects) {
  if (objects <= kLeastCostLookedAt / kLeastParseBytesPerObject)
    return true;
  return parseMayFit(objects, memoryLeft());
}

uint64_t memoryLeft() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<uint64_t>::max();
  const uint64_t inUse = addressSpaceInUse();
  const uint64_t unmapped = limit.rlim_cur > inUse ? limit.rlim_cur - inUse : 0;
  return unmapped + mallinfo2().fordblks;
}
