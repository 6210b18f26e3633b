// Routines shared between the console's own source files; not for programs that use the console.
#pragma once

#include <cstdint>

#include "console/console.h"

// Text store (text_store.cpp).
void text_append(const char* bytes, uint16_t count);
void text_make_room(uint16_t count);
void console_clear();
char* text_next_line(char* p);
char* text_previous_line(char* p);
// The start of the last line, where the write position is.
char* text_last_line();

// Output pipeline (output.cpp).
void console_write(const char* bytes, uint16_t count);
void console_follow_cursor();
void console_pump();
// Makes first_visible, top_line and left_column valid again after a discard left them stale
// while auto-update was off. Painting, the caret and scrolling call it before they use the view.
void console_repair_view();

// Input (input.cpp).
LRESULT on_char(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Painting, metrics and caret (paint.cpp).
LRESULT on_size(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT on_paint(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT on_setfocus(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT on_killfocus(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Scrolling (scroll.cpp).
LRESULT on_hscroll(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT on_vscroll(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT on_keydown(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Window setup and lifetime (window.cpp).
BOOL console_register_class(HINSTANCE instance);
LRESULT on_destroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
