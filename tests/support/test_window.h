// Set-up shared by tests that drive the window system through their own window procedure: a
// class, a shown window of it, the console's pump, and a procedure that records what it receives.
#pragma once

#include <vector>

#include "platform/win.h"

namespace test_window {

// Registers class `name` for `proc` with the white brush and the given class style; true when
// it was registered.
bool register_class(const char* name, WINDOWPROC proc, UINT style = 0);
// Creates a window of class `name` titled `title` with `style` at (x, y), `width` x `height`,
// then shows and updates it, as a program opens its main window. 0 when it could not be created.
HWND open_window(const char* name, DWORD style, int16_t x, int16_t y, int16_t width, int16_t height,
                 const char* title = "Test");
// Takes, translates and dispatches until the queue is empty, as the console's pump does.
void pump();

// Begins and ends a paint of `window`, validating its update region, as a paint that draws
// nothing.
void validate(HWND window);
// What record_proc received, one message number per message, in order.
extern std::vector<UINT> received;
// Records each message in `received` and validates on WM_PAINT; the rest goes to DefWindowProc.
LRESULT record_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace test_window
