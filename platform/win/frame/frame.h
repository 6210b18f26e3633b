// The frame: everything of a window outside its client area. Geometry of caption, border and
// scroll bars; drawing them into the screen grid; the mouse on them (scroll-bar actions, close and
// maximise boxes, moving by the caption, the wheel); and message boxes run as windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/display/display.h"
#include "platform/win.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/windows/window_table.h"

namespace win::frame {

// The client area of `window` in screen pixels, inside its caption, border and shown scroll bars.
RECT client_rect(const Window& window);
// Draws the non-client parts of `window` into `canvas`; `active` chooses the caption's look.
void draw(const Window& window, bool active, Canvas& canvas);
// Everything draw() reads, but the body of a message box (which only the box changes, while it
// runs): two windows of equal looks are drawn alike.
struct Look {
    RECT rect{};
    DWORD style = 0;
    bool maximised = false;
    bool message_box = false;
    bool active = false;
    std::string title;
    ScrollBarState hbar;
    ScrollBarState vbar;
    int hthumb = 0;  // where the thumbs are drawn (n of BarParts::thumb_at), which a drag moves
                     // ahead of the positions
    int vthumb = 0;
};
Look look_of(const Window& window, bool active);
bool operator==(const Look& a, const Look& b);
// A shown scroll bar of `window` as a display that draws the bars shows it, in screen pixels.
display::BarView bar_view(const Window& window, int16_t bar);
// Handles a mouse event (any kind but key, resize and close). Returns false when no window's
// non-client part was hit; the core then ignores the event.
bool mouse(const display::Event& event);
// Scrolls `window`'s view a line up or down, as a click on its vertical bar's arrow does.
void scroll_line(const Window& window, bool up);
// While an arrow or a page area is held, repeats its scroll action every 50 ms after 400 ms.
// Called whenever the window system looks at the display's input.
void repeat_scroll();
// When the held action repeats next; time_point::max() when none is held.
std::chrono::steady_clock::time_point next_repeat();
// The screen changed size: maximised windows follow it, others are kept on it.
void screen_resized();
// Runs a message box as a window with its own modal loop (other windows keep painting) until it
// is answered; returns IDOK or IDCANCEL. Used when the display does not answer boxes itself.
int16_t run_message_box(LPCSTR text, LPCSTR caption, UINT type);

}  // namespace win::frame
