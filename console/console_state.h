// The console's one state record. Every console routine reads and writes `console` directly.
#pragma once

#include <cstdint>

#include "platform/win.h"

// A message handler: window, message number, word parameter, long parameter; its 32-bit result
// goes back to the platform unchanged.
using message_handler = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Special entries of the scroll step tables and the key table.
constexpr int16_t STEP_THUMB = 10000;  // take the thumb position the notification carries
constexpr int16_t STEP_NONE = 10001;   // ignore the code / send no notification

// The text-view position left when the view no longer stands on the stored lines (after a
// discard, or an erase that took away the top row's line), so that the next follow or
// console_repair_view places it again.
constexpr int16_t VIEW_STALE = -9999;

constexpr uint16_t NO_FLOOR = 0xFFFF;
constexpr int HANDLER_COUNT = 1024;

struct console_state {
    // Text store.
    char* text = nullptr;  // one byte past the text block's leading zero byte
    HGLOBAL text_block = 0;
    uint32_t buffer_size = 8192;
    uint16_t text_length = 0;
    int16_t current_line = 0;
    int16_t current_column = 0;
    uint16_t edit_floor = 0;

    // View.
    char* first_visible = nullptr;
    int16_t top_line = 0;
    int16_t left_column = 0;
    int16_t client_width = 0;
    int16_t client_height = 0;
    int16_t vscroll_width = 0;
    int16_t hscroll_height = 0;
    int16_t char_width = 0;
    int16_t line_height = 0;
    int16_t visible_columns = 0;
    int16_t visible_rows = 0;
    int16_t last_line = 0;
    int16_t last_column = 0;
    uint16_t caret_shown = 0;
    uint16_t font = SYSTEM_FIXED_FONT;
    // The paint's last walk down the text: line `walk_rows` below walk_from starts at walk_to. It
    // depends only on the text before walk_to, so it holds until the text store erases into that
    // text or moves it, which clears walk_from.
    char* walk_from = nullptr;
    char* walk_to = nullptr;
    int16_t walk_rows = 0;
    // Indexed by scroll code SB_LINEUP .. SB_ENDSCROLL.
    int16_t hscroll_steps[9] = {-1, 1, -1, 1, STEP_THUMB, STEP_THUMB, -127, 127, STEP_NONE};
    int16_t vscroll_steps[9] = {-1, 1, -1, 1, STEP_THUMB, STEP_THUMB, -1, 1, STEP_NONE};
    // The line count the SB_TOP and SB_BOTTOM entries were last set for; none at load.
    int32_t end_steps_line = INT32_MIN;
    // current_line as the last write or clear left it: only writes and clears change it, so it
    // is also the value at the start of the next write, which the vertical range follows.
    int16_t written_line = 0;
    // One row per virtual key VK_PRIOR .. VK_DOWN: {horizontal code, vertical code}.
    int16_t scroll_keys[8][2] = {
        {STEP_NONE, SB_PAGEUP},    // VK_PRIOR
        {STEP_NONE, SB_PAGEDOWN},  // VK_NEXT
        {SB_TOP, SB_BOTTOM},       // VK_END
        {SB_TOP, SB_TOP},          // VK_HOME
        {SB_LINEUP, STEP_NONE},    // VK_LEFT
        {STEP_NONE, SB_LINEUP},    // VK_UP
        {SB_LINEDOWN, STEP_NONE},  // VK_RIGHT
        {STEP_NONE, SB_LINEDOWN},  // VK_DOWN
    };

    // Window and lifetime.
    HWND window = 0;
    uint16_t active = 0;
    uint16_t exit_on_destroy = 1;
    uint16_t auto_update = 1;
    char title[128] = "Console I/O";
    void (*close_hook)() = nullptr;
    int16_t placement[4] = {0, 0, 0, 0};  // x, y, width, height; read by a later instance
    message_handler handlers[HANDLER_COUNT] = {};
    char print_buffer[1024] = {};

    // Type-ahead ring.
    uint8_t* typeahead = nullptr;
    HGLOBAL typeahead_block = 0;
    uint32_t typeahead_size = 256;
    uint16_t typeahead_head = 0;
    uint16_t typeahead_tail = 0;
};

extern console_state console;

static_assert(sizeof(console.text_length) == 2 && sizeof(console.current_line) == 2 &&
              sizeof(console.edit_floor) == 2 && sizeof(console.top_line) == 2);
static_assert(sizeof(console.buffer_size) == 4 && sizeof(console.typeahead_size) == 4);
static_assert(sizeof(console.placement) == 8, "a later instance reads exactly 8 bytes");
static_assert(sizeof(console.hscroll_steps) == 18 && sizeof(console.scroll_keys) == 32);
static_assert(sizeof(console.title) == 128 && sizeof(console.print_buffer) == 1024);
static_assert(sizeof(HWND) == 2 && sizeof(HGLOBAL) == 2 && sizeof(WPARAM) == 2 &&
              sizeof(LPARAM) == 4 && sizeof(LRESULT) == 4 && sizeof(UINT) == 2);
