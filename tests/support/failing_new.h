// Allocation failures on demand, for the tests of failure paths: while armed,
// the n-th call (from 0) of the global operator new on the thread that armed
// it fails as if the system refused the memory: as the library's operator new
// does then, it calls the new handler, if one is set, and tries again (the
// handler may make room, or throw), else throws std::bad_alloc. Other threads
// allocate as usual. The binary that links failing_new.cpp gets its operator
// new and delete.
#pragma once

#include <cstdint>

namespace failingNew {

void arm(uint64_t n);
// Disarms; returns whether the failure was thrown.
bool disarm();

} // namespace failingNew
