// The second connection: its setting, the listener, the server's connection back and the checks
// it must pass, and the signal bytes.
#include "platform/tolk/second_connection.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "platform/posix/setting.h"
#include "platform/tolk/connect.h"

namespace tolk {

namespace {

bool wanted = false;

SocketAddress name_of(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    SocketAddress address;
    if (name(fd, address.get(), &address.size) != 0) {
        address.size = 0;
    }
    return address;
}

uint16_t port_of(const SocketAddress& address) {
    const sockaddr_storage& a = address.address;
    return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                         : reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// The host part alone: the server connects back from a port of its own.
bool same_host(const SocketAddress& a, const SocketAddress& b) {
    if (a.address.ss_family != b.address.ss_family) {
        return false;
    }
    if (a.address.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a.address);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b.address);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.address);
    return x.sin_addr.s_addr == y.sin_addr.s_addr;
}

// Only the server may connect back, and only from a reserved port, which only its administrator
// can bind: anyone else who found the port could otherwise feed the window text and read the
// signals. Empty when `from` passes, else why not.
std::string stranger(const SocketAddress& from, const SocketAddress& server) {
    if (!same_host(from, server)) {
        return "not the server's address";
    }
    uint16_t port = port_of(from);
    if (port < lowest_reserved_port || port > highest_reserved_port) {
        return "not from a reserved port";
    }
    return "";
}

// Opens `listener` on `port` of `local` (0: one the system chooses); port_taken also when the
// port is free to bind but not to listen on (a connection of this process holds it).
Bound try_listen(const SocketAddress& local, int port, Listener& listener) {
    listener.fd =
        UniqueFd(socket(local.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.fd) {
        return Bound::failed;
    }
    Bound bound = bind_port(listener.fd.get(), local, port);
    if (bound == Bound::yes && listen(listener.fd.get(), 1) != 0) {
        bound = errno == EADDRINUSE ? Bound::port_taken : Bound::failed;
    }
    if (bound == Bound::yes) {
        listener.port = port_of(name_of(listener.fd.get(), getsockname));
    }
    return bound;
}

// The one connection the server makes, accepted and checked; nothing when there was none to
// accept after all (it went before it was taken), with `why` empty, or when it fails.
std::optional<UniqueFd> accept_server(const Listener& listener, std::string& why) {
    SocketAddress from;
    UniqueFd back(accept4(listener.fd.get(), from.get(), &from.size, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!back) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
            why = "cannot accept the server's connection back: " + error_name(errno);
        }
        return std::nullopt;
    }
    std::string refusal = stranger(from, listener.server);
    if (!refusal.empty()) {
        why = "refused a connection back from " + numeric_name(from) + " port " +
              std::to_string(port_of(from)) + ": " + refusal;
        return std::nullopt;
    }
    return back;
}

}  // namespace

bool read_signal_setting(std::string& why) {
    const char* value = posix::setting("WRSH_SIGNALS");
    if (value == nullptr) {
        wanted = false;
        return true;
    }
    if (std::string_view(value) != "remote") {
        why = std::string("unknown signal handling \"") + value + "\" in WRSH_SIGNALS (remote)";
        return false;
    }
    wanted = true;
    return true;
}

bool second_connection_wanted() {
    return wanted;
}

std::optional<Listener> listen_for_server(int main, std::string& why) {
    SocketAddress local = name_of(main, getsockname);
    if (local.size == 0) {
        why = "cannot find the local address to listen on: " + error_name(errno);
        return std::nullopt;
    }
    Listener listener;
    listener.server = name_of(main, getpeername);
    if (listener.server.size == 0) {
        why = "cannot find the server's address: " + error_name(errno);
        return std::nullopt;
    }
    for (int port = highest_reserved_port; port >= lowest_reserved_port; --port) {
        Bound bound = try_listen(local, port, listener);
        if (bound == Bound::port_taken) {
            continue;
        }
        // As for the main connection: servers that do not insist on a reserved port still work.
        if (bound == Bound::not_allowed) {
            bound = try_listen(local, 0, listener);
        }
        if (bound == Bound::yes) {
            return listener;
        }
        why = "cannot listen for the server's connection back: " + error_name(errno);
        return std::nullopt;
    }
    why = "no free reserved port (1023 down to 512) to listen on";
    return std::nullopt;
}

std::optional<Back> await_server(const Listener& listener, int main, Clock::time_point deadline,
                                 std::string& why) {
    for (;;) {
        pollfd fds[2] = {{listener.fd.get(), POLLIN, 0}, {main, POLLIN, 0}};
        if (!wait_until(fds, deadline)) {
            why =
                "the server did not connect back for standard error and signals (a firewall or "
                "NAT may block it): unset WRSH_SIGNALS";
            return std::nullopt;
        }
        if (fds[0].revents != 0) {
            std::optional<UniqueFd> back = accept_server(listener, why);
            if (back) {
                return Back{std::move(*back), false};
            }
            if (!why.empty()) {
                return std::nullopt;
            }
        } else {
            return Back{UniqueFd(), true};
        }
    }
}

void send_signal(int back, display::CloseReason why) {
    char signal = SIGTERM;
    if (why == display::CloseReason::interrupt) {
        signal = SIGINT;
    } else if (why == display::CloseReason::hang_up) {
        signal = SIGHUP;
    }
    // The server reads nothing else on this connection, so there is always room for a byte.
    ssize_t ignored = send(back, &signal, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    static_cast<void>(ignored);
}

}  // namespace tolk
