// Decoding the terminal's characters and keys into input events: keys by what they type, the
// escape sequences ncurses passes on, mouse reports and double-clicks.
#include "platform/display/terminal/terminal_input.h"

#include <algorithm>

#include "platform/display/keys.h"
#include "platform/display/terminal/terminal_sequences.h"

namespace display::terminal_input {
namespace {

// Two presses on one cell this close together are a double-click.
constexpr auto double_click = std::chrono::milliseconds(400);

constexpr wint_t ctrl_c = 3;
constexpr wint_t escape = 27;

// A character from the terminal: control characters as the keys that type them, DEL as the
// Backspace key that sends it.
Event char_event(wint_t ch) {
    if (ch == 127) {
        return key_event(key::back, 8);
    }
    uint16_t vk = key_of(ch);
    if (vk == 0 && ch < 32) {
        vk = control_key_of(ch);
    }
    // Characters beyond 16 bits have no byte in either code page.
    return key_event(vk, ch <= 0x7FFF ? static_cast<int16_t>(ch) : int16_t{-1});
}

// The function keys the window system has use for, as the key events they are.
struct FunctionKey {
    wint_t key;
    uint16_t vk;
    int16_t ch = -1;
};
constexpr FunctionKey function_keys[] = {
    {KEY_PPAGE, key::page_up},
    {KEY_NPAGE, key::page_down},
    {KEY_HOME, key::home},
    {KEY_END, key::end},
    {KEY_LEFT, key::left},
    {KEY_RIGHT, key::right},
    {KEY_UP, key::up},
    {KEY_DOWN, key::down},
    {KEY_DC, key::del},
    // The same keys with Shift, where the terminal reports them as keys of their own.
    {KEY_SPREVIOUS, key::page_up},
    {KEY_SNEXT, key::page_down},
    {KEY_SHOME, key::home},
    {KEY_SEND, key::end},
    {KEY_SLEFT, key::left},
    {KEY_SRIGHT, key::right},
    {KEY_SR, key::up},
    {KEY_SF, key::down},
    {KEY_BACKSPACE, key::back, 8},
    {KEY_ENTER, key::enter, 13},
    {KEY_BTAB, key::tab},
    {KEY_F(4), key::f4},
};

// A function key from the terminal; vk 0 for keys the window system has no use for. F13 to F63
// are F1 to F12 with modifiers, as xterm's terminfo entry names them: F49 to F60 with Alt.
Event function_key_event(wint_t key, bool alt) {
    if (key >= KEY_F(13) && key <= KEY_F(63)) {
        int n = static_cast<int>(key - KEY_F(1));
        alt = alt || n / 12 >= 4;
        key = KEY_F(1 + n % 12);
    }
    for (const FunctionKey& k : function_keys) {
        if (k.key == key) {
            return key_event(k.vk, k.ch, alt);
        }
    }
    return key_event(0, -1);
}

}  // namespace

void Decoder::take(Input in, Clock::time_point now, std::vector<Event>& out) {
    if (older_mouse_) {
        take_older_mouse(in, now, out);
    } else if (!pending_.empty()) {
        continue_sequence(in, now, out);
    } else if (!in.function && in.ch == escape) {
        pending_.push_back(in.ch);
        pending_since_ = now;
    } else {
        emit_key(in, out);
    }
}

// Three characters: the button and the cell, each offset by 32 and the cells counted from 1.
void Decoder::take_older_mouse(Input in, Clock::time_point now, std::vector<Event>& out) {
    pending_.push_back(in.ch);
    if (pending_.size() == 3) {
        mouse_report(static_cast<int>(pending_[0]) - 32, static_cast<int>(pending_[1]) - 33,
                     static_cast<int>(pending_[2]) - 33, false, now, out);
        pending_.clear();
        older_mouse_ = false;
    }
}

void Decoder::continue_sequence(Input in, Clock::time_point now, std::vector<Event>& out) {
    if (in.function) {
        // Escape before a key ncurses decoded: that key with Alt (xterm, rxvt).
        if (pending_.size() == 1) {
            pending_.clear();
            emit_key({in.ch, true, true}, out);
        } else {
            take_again(in, now, out);
        }
        return;
    }
    pending_.push_back(in.ch);
    using Kind = terminal_sequences::Sequence::Kind;
    terminal_sequences::Sequence sequence = terminal_sequences::parse(pending_);
    if (sequence.kind == Kind::incomplete) {
        return;
    }
    if (sequence.kind == Kind::broken) {
        pending_.pop_back();
        take_again(in, now, out);
        return;
    }
    pending_.clear();
    switch (sequence.kind) {
        case Kind::key:
            emit_key({sequence.key, true, sequence.alt}, out);
            break;
        case Kind::character:
            emit_key({sequence.ch, false}, out);
            break;
        case Kind::sgr_mouse:
            mouse_report(sequence.values[0], sequence.values[1] - 1, sequence.values[2] - 1,
                         sequence.released, now, out);
            break;
        case Kind::x10_mouse:
            older_mouse_ = true;  // its time runs from its first character
            break;
        default:  // a sequence that is no key
            break;
    }
}

// What is held back cannot go on with `in`: its Escape is the key, and what followed it and `in`
// are taken anew, so that a sequence begun among them is still read.
void Decoder::take_again(Input in, Clock::time_point now, std::vector<Event>& out) {
    std::vector<wint_t> rest(pending_.begin() + 1, pending_.end());
    pending_.clear();
    emit_key({escape, false}, out);
    for (wint_t ch : rest) {
        take({ch, false}, now, out);
    }
    take(in, now, out);
}

// A sequence's start that waited too long for its rest is the keys typed; an older mouse report
// cut short is no key.
void Decoder::finish_read(Clock::time_point now, std::vector<Event>& out) {
    if (!waiting() || now - pending_since_ < sequence_wait) {
        return;
    }
    if (!older_mouse_) {
        for (wint_t ch : pending_) {
            emit_key({ch, false}, out);
        }
    }
    pending_.clear();
    older_mouse_ = false;
}

int Decoder::wait_limit_ms(Clock::time_point now) const {
    if (!waiting()) {
        return -1;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(pending_since_ + sequence_wait - now);
    return static_cast<int>(std::max<long>(left.count(), 0) + 1);
}

void Decoder::emit_key(Input in, std::vector<Event>& out) {
    // The terminal is raw, so Ctrl+C reaches here as its character: it asks to close the window,
    // as Alt+F4 and the close box do, the way out a terminal user reaches for first.
    if (!in.function && in.ch == ctrl_c) {
        Event e;
        e.kind = Event::Kind::close;
        e.reason = CloseReason::interrupt;
        out.push_back(e);
        return;
    }
    Event e = in.function ? function_key_event(in.ch, in.alt) : char_event(in.ch);
    if (e.vk != 0 || e.ch >= 0) {
        out.push_back(e);
    }
}

// One mouse report: button code `code` (xterm's: low bits the button, 32 motion, 64 wheel; the
// modifier bits 4, 8 and 16 are ignored) at a 0-based cell. A report before the first column or
// row (a byte below the offset of the older form, a 0 in the SGR form) is taken at the first.
void Decoder::mouse_report(int code, int col, int row, bool release, Clock::time_point now,
                           std::vector<Event>& out) {
    col = std::max(col, 0);
    row = std::max(row, 0);
    Event e;
    e.col = col;
    e.row = row;
    int button = code & 3;
    if (code & 64) {
        if (button > 1 || release) {
            return;
        }
        e.kind = button == 0 ? Event::Kind::wheel_up : Event::Kind::wheel_down;
    } else if (code & 32) {
        if (!button_held_) {
            return;
        }
        e.kind = Event::Kind::mouse_drag;
    } else if (release || button == 3) {
        if (!button_held_) {
            return;
        }
        button_held_ = false;
        e.kind = Event::Kind::mouse_up;
    } else if (button == 0) {
        bool twice =
            col == last_press_col_ && row == last_press_row_ && now - last_press_ < double_click;
        e.kind = twice ? Event::Kind::mouse_double : Event::Kind::mouse_down;
        last_press_col_ = twice ? -1 : col;
        last_press_row_ = row;
        last_press_ = now;
        button_held_ = true;
    } else {
        return;
    }
    out.push_back(e);
}

}  // namespace display::terminal_input
