// Decoding the terminal's characters and keys into input events: keys by what they type, the
// mouse reports ncurses passes on, and double-clicks.
#include "platform/display/terminal/terminal_input.h"

#include <algorithm>

#include "platform/display/keys.h"

namespace display::terminal_input {
namespace {

// Two presses on one cell this close together are a double-click.
constexpr auto double_click = std::chrono::milliseconds(400);

constexpr wint_t ctrl_c = 3;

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
    bool alt = false;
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
    {KEY_F(52), key::f4, -1, true},  // Alt+F4 as xterm reports it
};

// A function key from the terminal; vk 0 for keys the window system has no use for.
Event function_key_event(wint_t key) {
    for (const FunctionKey& k : function_keys) {
        if (k.key == key) {
            return key_event(k.vk, k.ch, k.alt);
        }
    }
    return key_event(0, -1);
}

}  // namespace

void Decoder::take(Input in, Clock::time_point now, std::vector<Event>& out) {
    if (pending_.empty()) {
        if ((!in.function && in.ch == 27) || (in.function && in.ch == KEY_MOUSE)) {
            pending_.push_back(in);
            pending_since_ = now;
        } else {
            emit_key(in, out);
        }
        return;
    }
    if (pending_[0].function) {  // KEY_MOUSE: three bytes follow
        pending_.push_back(in);
        if (pending_.size() == 4) {
            mouse_report(static_cast<int>(pending_[1].ch) - 32,
                         static_cast<int>(pending_[2].ch) - 33,
                         static_cast<int>(pending_[3].ch) - 33, false, now, out);
            pending_.clear();
        }
        return;
    }
    if (pending_.size() == 1 && in.function && in.ch == KEY_F(4)) {
        out.push_back(key_event(key::f4, -1, true));
        pending_.clear();
        return;
    }
    if (continues_sgr_mouse(in)) {
        pending_.push_back(in);
        if (in.ch == 'M' || in.ch == 'm') {
            finish_sgr_mouse(now, out);
        }
        return;
    }
    flush_pending(out);
    take(in, now, out);
}

void Decoder::finish_read(Clock::time_point now, std::vector<Event>& out) {
    if (!pending_.empty() && now - pending_since_ >= sequence_wait) {
        flush_pending(out);
    }
}

int Decoder::wait_limit_ms(Clock::time_point now) const {
    if (pending_.empty()) {
        return -1;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(pending_since_ + sequence_wait - now);
    return static_cast<int>(std::max<long>(left.count(), 0) + 1);
}

bool Decoder::continues_sgr_mouse(Input in) const {
    if (in.function) {
        return false;
    }
    size_t n = pending_.size();
    if (n == 1) {
        return in.ch == '[';
    }
    if (n == 2) {
        return in.ch == '<';
    }
    bool digit = in.ch >= '0' && in.ch <= '9';
    return n < 24 && (digit || in.ch == ';' || in.ch == 'M' || in.ch == 'm');
}

void Decoder::finish_sgr_mouse(Clock::time_point now, std::vector<Event>& out) {
    int values[3] = {0, 0, 0};
    int index = 0;
    for (size_t i = 3; i + 1 < pending_.size(); ++i) {
        wint_t ch = pending_[i].ch;
        if (ch == ';') {
            ++index;
        } else if (index < 3) {
            // The terminal's numbers are cells; a longer run of digits saturates far off the
            // screen instead of overflowing.
            values[index] = std::min(values[index] * 10 + static_cast<int>(ch - '0'), 1'000'000);
        }
    }
    bool release = pending_.back().ch == 'm';
    pending_.clear();
    if (index == 2) {
        mouse_report(values[0], values[1] - 1, values[2] - 1, release, now, out);
    }
}

// Bytes held back as the start of a sequence that did not come: the keys they are.
void Decoder::flush_pending(std::vector<Event>& out) {
    for (const Input& in : pending_) {
        if (!in.function) {
            emit_key(in, out);
        }
    }
    pending_.clear();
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
    Event e = in.function ? function_key_event(in.ch) : char_event(in.ch);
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
