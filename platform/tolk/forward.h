// Stream mode's standard input: forwarded to the remote command from the library's waits, its
// end the half-close of the connection's sending side.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace tolk {

// In stream mode, whether standard input goes to the command about to be opened: not when it is
// a terminal or already at its end (looked at without waiting; what that look read is kept for
// the command), and then the request is followed by the half-close at once, as without stream
// mode.
bool input_to_forward();
// The command on `socket` was accepted: its input goes there from now on.
void forward_to(int socket);
// The command on `socket` is over (its output ended, or it was closed): no more input for it.
void stop_forwarding(int socket);
// The error a send of input to `socket` met (the host reset the connection), 0 if none: the
// socket reports it once, so a receive after it finds only the connection's end.
int send_failure(int socket);

// What forwarding waits for (the socket writable while a block of input is held, else standard
// input readable until its end), appended to `fds`; then what to do with what the wait found
// there.
void forward_fds(std::vector<pollfd>& fds);
void forward_ready(std::span<const pollfd> fds);
// Forwards what can go without waiting: called after each received block, so that output that
// never pauses (no wait in between) does not hold standard input back.
void forward_pending();

}  // namespace tolk
