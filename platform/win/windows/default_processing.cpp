// Default processing of messages: the close chain, maximising, erasing and validating.
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

using namespace win::core;

namespace {

LRESULT system_command(HWND window, WPARAM command) {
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
    fill(*w, cells_of(w->update.box));
    return 1;
}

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
            destroy(window);
            return 0;
        case WM_SYSCOMMAND:
            return system_command(window, wparam);
        case WM_SYSKEYDOWN:
            if (wparam == VK_F4) {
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
