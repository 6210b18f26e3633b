// Connecting proceeds in named steps (resolve, socket, bind, connect); the first step that fails
// for an address says so, and the next address is tried.
#include "platform/tolk/connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tolk {

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

std::optional<AddressList> resolve(const char* host, uint16_t port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, std::to_string(port).c_str(), &hints, &list);
    if (rc == 0) {
        return AddressList(list, freeaddrinfo);
    }
    if (rc == EAI_NONAME || rc == EAI_NODATA) {
        why = std::string("unknown host ") + host;
    } else if (rc == EAI_SYSTEM) {
        why = std::string("cannot look up host ") + host + ": " + error_name(errno);
    } else {
        why = std::string("cannot look up host ") + host + ": " + gai_strerror(rc);
    }
    return std::nullopt;
}

// Any local address of `remote`'s family, to bind a source port on.
SocketAddress any_address(const addrinfo& remote) {
    SocketAddress local;
    local.address.ss_family = static_cast<sa_family_t>(remote.ai_family);
    local.size = remote.ai_addrlen;
    return local;
}

SocketAddress address_of(const addrinfo& address) {
    SocketAddress copy;
    std::memcpy(&copy.address, address.ai_addr, address.ai_addrlen);
    copy.size = address.ai_addrlen;
    return copy;
}

// Connects the non-blocking socket; 0 once connected, else the error (ETIMEDOUT at the deadline).
int connect_socket(int fd, const addrinfo& address, Clock::time_point deadline) {
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return errno;
    }
    if (wait_until(fd, POLLOUT, deadline) == 0) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

std::string connect_failure(int error, const addrinfo& address) {
    std::string where = numeric_name(address_of(address));
    switch (error) {
        case ECONNREFUSED:
            return "connection refused by " + where;
        case ETIMEDOUT:
            return "timed out connecting to " + where;
        default:
            return "cannot connect to " + where + ": " + error_name(error);
    }
}

// One address: a reserved source port from the top down, moving on when a port is taken (at bind,
// or at connect when the same pair of ports is still in use); an ordinary port when this process
// may not bind a reserved one, so that servers that do not insist still work.
std::optional<Connected> connect_address(const addrinfo& address, std::string& why) {
    Clock::time_point deadline = deadline_from_now();
    bool reserved = true;
    for (int port = highest_reserved_port;; --port) {
        if (reserved && port < lowest_reserved_port) {
            why = "no free reserved port (1023 down to 512) to connect from";
            return std::nullopt;
        }
        UniqueFd fd(socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            why = "cannot create a socket: " + error_name(errno);
            return std::nullopt;
        }
        if (reserved) {
            Bound bound = bind_port(fd.get(), any_address(address), port);
            if (bound == Bound::port_taken) {
                continue;
            }
            if (bound == Bound::failed) {
                why = "cannot bind a source port: " + error_name(errno);
                return std::nullopt;
            }
            reserved = bound == Bound::yes;
        }
        int error = connect_socket(fd.get(), address, deadline);
        if (error == 0) {
            return Connected{std::move(fd), reserved};
        }
        if (reserved && (error == EADDRINUSE || error == EADDRNOTAVAIL)) {
            continue;
        }
        why = connect_failure(error, address);
        return std::nullopt;
    }
}

}  // namespace

std::string numeric_name(const SocketAddress& address) {
    char text[NI_MAXHOST] = "?";
    getnameinfo(address.get(), address.size, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    return text;
}

Bound bind_port(int fd, SocketAddress local, int port) {
    // The half-close makes this side the first to close, so each port used rests in TIME_WAIT
    // for a minute afterwards; without address reuse every command would hold one of the 512
    // ports that long. A pair of ports still in use shows at connect, which moves on.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (local.address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(local.address).sin6_port =
            htons(static_cast<uint16_t>(port));
    } else {
        reinterpret_cast<sockaddr_in&>(local.address).sin_port = htons(static_cast<uint16_t>(port));
    }
    if (bind(fd, local.get(), local.size) == 0) {
        return Bound::yes;
    }
    switch (errno) {
        case EADDRINUSE:
        case EADDRNOTAVAIL:
            return Bound::port_taken;
        case EACCES:
        case EPERM:
            return Bound::not_allowed;
        default:
            return Bound::failed;
    }
}

std::optional<Connected> connect_to_host(const char* host, uint16_t port, std::string& why) {
    std::optional<AddressList> list = resolve(host, port, why);
    if (!list) {
        return std::nullopt;
    }
    for (const addrinfo* address = list->get(); address != nullptr; address = address->ai_next) {
        if (std::optional<Connected> connected = connect_address(*address, why)) {
            return connected;
        }
    }
    return std::nullopt;
}

}  // namespace tolk
