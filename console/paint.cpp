// Font metrics, size changes, painting and the caret. The client area is a grid of cells
// char_width by line_height pixels: row r shows line top_line + r, and byte k of a line lies at
// x = (k - left_column) * char_width.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "console/internal.h"

// `pixels` / `cell` as the 16-bit division gives it; a shift where the cell size is a power of
// two and the pixels are not negative, which is every paint's case.
static int16_t console_cell_of(int16_t pixels, int16_t cell) {
    if (pixels >= 0 && cell > 0 && (cell & (cell - 1)) == 0) {
        return static_cast<int16_t>(pixels >> std::countr_zero(static_cast<unsigned>(cell)));
    }
    return static_cast<int16_t>(pixels / cell);
}

// Whole cells of `cell` pixels that fit in `extent` less the scroll bar's `bar` pixels, or
// `count` unchanged while the font has not been measured yet (a cell size of 0).
static int16_t console_cells(int16_t extent, int16_t bar, int16_t cell, int16_t count) {
    if (cell == 0) {
        return count;
    }
    return static_cast<int16_t>(static_cast<int16_t>(extent - bar) / cell);
}

static void console_count_cells() {
    console.visible_columns = console_cells(console.client_width, console.vscroll_width,
                                            console.char_width, console.visible_columns);
    console.visible_rows = console_cells(console.client_height, console.hscroll_height,
                                         console.line_height, console.visible_rows);
}

void console_measure_font() {
    HDC dc = GetDC(console.window);
    SelectObject(dc, GetStockObject(static_cast<int16_t>(console.font)));
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    ReleaseDC(console.window, dc);
    console.char_width = metrics.tmAveCharWidth;
    console.line_height = static_cast<int16_t>(metrics.tmHeight + metrics.tmExternalLeading);
    console_count_cells();
}

int16_t console_set_font(int16_t font) {
    if (font != OEM_FIXED_FONT && font != ANSI_FIXED_FONT && font != SYSTEM_FIXED_FONT) {
        return 0;
    }
    console.font = static_cast<uint16_t>(font);
    if (console.active) {
        console_measure_font();
        if (console.auto_update) {
            InvalidateRect(console.window, nullptr, TRUE);
        }
    }
    return 1;
}

// The caret stands on the write position's cell while that cell is in view. Sums are taken
// wide so that a view near the 16-bit limit does not wrap into "out of view".
static bool console_caret_in_view() {
    return console.top_line + console.visible_rows >= console.current_line &&
           console.left_column + console.visible_columns >= console.current_column &&
           console.left_column <= console.current_column;
}

static void console_place_caret() {
    SetCaretPos(
        static_cast<int16_t>((console.current_column - console.left_column) * console.char_width),
        static_cast<int16_t>((console.current_line - console.top_line) * console.line_height));
}

static void console_update_caret() {
    console_repair_view();
    uint16_t visible = console_caret_in_view() ? 1 : 0;
    if (visible) {
        console_place_caret();
    }
    // The platform counts hides and shows; only a change of visibility may call either.
    if (visible && !console.caret_shown) {
        ShowCaret(console.window);
    }
    if (!visible && console.caret_shown) {
        HideCaret(console.window);
    }
    console.caret_shown = visible;
}

LRESULT on_size(HWND window, UINT, WPARAM, LPARAM lparam) {
    console_repair_view();
    console.client_width = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lparam)));
    console.client_height = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lparam)));
    console_count_cells();
    console.hscroll_steps[SB_PAGEUP] = static_cast<int16_t>(-(console.visible_columns / 2));
    console.hscroll_steps[SB_PAGEDOWN] = static_cast<int16_t>(console.visible_columns / 2);
    console.vscroll_steps[SB_PAGEUP] = static_cast<int16_t>(1 - console.visible_rows);
    console.vscroll_steps[SB_PAGEDOWN] = static_cast<int16_t>(console.visible_rows - 1);
    SetScrollRange(window, SB_HORZ, 1, 127, FALSE);
    SetScrollPos(window, SB_HORZ, static_cast<int16_t>(console.left_column + 1), TRUE);
    SetScrollRange(window, SB_VERT, 1, static_cast<int16_t>(console.current_line + 1), FALSE);
    SetScrollPos(window, SB_VERT, static_cast<int16_t>(console.top_line + 1), TRUE);
    return 0;
}

// The zero byte that ends the line starting at `p`. The search is bounded by the final zero byte
// at text_length, so no walk ever leaves the stored text.
static char* console_line_end(char* p) {
    size_t left = static_cast<size_t>(console.text + console.text_length + 1 - p);
    return static_cast<char*>(std::memchr(p, 0, left));
}

static bool console_is_last_line(const char* end) {
    return static_cast<uint16_t>(end - console.text) >= console.text_length;
}

// The zero byte that ends row `row`, whose line starts at `p`. The write row's line is the last
// one, which ends at text_length: no scan needed for the row every write repaints.
static char* console_row_end(char* p, int16_t row) {
    if (row == console.current_line - console.top_line) {
        return console.text + console.text_length;
    }
    return console_line_end(p);
}

// The start of line top_line + `rows`, or null when that row lies below the last line. The walk
// goes on from the last one when that started at first_visible and went no further than `rows`
// lines: the text it went over is unchanged, so walking it again would give the same lines.
static char* console_row_start(int16_t rows) {
    if (rows > console.current_line - console.top_line) {
        return nullptr;
    }
    char* p = console.first_visible;
    int16_t r = 0;
    if (console.walk_from == p && console.walk_rows <= rows) {
        p = console.walk_to;
        r = console.walk_rows;
    }
    for (; r < rows; ++r) {
        char* end = console_line_end(p);
        if (console_is_last_line(end)) {
            return nullptr;
        }
        p = end + 1;
    }
    console.walk_from = console.first_visible;
    console.walk_to = p;
    console.walk_rows = rows;
    return p;
}

// Draws rows first_row..last_row from column first_column on, at most `limit` bytes a row.
static void console_draw_rows(HDC dc, char* p, int16_t first_row, int16_t last_row,
                              int16_t first_column, int16_t limit) {
    for (int16_t row = first_row; row <= last_row; ++row) {
        char* end = console_row_end(p, row);
        int16_t skip = 0;
        if (first_column > 0) {
            skip = static_cast<int16_t>(std::min<ptrdiff_t>(first_column, end - p));
        }
        char* from = p + skip;
        int16_t count = static_cast<int16_t>(std::min<ptrdiff_t>(limit, end - from));
        TextOut(dc, static_cast<int16_t>((skip - console.left_column) * console.char_width),
                static_cast<int16_t>(row * console.line_height), from, count);
        if (console_is_last_line(end)) {
            return;
        }
        p = end + 1;
    }
}

LRESULT on_paint(HWND window, UINT, WPARAM, LPARAM) {
    console_repair_view();
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    const RECT& area = paint.rcPaint;
    int16_t first_column =
        static_cast<int16_t>(console_cell_of(area.left, console.char_width) + console.left_column);
    int16_t last_column =
        static_cast<int16_t>(console_cell_of(area.right, console.char_width) + console.left_column);
    int16_t first_row = console_cell_of(area.top, console.line_height);
    int16_t last_row = console_cell_of(area.bottom, console.line_height);
    SelectObject(dc, GetStockObject(static_cast<int16_t>(console.font)));
    char* start = console_row_start(first_row);
    if (start && first_row <= last_row) {
        int16_t limit = static_cast<int16_t>(last_column - first_column + 2);
        console_draw_rows(dc, start, first_row, last_row, first_column, limit);
    }
    EndPaint(window, &paint);
    console_update_caret();
    return 0;
}

LRESULT on_setfocus(HWND window, UINT, WPARAM, LPARAM) {
    console_repair_view();
    CreateCaret(window, 0, 2, console.line_height);
    console.caret_shown = console_caret_in_view() ? 1 : 0;
    if (console.caret_shown) {
        console_place_caret();
        ShowCaret(window);
    }
    return 0;
}

LRESULT on_killfocus(HWND window, UINT, WPARAM, LPARAM) {
    if (console.caret_shown) {
        HideCaret(window);
        console.caret_shown = 0;
    }
    DestroyCaret();
    return 0;
}
