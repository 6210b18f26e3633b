// The run-time's test controls.
#include "platform/testing/runtime_testing.h"

#include "platform/runtime/exit.h"

namespace runtime::testing {

void reset_exit_routines() {
    detail::routines = detail::ExitRoutines{};
}

}  // namespace runtime::testing
