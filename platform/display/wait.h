// The displays' wait: one poll() over a display's own descriptors and the caller's together.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace display {

// Sleeps until one of `own` (the display's descriptors) or `extra` (the caller's) is ready or
// `timeout_ms` passes (-1: no limit), and fills the revents of both, none set when nothing was
// ready. `fds` is the display's own scratch list, kept so that a wait allocates nothing.
void wait_for(std::span<pollfd> own, std::span<pollfd> extra, int timeout_ms,
              std::vector<pollfd>& fds);
// A wait that ends at once, as when input is already pending: nothing of `extra` is ready.
void no_wait(std::span<pollfd> extra);

}  // namespace display
