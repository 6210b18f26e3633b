// Keyboard input: the type-ahead ring that on_char fills, and the readers on top of it. Only
// on_char moves the head and only console_read_key moves the tail, so the ring needs no lock
// although the handler runs inside the reader's wait.
#include "console/internal.h"

static const uint8_t key_end_of_input = 26;  // Ctrl+Z
static const uint8_t key_enter = 13;
static const int16_t key_backspace = 8;
static const int16_t key_escape = 27;
static const int16_t read_end_of_input = -1;

static uint16_t ring_next(uint16_t index) {
    return static_cast<uint16_t>((index + 1) & 0xFF);
}

LRESULT on_char(HWND, UINT, WPARAM wparam, LPARAM) {
    uint16_t slot = console.typeahead_head;
    console.typeahead_head = ring_next(slot);
    if (console.typeahead_head == console.typeahead_tail) {
        // Full: one slot always stays free so that full and empty differ.
        MessageBeep(0);
        console.typeahead_head = slot;
        return 0;
    }
    console.typeahead[slot] = static_cast<uint8_t>(wparam & 0xFF);
    return 0;
}

// Waits by polling the queue; the platform idles inside PeekMessage when nothing happens. A
// window destroyed without ending the program (console_close_window from a handler) ends the
// wait as end of input, since the ring has been freed with it.
int16_t console_read_key() {
    if (!console.active) {
        return 0;
    }
    while (console.typeahead_head == console.typeahead_tail) {
        console_pump();
        if (!console.active) {
            return read_end_of_input;
        }
    }
    uint8_t key = console.typeahead[console.typeahead_tail];
    console.typeahead_tail = ring_next(console.typeahead_tail);
    if (key == key_end_of_input) {
        return read_end_of_input;
    }
    if (key == key_enter) {
        return '\n';
    }
    return key;
}

int16_t console_typeahead_empty() {
    return console.active && console.typeahead_head == console.typeahead_tail;
}

// End of input is not echoed: written as a byte it would show as the character 255.
int16_t console_getchar() {
    if (!console.active) {
        return 0;
    }
    int16_t key = console_read_key();
    if (key == read_end_of_input) {
        return read_end_of_input;
    }
    return console_putchar(key);
}

// Keys that end the line: Enter and Ctrl+J read as a line feed, and a key yielding 0 ends it
// without one. Both leave a 0 behind, which terminates the line in the buffer.
static bool ends_line(int16_t key) {
    return key == '\n' || key == 0;
}

// Keys that take no place in the buffer.
static bool is_editing_key(int16_t key) {
    return key == key_backspace || key == key_escape;
}

// The line is echoed key by key, so that backspace and escape erase on the screen what they take
// out of the buffer. A key that would leave no room for the terminating 0 is refused with a beep
// and not echoed: the screen keeps showing exactly what the buffer holds.
char* console_gets(char* buffer, size_t size) {
    if (!console.active || size == 0) {
        return nullptr;
    }
    console.edit_floor = console.text_length;
    size_t p = 0;
    for (;;) {
        // A window destroyed while the line was echoed ends the input like Ctrl+Z.
        int16_t key = console.active ? console_read_key() : read_end_of_input;
        if (key == read_end_of_input) {
            buffer[p] = 0;
            console.edit_floor = NO_FLOOR;
            return nullptr;
        }
        if (!ends_line(key) && !is_editing_key(key) && p + 1 >= size) {
            MessageBeep(0);
            continue;
        }
        console_putchar(key);
        if (key == key_backspace) {
            if (p > 0) {
                p--;
            }
        } else if (key == key_escape) {
            p = 0;
        } else {
            buffer[p++] = static_cast<char>(ends_line(key) ? 0 : key);
        }
        if (ends_line(key)) {
            console.edit_floor = NO_FLOOR;
            return buffer;
        }
    }
}
