// The displays' wait: one poll() over a display's own descriptors and the caller's together.
#include "platform/display/wait.h"

namespace display {

void wait_for(std::span<pollfd> own, std::span<pollfd> extra, int timeout_ms,
              std::vector<pollfd>& fds) {
    fds.assign(own.begin(), own.end());
    fds.insert(fds.end(), extra.begin(), extra.end());
    int ready = poll(fds.data(), fds.size(), timeout_ms);
    for (size_t i = 0; i < fds.size(); ++i) {
        short revents = ready > 0 ? fds[i].revents : 0;
        (i < own.size() ? own[i] : extra[i - own.size()]).revents = revents;
    }
}

void no_wait(std::span<pollfd> extra) {
    for (pollfd& p : extra) {
        p.revents = 0;
    }
}

}  // namespace display
