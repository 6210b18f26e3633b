// Starting and stopping the window system, the waits the remote-command library makes while the
// window keeps being served, and close requests: the signals' and why a window closes. Not part
// of the modelled API: called by the run-time, the remote-command library and tests.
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
// the events of `fds`, sleeping in poll() on the descriptors and the display together. Fills their
// revents; false when `timeout_ms` (-1: no limit) passed first with none ready.
bool serve_until_ready(std::span<pollfd> fds, int timeout_ms);
// The same for one descriptor: the revents seen, or 0 when the time passed.
inline short serve_until_ready(int fd, short events, int timeout_ms) {
    pollfd one{fd, events, 0};
    serve_until_ready(std::span<pollfd>(&one, 1), timeout_ms);
    return one.revents;
}

// Asks the active window to close, as its close box would, at the next message retrieval; wakes
// any wait. False, asking nothing, while no window exists to take the request (start-up, a box
// shown before the program's first window, the end). Async-signal-safe: the run-time calls it
// for SIGTERM and SIGHUP.
bool request_close_from_signal(display::CloseReason why = display::CloseReason::leave);

// Called when a window's default processing takes WM_CLOSE, before the window is destroyed, with
// the reason of the latest close request (a close box, a key, a display's or a signal's request;
// `leave` when the program asked): the remote-command library tells the commands the program
// leaves. One listener; null for none.
using close_listener = void (*)(display::CloseReason why);
void listen_for_close(close_listener listener);

}  // namespace win
