// Scrolling: the scroll bars and the cursor-movement keys move left_column and top_line by the
// steps of the step tables. Steps are added in 32 bits and then clamped, so a step past the range
// (up to 32767) moves to its end without wrapping.
#include <algorithm>
#include <cstdint>

#include "console/internal.h"

constexpr int16_t LAST_COLUMN = 126;

// The new position a step-table entry gives from `position`, before clamping.
static int32_t console_step(int16_t position, int16_t step, LPARAM lparam) {
    if (step == STEP_THUMB) {
        // The low word is a scroll-bar position, a signed 16-bit value, and positions are 1-based:
        // a position of 0 or below stands for a place before the start.
        int16_t thumb = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lparam)));
        return static_cast<int32_t>(thumb) - 1;
    }
    return static_cast<int32_t>(position) + step;
}

// The pixel shift of a move of `cells` cells. A shift of the whole client area or more leaves
// nothing to keep, so the product saturates instead of wrapping in 16 bits (a 4096-line move of
// 16-pixel lines would otherwise wrap to a shift of 0 and leave the old rows on the screen).
static int16_t console_shift(int32_t cells, int16_t cell) {
    int32_t pixels = cells * cell;
    return static_cast<int16_t>(std::clamp<int32_t>(pixels, INT16_MIN, INT16_MAX));
}

// Clamps to 0..last, 0 winning when `last` is negative (current_line wraps past 32767 lines),
// where std::clamp would be undefined.
static int16_t console_clamp(int32_t position, int16_t last) {
    if (position > last) {
        position = last;
    }
    if (position < 0) {
        position = 0;
    }
    return static_cast<int16_t>(position);
}

// Moves first_visible by `lines` (negative: up), line by line from where it stands; it never
// leaves the stored lines, even if the counters were to run ahead of the text.
static void console_move_first_visible(int32_t lines) {
    char* p = console.first_visible;
    char* end = console.text + console.text_length;
    for (; lines > 0; --lines) {
        char* next = text_next_line(p);
        if (next > end) {
            break;
        }
        p = next;
    }
    for (; lines < 0 && p != console.text; ++lines) {
        p = text_previous_line(p);
    }
    console.first_visible = p;
}

// Moves `*position` by the entry of `steps` for `code`, clamped to 0..last, and returns by how
// many cells it moved: 0 also for a code that is out of range or ignored.
static int32_t console_scroll_by(const int16_t* steps, WPARAM code, LPARAM lparam,
                                 int16_t* position, int16_t last) {
    if (code > SB_ENDSCROLL || steps[code] == STEP_NONE) {
        return 0;
    }
    console_repair_view();
    int16_t old = *position;
    *position = console_clamp(console_step(old, steps[code], lparam), last);
    return static_cast<int32_t>(*position) - old;
}

// After a move: the bar's thumb shows the new position and the rows or columns it uncovered are
// painted before the handler returns.
static void console_show_scrolled(HWND window, int16_t bar, int16_t position) {
    SetScrollPos(window, bar, static_cast<int16_t>(position + 1), TRUE);
    UpdateWindow(window);
}

LRESULT on_hscroll(HWND window, UINT, WPARAM code, LPARAM lparam) {
    int32_t moved =
        console_scroll_by(console.hscroll_steps, code, lparam, &console.left_column, LAST_COLUMN);
    if (moved != 0) {
        ScrollWindow(window, console_shift(-moved, console.char_width), 0, nullptr, nullptr);
        console_show_scrolled(window, SB_HORZ, console.left_column);
    }
    return 0;
}

LRESULT on_vscroll(HWND window, UINT, WPARAM code, LPARAM lparam) {
    int32_t moved = console_scroll_by(console.vscroll_steps, code, lparam, &console.top_line,
                                      console.current_line);
    if (moved != 0) {
        console_move_first_visible(moved);
        ScrollWindow(window, 0, console_shift(-moved, console.line_height), nullptr, nullptr);
        console_show_scrolled(window, SB_VERT, console.top_line);
    }
    return 0;
}

LRESULT on_keydown(HWND window, UINT, WPARAM key, LPARAM) {
    if (key < VK_PRIOR || key > VK_DOWN) {
        return 0;
    }
    const int16_t* codes = console.scroll_keys[key - VK_PRIOR];
    if (codes[0] != STEP_NONE) {
        SendMessage(window, WM_HSCROLL, static_cast<WPARAM>(codes[0]), 0);
    }
    if (codes[1] != STEP_NONE) {
        SendMessage(window, WM_VSCROLL, static_cast<WPARAM>(codes[1]), 0);
    }
    return 0;
}
