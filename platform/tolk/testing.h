// Test controls of the remote-command library.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolk::testing {

// The limit for connecting and for the server's answer; the default is 20 seconds.
void set_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds default_time_limit();

// The socket behind an open handle, -1 when the handle is not open (for measuring the library
// against plain reads of the same connection).
int descriptor(int16_t handle);

}  // namespace tolk::testing
