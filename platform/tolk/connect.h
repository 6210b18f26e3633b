// Reaching the remote-shell service: resolve the host, connect to each of its addresses in turn
// from a reserved source port, within the time limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/tolk/internal.h"

namespace tolk {

struct Connected {
    UniqueFd fd;                 // non-blocking, connected
    bool reserved_port = false;  // the source port is one the server trusts (512..1023)
};

// The first address of `host` that accepts a connection on `port`. On failure, `why` says which
// step failed for the last address tried, and why.
std::optional<Connected> connect_to_host(const char* host, uint16_t port, std::string& why);

}  // namespace tolk
