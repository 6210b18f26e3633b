// Shared parts of the remote-command library: the time limit, the waits that keep the window
// served, and the bounded error text.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace tolk {

using Clock = std::chrono::steady_clock;

using posix::UniqueFd;

// How long connecting, and then sending the request and reading the answer, may take each:
// the standard limit, unless the test controls set another.
constexpr std::chrono::milliseconds standard_time_limit{20000};
struct WaitState {
    std::chrono::milliseconds limit = standard_time_limit;
};
extern WaitState wait_state;
inline std::chrono::milliseconds time_limit() {
    return wait_state.limit;
}
inline Clock::time_point deadline_from_now() {
    return Clock::now() + time_limit();
}

// A wait without a time limit: for output, which may take as long as the command likes.
constexpr Clock::time_point no_deadline = Clock::time_point::max();

// Waits for the events of `fds` (a descriptor of -1 is left out) while the window keeps being
// served and, in stream mode, standard input is forwarded to the command, and fills their revents.
// False once `deadline` has passed with none ready.
bool wait_until(std::span<pollfd> fds, Clock::time_point deadline);
// The same for `events` on `fd`: the events seen, or 0 once `deadline` has passed.
inline short wait_until(int fd, short events, Clock::time_point deadline) {
    pollfd one{fd, events, 0};
    wait_until(std::span<pollfd>(&one, 1), deadline);
    return one.revents;
}

// The system's text for the error number `error`, to append to a reason.
inline std::string error_name(int error) {
    return std::strerror(error);
}

// Copies `text` into the caller's field of `size` bytes, cut to fit and always zero-terminated.
void put_text(char* field, int16_t size, std::string_view text);

}  // namespace tolk
