// The test window: its class, a shown window of it and the console's pump.
#include "tests/support/test_window.h"

#include "platform/win/platform.h"

namespace test_window {

// Registers a class, opens a window of it and delivers its messages on the calling thread; a class
// must be registered before open_window() names it.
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
    // PeekMessage returns at once on an empty queue, where GetMessage would wait. Messages posted
    // by a handler during the loop are taken too.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

}  // namespace test_window
