// The exit-routine table that exit() runs, last registered first; the run-time's test controls
// empty it between tests.
#pragma once

#include <array>
#include <cstddef>

namespace runtime::detail {

struct ExitRoutines {
    std::array<void (*)(), 32> table{};
    size_t count = 0;
};

extern ExitRoutines routines;

}  // namespace runtime::detail
