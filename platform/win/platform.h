// Starting and stopping the window system, and the waits the remote-command library makes while
// the window keeps being served. Not part of the modelled API: called by the run-time, the
// remote-command library and tests.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/display/display.h"
#include "platform/win.h"

namespace win {

// The largest screen in cells: screen sizes are 16-bit pixel counts of cells. A display that
// reports more is used up to this size.
constexpr int max_screen_cols = INT16_MAX / display::cell_width;
constexpr int max_screen_rows = INT16_MAX / display::cell_height;

// Takes over `display` and starts the window system on it: empty window, class, memory and
// instance tables, the screen size from the display. False with a one-line reason in `why`.
bool start(std::unique_ptr<display::Display> display, std::string& why);
// Restores the display; safe to call more than once and from exit processing.
void stop();
display::Display* current_display();

// The instance handles the run-time hands to WinMain: this process's instance and the instance
// of an earlier process of the same executable that still runs (0 when there is none).
HINSTANCE this_instance();
HINSTANCE previous_instance();

// Serves window messages (take, translate, dispatch, as the console's pump does) while waiting for
// `events` on `fd`, sleeping in poll() on the descriptor and the display together. Returns the
// revents seen, or 0 when `timeout_ms` (-1: no limit) passed first.
short serve_until_ready(int fd, short events, int timeout_ms);
// The same for several descriptors: true once any of `fds` shows one of its events (their
// revents filled), false when `timeout_ms` passed first.
bool serve_until_ready(std::span<pollfd> fds, int timeout_ms);

// Asks the active window to close, as its close box would, at the next message retrieval; wakes
// any wait. False, asking nothing, while no window exists to take the request (start-up, a box
// shown before the program's first window, the end). Async-signal-safe: the run-time calls it
// for SIGTERM and SIGHUP.
bool request_close_from_signal();

}  // namespace win
