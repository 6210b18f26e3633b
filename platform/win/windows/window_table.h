// The window system's table of windows, shared by its own source files: the core (windows, queue,
// painting, composition) and the frame (non-client geometry, drawing and mouse, message boxes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/win.h"

namespace win {

struct ScrollBarState {
    int16_t min = 0;
    int16_t max = 0;
    int16_t pos = 0;
    // A bar whose bounds are equal is hidden and its space goes to the client area.
    bool shown() const { return min != max; }
};

// What the frame needs to know of a window; the core keeps the rest (surface, update region).
struct Window {
    HWND handle = 0;
    std::string title;
    DWORD style = 0;
    RECT rect{};      // the whole window, screen pixels
    RECT restored{};  // where a maximised window returns to
    bool visible = false;
    bool maximised = false;
    bool message_box = false;  // a box run by MessageBox; drawn above every other window
    ScrollBarState hbar;       // shown only with WS_HSCROLL
    ScrollBarState vbar;       // shown only with WS_VSCROLL
};

// Implemented by the core (window_system and friends).
Window* find_window(HWND window);
// Makes `window` a message box: drawn above every other window, and no window a close request
// from a signal can go to.
void mark_message_box(HWND window);
// Visible windows from the bottom of the stack to the top.
std::vector<Window*> windows_bottom_to_top();
// The window that has the focus and takes keys (0 for none).
HWND active_window();
// Gives `window` the focus: WM_KILLFOCUS to the one that had it, then WM_SETFOCUS, and raises it.
void activate(HWND window);
// Takes the focus from `window` (WM_KILLFOCUS) and gives it to no window: the keyboard went to
// another program.
void deactivate(HWND window);
// Moves or resizes a window: the frame's client rectangle is recomputed, WM_SIZE is sent when the
// client size changed, and what the change uncovered is repainted.
void set_window_rect(HWND window, const RECT& rect);
int16_t screen_width();   // pixels
int16_t screen_height();  // pixels
// The display draws the scroll bars itself, by pixel, at a desktop size.
bool desktop_bars();

// The window system's own forms of PostMessage and GetSystemMetrics: the same behaviour, but kept
// out of the call log, which shows only the program's calls.
bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int16_t metric(int16_t index);
// Asks `window` to close as its close box does (WM_SYSCOMMAND with SC_CLOSE, posted), for `why`,
// which the close listener is told (platform.h).
void request_close(HWND window, display::CloseReason why);
// One turn of a modal loop: takes display input, dispatches every pending message (paints
// included, translated as the console's pump does) and, when nothing was pending and no input
// came, presents the screen and sleeps in the display's wait. Input that came returns first, so
// that the loop looks at what it did before it sleeps.
void modal_pass();

}  // namespace win
