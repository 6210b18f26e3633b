// The gate: the one way to a window. The program's calls of platform/win.h that read or change a
// window pass it (logged), and so do the window system's own ways to one: a message reaching a
// window procedure (send), the frame moving or resizing a window (set_window_rect), a frame
// presented, the end of the program and a test's look at the screen. It keeps the owed-paint rule.
//
// The owed paint. With merged paints (the default) the queue does not send WM_PAINT when it finds
// a window's update region: the paint is owed, and the region grows until a frame is due. Nothing
// may see the difference from a paint per message, so a window's owed paint is delivered before
// anything observes the window: before any message but the paint's own reaches its procedure,
// before its surface is read or shifted, its client area changes size, it is shown, hidden or
// destroyed, and before a message box, a frame, the end and a test's look, which observe every
// window. What only grows the region or draws the paint, and what changes only what a later frame
// or dispatch shows (a title, a bar's position, the caret, a queued message), observes nothing: a
// frame delivers what is owed first anyway. Each entry names which it does, as its Reach.
#pragma once

#include <string_view>

#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/windows/core.h"

namespace win::core {

enum class Reach {
    paints,      // the paint itself, what it draws, or a request to paint: nothing is delivered
    marks,       // changes what a later frame or dispatch shows, but observes nothing
    observes,    // reads the window, or changes its messages, surface, shape or life
    everything,  // observes every window
};

// A message to a window's procedure: the paint's own messages are the paint.
constexpr Reach reach_of(UINT message) {
    return message == WM_PAINT || message == WM_ERASEBKGND ? Reach::paints : Reach::observes;
}

namespace gate {

// Lets something reach `window` (every window for Reach::everything, which needs none).
inline void enter(Reach reach, HWND window = 0) {
    if (reach == Reach::observes) {
        deliver_owed_paint(window);
    } else if (reach == Reach::everything) {
        deliver_owed_paints();
    }
}

// The program's call `name(args...)`, reaching `window`: logged, then let in.
template <typename... Args>
inline void call(Reach reach, HWND window, std::string_view name, Args... args) {
    win::log::call(name, args...);
    enter(reach, window);
}

}  // namespace gate
}  // namespace win::core
