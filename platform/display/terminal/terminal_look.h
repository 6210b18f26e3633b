// How the terminal display shows a cell: the colours and attributes of each role, and the
// character sent for it.
#pragma once

#include <curses.h>

#include "platform/display/display.h"

namespace display::terminal_look {

// Attributes for each role: a classic light scheme in colour, attributes alone in monochrome.
struct Look {
    short fg;
    short bg;
    attr_t mono;
};

// `sixteen` when the terminal has the bright colours.
Look look_of(Role role, bool sixteen);

constexpr int role_count = static_cast<int>(Role::button_focused) + 1;

// A character the terminal shows in exactly one cell; anything else would shift the row.
wchar_t printable(char32_t ch);

}  // namespace display::terminal_look
