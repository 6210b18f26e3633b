// The scroll-back text store: lines back to back in one locked block, each but the last ended by
// a zero separator, the whole text ended by a zero at text_length, a zero just before `text`.
#include <algorithm>
#include <bit>
#include <cstring>

#include "console/internal.h"

// Offset of the last separator before `end`, or -1 when the text up to `end` is one line; the
// block's leading zero at text[-1] bounds the backward scan.
static int32_t text_last_separator(uint16_t end) {
    const void* zero = memrchr(console.text - 1, 0, static_cast<size_t>(end) + 1);
    return static_cast<int32_t>(static_cast<const char*>(zero) - console.text);
}

// Sets current_column from the text: the number of bytes after the last separator.
static void text_recount_column() {
    int32_t separator = text_last_separator(console.text_length);
    console.current_column = static_cast<int16_t>(console.text_length - (separator + 1));
}

// The number of separators in the `count` bytes from `p`. Lines are tens of bytes long, so the
// library's vectorised search beats a byte-wise count several times over.
static size_t text_count_separators(const char* p, size_t count) {
    size_t separators = 0;
    const char* end = p + count;
    while ((p = static_cast<const char*>(memchr(p, 0, static_cast<size_t>(end - p)))) != nullptr) {
        separators++;
        p++;
    }
    return separators;
}

// Drops the paint's remembered walk once the text it went over is no longer all there: it read
// up to the separator just before walk_to, which must stay below text_length.
static void text_forget_walk_past_end() {
    if (console.walk_to > console.text + console.text_length) {
        console.walk_from = nullptr;
    }
}

// The view no longer stands on the stored lines: console_repair_view places it again before it
// is drawn or scrolled, and the whole window is repainted.
static void text_mark_view_stale() {
    console.top_line = VIEW_STALE;
    console.left_column = VIEW_STALE;
    InvalidateRect(console.window, nullptr, TRUE);
}

// Discards the oldest whole lines to make room for `count` more bytes: everything up to and
// including the first separator at or after the smallest multiple of 256 above `count`. When
// that position lies in the last line or past the end, the whole text goes, which keeps the
// layout valid and leaves the most room. Out of line: it runs once in hundreds of bytes.
[[gnu::noinline]] static void text_discard(uint32_t count) {
    char* text = console.text;
    uint16_t length = console.text_length;
    uint32_t k = (count / 256 + 1) * 256;
    uint16_t d = length;
    text[length] = 0;  // mid-append the final zero may not be written yet
    if (k < length) {
        uint32_t q = static_cast<uint32_t>(text_next_line(text + k) - text);
        d = static_cast<uint16_t>(std::min<uint32_t>(q, length));
    }
    // current_line counts the separators before text_length, so the lines left are those less
    // the discarded ones: only the discarded bytes need counting, not the whole store.
    size_t discarded_lines = text_count_separators(text, d);
    memmove(text, text + d, static_cast<size_t>(length - d) + 1);
    console.text_length = static_cast<uint16_t>(length - d);
    memset(text + console.text_length, 0, d);
    // Every byte left stood above a floor whose position was discarded, so all of it may be
    // erased: the floor moves to the start of the text.
    if (console.edit_floor != NO_FLOOR) {
        console.edit_floor =
            console.edit_floor < d ? 0 : static_cast<uint16_t>(console.edit_floor - d);
    }
    console.current_line = static_cast<int16_t>(console.current_line - discarded_lines);
    text_recount_column();
    console.walk_from = nullptr;
    text_mark_view_stale();
}

void text_make_room(uint16_t count) {
    // In 32 bits: a 16-bit sum could wrap into "fits".
    uint32_t needed = static_cast<uint32_t>(count) + console.text_length + 8;
    if (needed < console.buffer_size) {
        return;
    }
    text_discard(count);
}

// Stores one byte at the end. Tabs and wraps store more bytes than the write's count, which
// text_make_room allowed for only in part, and a write larger than the store cannot fit at all:
// a store that would pass the block's last text offset first discards the oldest lines, as
// little as a discard takes, so that the newest bytes stay as whole lines.
static uint16_t text_room_for_one() {
    uint16_t length = console.text_length;
    if (length >= console.buffer_size - 2) {
        text_discard(0);
        length = console.text_length;
    }
    return length;
}

static void text_store(char byte) {
    uint16_t length = text_room_for_one();
    console.text[length] = byte;
    console.text_length = static_cast<uint16_t>(length + 1);
}

// The same, with the final zero after the byte in the same store: the last byte of an append.
// The zero's offset is at most buffer_size - 2, inside the text area. The pair is built as one
// 16-bit value, which is the byte widened; built as two bytes, the compiler merges them in a
// register with several moves.
static void text_store_ended(char byte) {
    uint16_t length = text_room_for_one();
    uint16_t ended = static_cast<uint8_t>(byte);
    if constexpr (std::endian::native == std::endian::big) {
        ended = static_cast<uint16_t>(ended << 8);
    }
    memcpy(console.text + length, &ended, 2);
    console.text_length = static_cast<uint16_t>(length + 1);
}

// Erasing back across automatic wraps can take away the line the top row shows; the view is then
// stale, as after a discard.
static void text_forget_lost_view() {
    if (console.top_line > console.current_line ||
        console.first_visible > console.text + console.text_length) {
        text_mark_view_stale();
    }
}

static void text_backspace() {
    if (!(console.edit_floor < console.text_length)) {
        return;
    }
    console.text_length--;
    text_forget_walk_past_end();
    if (console.text[console.text_length] == 0) {
        // An automatic wrap's separator: the line before it is the last line again.
        console.current_line--;
        text_recount_column();
        text_forget_lost_view();
    } else {
        console.current_column--;
    }
}

static void text_escape() {
    if (!(console.edit_floor < console.text_length)) {
        return;
    }
    const char* text = console.text;
    uint16_t erased = static_cast<uint16_t>(console.text_length - console.edit_floor);
    size_t wraps = text_count_separators(text + console.edit_floor, erased);
    console.text_length = console.edit_floor;
    text_forget_walk_past_end();
    if (wraps > 0) {
        console.current_line = static_cast<int16_t>(console.current_line - wraps);
        text_recount_column();
        text_forget_lost_view();
    } else {
        console.current_column = static_cast<int16_t>(console.current_column - erased);
    }
}

static void text_tab() {
    do {
        text_store(' ');
        console.current_column++;
    } while (console.current_column % 8 != 0);
}

static void text_line_feed() {
    text_store(0);
    console.current_line++;
    console.current_column = 0;
    console.edit_floor = console.text_length;
}

static void text_wrap() {
    text_store(0);
    console.current_line++;
    console.current_column = 0;
}

// Every byte but a printable one that fits on its line: control characters, ignored bytes and
// the printable byte that wraps first.
[[gnu::noinline]] static void text_append_other(uint8_t byte) {
    if (byte >= 28) {
        text_wrap();
        text_store(static_cast<char>(byte));
        console.current_column++;
    } else if (byte == 7) {
        MessageBeep(0);
    } else if (byte == 8) {
        text_backspace();
    } else if (byte == 9) {
        text_tab();
    } else if (byte == 10) {
        text_line_feed();
    } else if (byte == 27) {
        text_escape();
    }
}

// A printable byte that fits on its line costs a store; every other byte is out of line.
static bool text_fits_on_line(uint8_t byte) {
    return byte >= 28 && console.current_column < 127;
}

// The final zero is written after the last byte, in the same store when that byte is printable
// and fits, which is every byte of output written a byte at a time but the line ends.
void text_append(const char* bytes, uint16_t count) {
    if (count == 0) {
        console.text[console.text_length] = 0;
        return;
    }
    for (uint16_t i = 0; i + 1 < count; i++) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (text_fits_on_line(byte)) {
            text_store(static_cast<char>(byte));
            console.current_column++;
        } else {
            text_append_other(byte);
        }
    }
    uint8_t last = static_cast<uint8_t>(bytes[count - 1]);
    if (text_fits_on_line(last)) {
        text_store_ended(static_cast<char>(last));
        console.current_column++;
    } else {
        text_append_other(last);
        console.text[console.text_length] = 0;
    }
}

void console_clear() {
    memset(console.text, 0, static_cast<uint16_t>(console.buffer_size) - 1);
    console.first_visible = console.text;
    console.walk_from = nullptr;
    console.current_column = 0;
    console.current_line = 0;
    console.written_line = 0;
    console.top_line = 0;
    console.left_column = 0;
    console.text_length = 0;
    // The floor's position is gone with the text; as after a discard, it moves to the start.
    if (console.edit_floor != NO_FLOOR) {
        console.edit_floor = 0;
    }
    if (console.active) {
        SetScrollRange(console.window, SB_VERT, 1, 1, FALSE);
        SetScrollPos(console.window, SB_VERT, 1, TRUE);
        // On an open window the old text must go from the screen too, and the next partial
        // repaint must start from the new write position.
        SetScrollPos(console.window, SB_HORZ, 1, TRUE);
        InvalidateRect(console.window, nullptr, TRUE);
        console.last_line = 0;
        console.last_column = 0;
    }
}

char* text_next_line(char* p) {
    return p + strlen(p) + 1;
}

char* text_previous_line(char* p) {
    if (p <= console.text) {
        return console.text;  // the first line has no line before it
    }
    uint16_t offset = static_cast<uint16_t>(p - console.text);
    return console.text + text_last_separator(static_cast<uint16_t>(offset - 1)) + 1;
}

char* text_last_line() {
    return console.text + text_last_separator(console.text_length) + 1;
}
