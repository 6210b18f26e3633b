// The console library's public operations: a text-console window with standard-I/O-style output
// and input. Operations report success as 1 and failure as 0; output and input do nothing and
// return 0 (null for line input) while no console window is open.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "console/console_state.h"
#include "platform/win.h"

// Opening and closing (window.cpp).
int16_t console_open(HINSTANCE instance, HINSTANCE previous, int16_t show, uint16_t size);
void console_close_window();
void console_wait_closed();
using close_hook_fn = void (*)();
close_hook_fn console_set_close_hook(close_hook_fn hook);
HWND console_window();

// Output (output.cpp).
int16_t console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t console_vprintf(const char* format, va_list args);
int16_t console_putchar(int16_t ch);
int16_t console_puts(const char* s);
int16_t console_error_box(const char* text);
int16_t console_message_box(int16_t confirm, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void console_set_title(const char* s);
int16_t console_set_auto_update(int16_t on);

// Input (input.cpp).
int16_t console_read_key();
int16_t console_typeahead_empty();
int16_t console_getchar();
// Reads an edited line into `buffer` of `size` bytes, always zero-terminated within it.
char* console_gets(char* buffer, size_t size);
template <size_t N>
char* console_gets(char (&buffer)[N]) {
    return console_gets(buffer, N);
}

// Font (paint.cpp).
void console_measure_font();
int16_t console_set_font(int16_t font);

// The handler table (handlers.cpp).
message_handler handler_get(UINT message);
message_handler handler_set(UINT message, message_handler handler);
LRESULT handler_default(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void handler_reset_all();
// The console window's procedure, named in its class.
LRESULT WNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
