// Default processing of messages: the close chain, maximising, erasing and validating.
#include "platform/win/platform.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

using namespace win::core;

namespace {

win::close_listener told_of_close = nullptr;

// The close request is carried out: its listener hears why before the window goes, and a later
// close the program asks for itself has no reason of an earlier request.
void close_window(HWND window) {
    display::CloseReason why = state.close_reason;
    state.close_reason = display::CloseReason::leave;
    if (told_of_close != nullptr) {
        told_of_close(why);
    }
    destroy(window);
}

// Closing goes back through the window's own procedure as WM_CLOSE, so a program can refuse by not
// passing it on to DefWindowProc.
LRESULT system_command(HWND window, WPARAM command) {
    // The low four bits are dropped before comparing: 0xF063 becomes 0xF060, SC_CLOSE.
    switch (command & 0xFFF0) {
        case SC_CLOSE:
            send(window, WM_CLOSE, 0, 0);
            break;
        case SC_MAXIMIZE:
            maximise(window);
            break;
        case SC_RESTORE:
            restore(window);
            break;
    }
    return 0;
}

// Fills the pending update region with the class brush; a class without one erases nothing.
LRESULT erase_background(HWND window) {
    WindowRecord* w = find(window);
    if (w == nullptr || w->brush == 0) {
        return 0;
    }
    // begin_paint clears only the region's erase flag before sending WM_ERASEBKGND, so the box is
    // still set here.
    fill(*w, cells_of(w->update.box));
    return 1;
}

// A WM_PAINT the program ignores must still empty the update region, or paint_target would find
// the window again and drain_except_input would keep sending.
void validate_by_painting(HWND window) {
    PAINTSTRUCT paint;
    if (begin_paint(window, &paint) != 0) {
        end_paint(window, &paint);
    }
}

}  // namespace

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Default processing may destroy the window, resize it or send to it: it observes the
    // window, unless the message is the paint's own.
    gate::call(reach_of(message), window, "DefWindowProc", window, message, wparam, lparam);
    switch (message) {
        case WM_CLOSE:
            close_window(window);
            return 0;
        case WM_SYSCOMMAND:
            return system_command(window, wparam);
        case WM_SYSKEYDOWN:
            if (wparam == VK_F4) {
                state.close_reason = display::CloseReason::leave;
                send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_ERASEBKGND:
            return erase_background(window);
        case WM_PAINT:
            validate_by_painting(window);
            return 0;
    }
    return 0;
}

void win::listen_for_close(close_listener listener) {
    told_of_close = listener;
}
