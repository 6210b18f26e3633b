// The message handler table and the console window's procedure. Messages below WM_USER are
// routed through `console.handlers`, indexed by message number; all others get default
// processing without the table being read.
#include "console/internal.h"

LRESULT WNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_USER) {
        return DefWindowProc(window, message, wparam, lparam);
    }
    return console.handlers[message](window, message, wparam, lparam);
}

message_handler handler_get(UINT message) {
    if (message >= WM_USER) {
        return nullptr;
    }
    return console.handlers[message];
}

message_handler handler_set(UINT message, message_handler handler) {
    if (message >= WM_USER) {
        return nullptr;
    }
    message_handler previous = console.handlers[message];
    console.handlers[message] = handler ? handler : handler_default;
    return previous ? previous : handler_default;
}

LRESULT handler_default(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

void handler_reset_all() {
    for (message_handler& entry : console.handlers) {
        entry = handler_default;
    }
}
