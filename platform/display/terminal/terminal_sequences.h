// The escape sequences terminals send for keys and mouse reports, read from the characters that
// ncurses passes on when the terminal's terminfo entry does not know them: every common form of
// each key, whatever TERM says. Kept apart from the decoder, which feeds it what it holds back.
#pragma once

#include <cwchar>
#include <span>

namespace display::terminal_sequences {

// What a run of characters that starts with Escape is, so far.
struct Sequence {
    enum class Kind {
        incomplete,  // the start of a sequence: more may come
        broken,      // the last character cannot belong to a sequence begun with the others
        none,        // a whole sequence that is no key (a report of the terminal's): dropped
        key,         // `key`, a KEY_ code
        character,   // `ch`, typed by a key of the numeric keypad
        sgr_mouse,   // "ESC [ < b ; x ; y M/m": `values`, released for 'm'
        x10_mouse,   // "ESC [ M": three characters follow, the button and the cell
    };
    Kind kind = Kind::incomplete;
    wint_t key = 0;
    wint_t ch = 0;
    bool alt = false;
    int values[3] = {};
    bool released = false;
};

// The longest sequence read; a longer one is broken.
constexpr size_t longest = 32;

// `chars` begins with Escape, optionally twice (the first one then is Alt).
Sequence parse(std::span<const wint_t> chars);

// A key ncurses reports by a name of its terminfo entry's own (beyond the KEY_ codes), such as
// "kUP5" for Ctrl+Up in xterm's: the key it is, with Alt or not; false for any other name.
bool named_key(const char* name, wint_t& key, bool& alt);

}  // namespace display::terminal_sequences
