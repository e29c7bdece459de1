// Allocations that failed on the calling thread, counted, for a read that must
// tell memory running out from a damaged file: DCMTK allocates values with
// new (std::nothrow) and turns a failure into whatever error its parse meets
// next ("premature end of stream"), and zlib into an error code of its own.
// The nothrow forms of the global operator new are replaced
// (allocation_failures.cpp) by ones that count their failures here; code that
// learns of a failure of memory another way notes it.
#pragma once

#include <cstdint>

// The allocation failures on this thread so far.
uint64_t allocationFailuresOnThisThread();

// Counts one failure more on this thread: memory ran out somewhere no
// replaced operator new saw (zlib's own allocations).
void noteAllocationFailure();
