// Allocation failures on demand, for the tests of failure paths: while armed,
// the global operator new throws std::bad_alloc at its n-th call (from 0) on
// the thread that armed it. Other threads allocate as usual. The binary that
// links failing_new.cpp gets its operator new and delete.
#pragma once

#include <cstdint>

namespace failingNew {

void arm(uint64_t n);
// Disarms; returns whether the failure was thrown.
bool disarm();

} // namespace failingNew
