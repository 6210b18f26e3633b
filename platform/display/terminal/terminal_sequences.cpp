// The escape sequences terminals send for keys and mouse reports, in the forms of xterm ("ESC [ 1 ;
// 5 A", "ESC O P"), VT220 and tmux or screen ("ESC [ n ~": 1 Home, 4 End), rxvt ("ESC [ n ^" with
// Ctrl, "ESC [ n $" with Shift, "ESC O a" for Ctrl+Up) and the Linux console ("ESC [ [ A" for F1).
#include "platform/display/terminal/terminal_sequences.h"

// The KEY_ codes.
#include <curses.h>

#include <algorithm>
#include <cstring>

namespace display::terminal_sequences {
namespace {

using Kind = Sequence::Kind;

constexpr wint_t escape = 27;

// "ESC [ n ~" and rxvt's "ESC [ n ^", "ESC [ n $" and "ESC [ n @" (Ctrl, Shift, both).
wint_t numbered_key(int n) {
    switch (n) {
        case 1:  // VT220's Find, Home in tmux, screen and the Linux console
        case 7:  // rxvt
            return KEY_HOME;
        case 2:
            return KEY_IC;
        case 3:
            return KEY_DC;
        case 4:  // VT220's Select
        case 8:
            return KEY_END;
        case 5:
            return KEY_PPAGE;
        case 6:
            return KEY_NPAGE;
        default:
            break;
    }
    // F1 to F12 by VT220's numbers, with gaps at 16 and 22.
    if (n >= 11 && n <= 15) {
        return KEY_F(n - 10);
    }
    if (n >= 17 && n <= 21) {
        return KEY_F(n - 11);
    }
    if (n == 23 || n == 24) {
        return KEY_F(n - 12);
    }
    return 0;
}

// The keys named by a final letter, after "ESC [" and after "ESC O"; rxvt's lower-case arrows
// are them with Shift after "ESC [" and with Ctrl after "ESC O".
wint_t lettered_key(wint_t final) {
    switch (final) {
        case 'A':
        case 'a':
            return KEY_UP;
        case 'B':
        case 'b':
            return KEY_DOWN;
        case 'C':
        case 'c':
            return KEY_RIGHT;
        case 'D':
        case 'd':
            return KEY_LEFT;
        case 'H':
            return KEY_HOME;
        case 'F':
            return KEY_END;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return KEY_F(1 + final - 'P');
        default:
            return 0;
    }
}

// The numeric keypad in application mode: "ESC O p" to "ESC O y" type the digits.
wint_t keypad_character(wint_t final) {
    if (final >= 'p' && final <= 'y') {
        return '0' + (final - 'p');
    }
    constexpr struct {
        wint_t final;
        wint_t typed;
    } signs[] = {{'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
                 {'n', '.'}, {'o', '/'}, {'X', '='}};
    for (const auto& sign : signs) {
        if (sign.final == final) {
            return sign.typed;
        }
    }
    return 0;
}

// xterm's modifier parameter: 1 plus a bit each for Shift (1), Alt (2), Ctrl (4) and Meta (8).
bool with_alt(int modifier) {
    return modifier >= 2 && ((modifier - 1) & 2) != 0;
}

// A control sequence's body after "ESC [" or "ESC O": an optional private marker, parameters,
// intermediates and one final character.
struct Body {
    wint_t marker = 0;
    int params[4] = {};
    int count = 0;     // parameters given; "" is none, "1;5" two
    bool odd = false;  // parameter characters other than digits and ';' past the first
    bool intermediates = false;
    wint_t final = 0;
};

enum class Scan { incomplete, broken, done };

Scan scan(std::span<const wint_t> chars, Body& body) {
    for (size_t i = 0; i < chars.size(); ++i) {
        wint_t c = chars[i];
        bool parameter = c >= 0x30 && c <= 0x3F;
        if (parameter && body.intermediates) {
            return Scan::broken;
        }
        if (parameter && i == 0 && c >= '<') {
            body.marker = c;
        } else if (c >= '0' && c <= '9') {
            body.count = std::max(body.count, 1);
            int& value = body.params[std::min(body.count, 4) - 1];
            // Saturated, far beyond any key or cell, instead of overflowing.
            value = std::min(value * 10 + static_cast<int>(c - '0'), 1'000'000);
        } else if (c == ';') {
            body.count = std::max(body.count, 1) + 1;
        } else if (parameter) {
            body.odd = true;
        } else if ((c >= 0x40 && c <= 0x7E) || c == '$') {
            // rxvt ends a key with Shift in '$', which no terminal sends as an intermediate.
            body.final = c;
            return i + 1 == chars.size() ? Scan::done : Scan::broken;
        } else if (c >= 0x20 && c <= 0x2F) {
            body.intermediates = true;
        } else {
            return Scan::broken;
        }
    }
    return Scan::incomplete;
}

Sequence key(wint_t code, bool alt) {
    Sequence s;
    s.kind = code != 0 ? Kind::key : Kind::none;
    s.key = code;
    s.alt = alt;
    return s;
}

Sequence of_kind(Kind kind) {
    Sequence s;
    s.kind = kind;
    return s;
}

// After "ESC [ [": the Linux console's F1 to F5.
Sequence console_function_key(std::span<const wint_t> chars) {
    if (chars.size() < 2) {
        return of_kind(Kind::incomplete);
    }
    wint_t c = chars[1];
    if (c >= 'A' && c <= 'E') {
        return key(KEY_F(1 + c - 'A'), false);
    }
    return of_kind(c >= 0x40 && c <= 0x7E ? Kind::none : Kind::broken);
}

Sequence sgr_mouse(const Body& body) {
    if (body.count != 3 || body.odd || body.intermediates ||
        (body.final != 'M' && body.final != 'm')) {
        return of_kind(Kind::none);
    }
    Sequence s = of_kind(Kind::sgr_mouse);
    std::copy(body.params, body.params + 3, s.values);
    s.released = body.final == 'm';
    return s;
}

// After "ESC [".
Sequence control_sequence(std::span<const wint_t> chars, bool alt) {
    if (!chars.empty() && chars[0] == '[') {
        return console_function_key(chars);
    }
    Body body;
    Scan scanned = scan(chars, body);
    if (scanned != Scan::done) {
        return of_kind(scanned == Scan::broken ? Kind::broken : Kind::incomplete);
    }
    if (body.marker == '<') {
        return sgr_mouse(body);
    }
    if (body.marker != 0 || body.odd || body.intermediates) {
        return of_kind(Kind::none);
    }
    // The older mouse report's prefix: its three characters follow.
    if (body.final == 'M' && body.count == 0) {
        return of_kind(Kind::x10_mouse);
    }
    if (std::strchr("~^$@", static_cast<int>(body.final)) != nullptr) {
        int modifier = body.final == '~' && body.count >= 2 ? body.params[1] : 1;
        return key(body.count >= 1 ? numbered_key(body.params[0]) : 0, alt || with_alt(modifier));
    }
    if (body.final == 'Z') {
        return key(KEY_BTAB, alt);
    }
    // rxvt's arrows with Shift come without parameters.
    if (body.final >= 'a' && body.final <= 'd' && body.count > 0) {
        return of_kind(Kind::none);
    }
    int modifier = body.count >= 2 ? body.params[1] : 1;
    return key(lettered_key(body.final), alt || with_alt(modifier));
}

// After "ESC O"; a modifier, where one is given, is the last parameter ("ESC O 5 A").
Sequence single_shift(std::span<const wint_t> chars, bool alt) {
    Body body;
    Scan scanned = scan(chars, body);
    if (scanned != Scan::done) {
        return of_kind(scanned == Scan::broken ? Kind::broken : Kind::incomplete);
    }
    if (body.marker != 0 || body.odd || body.intermediates) {
        return of_kind(Kind::none);
    }
    if (body.final == 'M') {
        return key(KEY_ENTER, alt);
    }
    if (wint_t typed = keypad_character(body.final); typed != 0) {
        Sequence s = of_kind(Kind::character);
        s.ch = typed;
        return s;
    }
    int modifier = body.count >= 1 ? body.params[std::min(body.count, 4) - 1] : 1;
    return key(lettered_key(body.final), alt || with_alt(modifier));
}

}  // namespace

Sequence parse(std::span<const wint_t> chars) {
    if (chars.size() > longest) {
        return of_kind(Kind::broken);
    }
    size_t at = 1;
    bool alt = chars.size() > at && chars[at] == escape;
    at += alt ? 1 : 0;
    if (chars.size() == at) {
        return of_kind(Kind::incomplete);
    }
    switch (chars[at]) {
        case '[':
            return control_sequence(chars.subspan(at + 1), alt);
        case 'O':
            return single_shift(chars.subspan(at + 1), alt);
        default:
            return of_kind(Kind::broken);
    }
}

bool named_key(const char* name, wint_t& key, bool& alt) {
    struct Named {
        const char* name;
        wint_t key;
    };
    constexpr Named names[] = {
        {"kUP", KEY_UP},     {"kDN", KEY_DOWN},   {"kLFT", KEY_LEFT}, {"kRIT", KEY_RIGHT},
        {"kHOM", KEY_HOME},  {"kEND", KEY_END},   {"kDC", KEY_DC},    {"kIC", KEY_IC},
        {"kNXT", KEY_NPAGE}, {"kPRV", KEY_PPAGE},
    };
    if (name == nullptr) {
        return false;
    }
    for (const Named& n : names) {
        size_t length = std::strlen(n.name);
        if (std::strncmp(name, n.name, length) != 0) {
            continue;
        }
        // The name alone is the key with Shift; a digit gives xterm's modifier parameter.
        const char* digit = name + length;
        if (digit[0] == '\0' || (digit[0] >= '2' && digit[0] <= '8' && digit[1] == '\0')) {
            key = n.key;
            alt = digit[0] != '\0' && with_alt(digit[0] - '0');
            return true;
        }
    }
    return false;
}

}  // namespace display::terminal_sequences
