// Test controls of the remote-command library.
#pragma once

#include <chrono>

namespace tolk::testing {

// The limit for connecting and for the server's answer; the default is 20 seconds.
void set_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds default_time_limit();

}  // namespace tolk::testing
