// The protocol's second connection, asked for by WRSH_SIGNALS=remote: a listener on a reserved
// port of the main connection's own address, whose number the request names; the server's
// connection back to it, checked; and the signal bytes sent on that connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/display/display.h"
#include "platform/tolk/connect.h"
#include "platform/tolk/internal.h"

namespace tolk {

// Takes WRSH_SIGNALS from the environment for the remote commands opened from now on: "remote"
// asks for the second connection, unset or empty for none. False, with the reason and the setting
// left as it was, for any other value.
bool read_signal_setting(std::string& why);
bool second_connection_wanted();

struct Listener {
    UniqueFd fd;
    uint16_t port = 0;
    // The address `main` was connected to, taken while it is: once the server has closed it,
    // which a short command's server does before the connection back may be taken, it has none.
    SocketAddress server;
};

// Listens on the first free reserved port, 1023 down, of the local address of `main` (a connected
// socket), or on an ordinary port when this process may not bind a reserved one.
std::optional<Listener> listen_for_server(int main, std::string& why);

struct Back {
    UniqueFd fd;            // the server's connection back, checked
    bool answered = false;  // the server answered on `main` instead of connecting back
};

// Waits until `deadline` for the server that `main` is connected to to connect back to
// `listener`, or to answer on `main` first (a refusal does). Nothing, with the reason, when the
// time runs out or a connection comes from another address or from an ordinary port: that one is
// refused and nothing else is waited for.
std::optional<Back> await_server(const Listener& listener, int main, Clock::time_point deadline,
                                 std::string& why);

// Sends the server the signal that matches `why` (SIGINT for the interrupt key, SIGHUP for a
// hang-up, else SIGTERM), for the command's process group; never waits.
void send_signal(int back, display::CloseReason why);

}  // namespace tolk
