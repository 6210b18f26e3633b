// The output side of the console: the write pipeline, keeping the write position in view, the
// queue drain, and the standard-I/O-style operations built on them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/internal.h"

// The most bytes one console_write takes; longer texts go in pieces.
constexpr size_t WRITE_PIECE = 0xFFFF;

// Recentres the view vertically: first_visible becomes the line that puts the write line in
// the middle row, found by walking from whichever end of the text is nearer in lines.
static void view_recentre_rows() {
    int16_t target = static_cast<int16_t>(console.current_line +
                                          static_cast<int16_t>(-1 - console.visible_rows) / 2);
    // A row count below -2 (a bogus size notification) would put the target past the last line,
    // and the walk past the end of the text.
    if (target > console.current_line) {
        target = console.current_line;
    }
    if (target < console.current_line - target) {
        console.top_line = 0;
        console.first_visible = console.text;
        while (console.top_line < target) {
            console.first_visible = text_next_line(console.first_visible);
            console.top_line++;
        }
    } else {
        console.top_line = console.current_line;
        console.first_visible = text_last_line();
        while (console.top_line > target) {
            console.first_visible = text_previous_line(console.first_visible);
            console.top_line--;
        }
    }
}

// Recentres the view horizontally on the write column, never left of column 0.
static void view_recentre_columns() {
    int16_t t = static_cast<int16_t>(console.current_column +
                                     static_cast<int16_t>(-1 - console.visible_columns) / 2);
    console.left_column = t > 0 ? t : 0;
}

// The band of rows between where the previous write ended and the write row, reaching one column
// past the visible width; on one row it starts at the leftmost of the two columns so that erased
// text is repainted too. Erasing back across a wrap can move the write position up a line, so
// the band runs from the upper of the two lines to the lower. Nearly every write stays on its
// row, which needs only the left edge's product and one row's. The write position becomes the
// previous one for the next write.
static void view_take_written_band(RECT& band) {
    int16_t line = console.current_line;
    int16_t column = console.current_column;
    int16_t last_line = console.last_line;
    int16_t last_column = console.last_column;
    console.last_line = line;
    // Two copies, not one: merged by the compiler into one 32-bit read, they would read across
    // the column the text store has just written, which the processor cannot forward from its
    // store and waits for, a third of the time a byte takes.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    console.last_column = column;
    band.right = static_cast<int16_t>((console.visible_columns + 1) * console.char_width);
    if (last_line == line) {
        int16_t left = std::min(last_column, column);
        band.left = static_cast<int16_t>((left - console.left_column) * console.char_width);
        band.top = static_cast<int16_t>((line - console.top_line) * console.line_height);
        band.bottom = static_cast<int16_t>(band.top + console.line_height);
        return;
    }
    band.left = 0;
    band.top =
        static_cast<int16_t>((std::min(last_line, line) - console.top_line) * console.line_height);
    band.bottom = static_cast<int16_t>((std::max(last_line, line) - console.top_line + 1) *
                                       console.line_height);
}

// The follow rule's two tests: the write line is below the view; the write column is left or
// right of it.
static bool view_above_write_line() {
    return static_cast<int16_t>(console.top_line + console.visible_rows) < console.current_line;
}
static bool view_beside_write_column() {
    return console.left_column > console.current_column ||
           static_cast<int16_t>(console.left_column + console.visible_columns) <
               console.current_column;
}

// Moves the view onto the write position and repaints the whole window. Out of line: the view
// moves at a line end or a wrap, not on every byte.
[[gnu::noinline]] static void view_follow_write_position() {
    if (view_above_write_line()) {
        view_recentre_rows();
    }
    if (view_beside_write_column()) {
        view_recentre_columns();
    }
    InvalidateRect(console.window, nullptr, TRUE);
    console.last_line = console.current_line;
    console.last_column = console.current_column;
}

// The band's invalidation comes after the previous write position moved on, which is the
// rules' last step: InvalidateRect reads no console state.
void console_follow_cursor() {
    if (view_above_write_line() || view_beside_write_column()) {
        view_follow_write_position();
        return;
    }
    RECT band;
    view_take_written_band(band);
    InvalidateRect(console.window, &band, TRUE);
}

void console_repair_view() {
    if (console.top_line != VIEW_STALE) {
        return;
    }
    view_recentre_rows();
    view_recentre_columns();
    // The discard renumbered the lines and invalidated the whole window, so the next write's
    // band starts at the write position, not at a line number from before the discard.
    console.last_line = console.current_line;
    console.last_column = console.current_column;
    // The thumbs still show the view from before the discard.
    SetScrollPos(console.window, SB_VERT, static_cast<int16_t>(console.top_line + 1), TRUE);
    SetScrollPos(console.window, SB_HORZ, static_cast<int16_t>(console.left_column + 1), TRUE);
}

// Dispatches `msg`, which a peek took, and every message after it. Out of line: nearly every
// pump of a streaming program finds nothing, and then runs only the first peek.
[[gnu::noinline]] static void console_dispatch_from(MSG& msg) {
    do {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    } while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

void console_pump() {
    MSG msg;
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        console_dispatch_from(msg);
    }
}

// The SB_TOP and SB_BOTTOM steps share their table with STEP_THUMB and STEP_NONE. A line count
// that equals one of those would turn Home or End into a thumb jump or nothing; 32767 is a step
// past any range and is not special, and the scroll handler clamps it.
static int16_t view_plain_step(int16_t step) {
    if (step == STEP_THUMB || step == STEP_NONE) {
        return 32767;
    }
    return step;
}

// The vertical range follows the line count; out of line, as it changes only at a line end.
[[gnu::noinline]] static void view_set_line_range() {
    console.written_line = console.current_line;
    SetScrollRange(console.window, SB_VERT, 1, static_cast<int16_t>(console.current_line + 1),
                   FALSE);
}

// Home and End step to the first and the last line. The entries depend on the line count alone,
// so they are set again only when it changed since they were last set.
[[gnu::noinline]] static void view_set_end_steps() {
    console.vscroll_steps[SB_TOP] = view_plain_step(static_cast<int16_t>(-console.current_line));
    console.vscroll_steps[SB_BOTTOM] = view_plain_step(console.current_line);
    console.end_steps_line = console.current_line;
}

// Where the view stands, top line and left column in one value, so that a write keeps one
// value across its calls to tell whether it moved the view.
static uint32_t view_place() {
    return static_cast<uint16_t>(console.top_line) |
           static_cast<uint32_t>(static_cast<uint16_t>(console.left_column)) << 16;
}

// The thumbs follow a view that moved since it stood at `place`.
[[gnu::noinline]] static void view_move_thumbs(uint32_t place) {
    if (console.top_line != static_cast<int16_t>(place & 0xFFFF)) {
        SetScrollPos(console.window, SB_VERT, static_cast<int16_t>(console.top_line + 1), TRUE);
    }
    if (console.left_column != static_cast<int16_t>(place >> 16)) {
        SetScrollPos(console.window, SB_HORZ, static_cast<int16_t>(console.left_column + 1), TRUE);
    }
}

void console_write(const char* bytes, uint16_t count) {
    uint32_t place = view_place();
    text_make_room(count);
    text_append(bytes, count);
    if (console.current_line != console.written_line) {
        view_set_line_range();
    }
    if (!console.auto_update) {
        return;
    }
    console_follow_cursor();
    if (console.current_line != console.end_steps_line) {
        view_set_end_steps();
    }
    if (view_place() != place) {
        view_move_thumbs(place);
    }
    // Last: handlers that run now see the text, the bars and the view up to date.
    console_pump();
}

// Writes `length` bytes in as many writes as it takes, stopping if a write's queue drain closed
// the console.
static void console_write_all(const char* bytes, size_t length) {
    do {
        size_t piece = length < WRITE_PIECE ? length : WRITE_PIECE;
        console_write(bytes, static_cast<uint16_t>(piece));
        bytes += piece;
        length -= piece;
    } while (length > 0 && console.active);
}

// The whole text of `format`, whose length `n` a first vsnprintf into `buffer` measured: `buffer`
// itself when the text fit, else the text formatted again from `args` into a block of the right
// size, which the caller frees. If that block cannot be had, the cut text in `buffer` stands.
static char* format_whole(char* buffer, size_t size, size_t n, const char* format, va_list args) {
    if (n < size) {
        return buffer;
    }
    char* text = static_cast<char*>(malloc(n + 1));
    if (text == nullptr) {
        return buffer;
    }
    vsnprintf(text, n + 1, format, args);
    return text;
}

int16_t console_vprintf(const char* format, va_list args) {
    if (!console.active) {
        return 0;
    }
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(console.print_buffer, sizeof console.print_buffer, format, args);
    if (n < 0) {
        va_end(again);
        return 0;
    }
    char* text = format_whole(console.print_buffer, sizeof console.print_buffer,
                              static_cast<size_t>(n), format, again);
    va_end(again);
    if (text == console.print_buffer) {
        console_write(text, static_cast<uint16_t>(std::min<size_t>(
                                static_cast<size_t>(n), sizeof console.print_buffer - 1)));
    } else {
        console_write_all(text, static_cast<size_t>(n));
        free(text);
    }
    return static_cast<int16_t>(n);
}

int16_t console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int16_t n = console_vprintf(format, args);
    va_end(args);
    return n;
}

// Remote output arrives here a byte at a time. Flattened: the pipeline down to the invalidation
// and the quiet peek compiles into this one routine, where the count of 1 reduces the text
// store's loop to its one-byte case; what is rare stays out of line.
[[gnu::flatten]] int16_t console_putchar(int16_t ch) {
    if (!console.active) {
        return 0;
    }
    char byte = static_cast<char>(ch & 0xFF);
    console_write(&byte, 1);
    if (byte == '\n') {
        return static_cast<int16_t>(ch & 0xFF00);
    }
    return ch;
}

int16_t console_puts(const char* s) {
    if (!console.active) {
        return 0;
    }
    console_write_all(s, strlen(s));
    // The first write's queue drain may have destroyed the window and freed the store.
    if (console.active) {
        console_write("\n", 1);
    }
    return 0;
}

int16_t console_error_box(const char* text) {
    MessageBox(0, text, "ERROR", MB_OK);
    return 0;
}

int16_t console_message_box(int16_t confirm, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = 0;
        n = 0;
    }
    va_start(args, format);
    char* text = format_whole(buffer, sizeof buffer, static_cast<size_t>(n), format, args);
    va_end(args);
    UINT type = confirm ? MB_OKCANCEL : MB_OK;
    int16_t answer = MessageBox(0, text, console.title, type);
    if (text != buffer) {
        free(text);
    }
    return answer == IDOK ? 1 : 0;
}

void console_set_title(const char* s) {
    strncpy(console.title, s, 127);
    console.title[127] = 0;
    if (console.active) {
        SetWindowText(console.window, console.title);
    }
}

int16_t console_set_auto_update(int16_t on) {
    if (!console.active) {
        return 0;
    }
    int16_t old = static_cast<int16_t>(console.auto_update);
    // A band still pending from the last write made with auto-update on would otherwise be
    // painted later with text written after the switch.
    if (!on && old) {
        UpdateWindow(console.window);
    }
    console.auto_update = static_cast<uint16_t>(on);
    if (on) {
        InvalidateRect(console.window, nullptr, TRUE);
    }
    return old;
}
