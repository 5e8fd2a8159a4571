// The default thread pool behind the Cmt* calls.
#pragma once

#include "cvi.h"

namespace cvi::pool {

// The name each of the pool's threads carries (at most 15 bytes, as the system keeps it).
inline constexpr char kThreadName[] = "cvi pool";

// Writes the id before the function can run; the id stays valid until released.
int Schedule(ThreadFunctionPtr function, void* data, int* id);
int Release(int id);
// Blocks until no function is queued or running.
void WaitIdle();
// Failures chosen by tests: FailNext and ClearFailures in engine.h.

}  // namespace cvi::pool
