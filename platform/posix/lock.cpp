// Taking a file lock that another process may hold, for a bounded time.
#include "platform/posix/lock.h"

#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace posix {

// Polled rather than waited for with a timer: a blocking flock could only be cut short by a
// signal, which would need a handler of its own.
bool flock_within(int fd, int operation, int limit_ms) {
    constexpr int pause_ms = 2;
    constexpr timespec pause{0, pause_ms * 1'000'000};
    for (int waited = 0; ::flock(fd, operation | LOCK_NB) != 0; waited += pause_ms) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= limit_ms) {
            return false;
        }
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace posix
