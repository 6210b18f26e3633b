// The test window: its class, a shown window of it, the console's pump and a recording procedure.
#include "tests/support/test_window.h"

#include "platform/win/platform.h"

namespace test_window {

// Tests register a class with their own procedure or record_proc, open a window of it and call
// pump() to deliver queued messages. The record in `received` is global and is not emptied here,
// so a test clears it before counting.
bool register_class(const char* name, WINDOWPROC proc, UINT style) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = win::this_instance();
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = name;
    return RegisterClass(&wc) != FALSE;
}

HWND open_window(const char* name, DWORD style, int16_t x, int16_t y, int16_t width, int16_t height,
                 const char* title) {
    HWND window =
        CreateWindow(name, title, style, x, y, width, height, 0, 0, win::this_instance(), nullptr);
    if (window != 0) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

void pump() {
    MSG msg;
    // The zero window and zero range take messages of every kind for all of the thread's windows.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void validate(HWND window) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
}

std::vector<UINT> received;

LRESULT record_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    received.push_back(message);
    if (message == WM_PAINT) {
        // Without validation the window would keep asking for a paint, and pump() would not find
        // the queue empty.
        validate(window);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace test_window
