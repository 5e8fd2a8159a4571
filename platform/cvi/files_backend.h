// Backend side of the engine's file operations: faults chosen by tests and a look
// at the handle table. The program itself includes only cvi.h.
#pragma once

#include <cstddef>

namespace cvi::files {

enum class Operation { Open, Write, Close };

// The next `count` calls of `operation` fail with -1 as the system would let
// them: an open opens nothing, a write writes nothing, and a close still
// releases its handle (as close(2) does when it reports an error).
void FailNext(Operation operation, int count = 1);
// Drops every failure still pending.
void ClearFailures();
// Handles opened and not yet closed.
std::size_t OpenHandleCount();

}  // namespace cvi::files
