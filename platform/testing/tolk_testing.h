// Test controls of the remote-command library.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolk::testing {

// The limit for connecting and for the server's answer; the default is 20 seconds.
void set_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds default_time_limit();

// Opens a remote command on `fd`, a socket already connected to a server (taken over, made
// non-blocking by the caller), as the library's open does after connecting from a reserved
// port; the local user is "tester".
int16_t open_on_socket(int fd, const char* remote_user, const char* command, char* error_text,
                       int16_t error_size);

}  // namespace tolk::testing
