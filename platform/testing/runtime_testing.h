// Test controls of the run-time.
#pragma once

namespace runtime::testing {

// Empties the exit-routine table.
void reset_exit_routines();

}  // namespace runtime::testing
