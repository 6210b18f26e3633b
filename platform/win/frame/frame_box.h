// The message box's part of the frame: its body (text and buttons) is drawn and clicked as part
// of the frame, since the buttons need their own look. Implemented in message_box.cpp.
#pragma once

#include "platform/display/display.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/windows/window_table.h"

namespace win::frame::box {

// The running box's window, or 0 when no box runs. While one runs it takes every mouse action.
HWND running();
// Draws the text and buttons of message box `window` inside its frame.
void draw_body(const Window& window, Canvas& canvas);
// A press, release or double-click at a cell inside the box; true when it was on a button.
bool mouse(const Window& window, const display::Event& event);
// The screen changed size: the box is centred again.
void recentre();

}  // namespace win::frame::box
