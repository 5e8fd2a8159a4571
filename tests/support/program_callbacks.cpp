// Linked into the tests of the program's code: every Harness then hands the
// engine the program's callbacks, as the start-up code does.
#include "Callbacks.h"
#include "harness.h"

namespace {

const bool kRegistered = (fwtest::SetProgramRegistration(&RegisterProgramCallbacks), true);

}  // namespace
