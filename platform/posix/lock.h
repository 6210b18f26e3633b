// Taking a file lock that another process may hold, for a bounded time.
#pragma once

namespace posix {

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on `fd`, trying again every 2 ms for at most
// `limit_ms`: a holder that keeps it longer has hung or means harm, and must not keep this
// program waiting. False when it was not taken, errno saying why (EWOULDBLOCK: still held).
// Async-signal-safe.
bool flock_within(int fd, int operation, int limit_ms);

}  // namespace posix
