// Reaching the remote-shell service: resolve the host, connect to each of its addresses in turn
// from a reserved source port, within the time limit.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/tolk/internal.h"

namespace tolk {

// The server believes the local user name only from a source port below 1024; these are tried
// from the top down, as the protocol's own clients do, and a connection back must come from one.
constexpr int highest_reserved_port = 1023;
constexpr int lowest_reserved_port = 512;

// An address of a socket with its size.
struct SocketAddress {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&address); }
};

// The address as digits, for an error text; never asks a name server.
std::string numeric_name(const SocketAddress& address);

enum class Bound { yes, port_taken, not_allowed, failed };

// Binds `fd` to `local` with its port set to `port`, reusing an address a closed connection left
// in TIME_WAIT; what went wrong, in terms of the search for a free reserved port.
Bound bind_port(int fd, SocketAddress local, int port);

struct Connected {
    UniqueFd fd;                 // non-blocking, connected
    bool reserved_port = false;  // the source port is one the server trusts (512..1023)
};

// The first address of `host` that accepts a connection on `port`. On failure, `why` says which
// step failed for the last address tried, and why.
std::optional<Connected> connect_to_host(const char* host, uint16_t port, std::string& why);

}  // namespace tolk
