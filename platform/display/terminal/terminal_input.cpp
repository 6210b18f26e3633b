// Decoding the terminal's characters and keys into input events: keys by what they type, the
// mouse reports ncurses passes on, and double-clicks.
#include "platform/display/terminal/terminal_input.h"

#include <algorithm>

namespace display::terminal_input {
namespace {

// Two presses on one cell this close together are a double-click.
constexpr auto double_click = std::chrono::milliseconds(400);

constexpr wint_t ctrl_c = 3;

// Virtual key of a plain character key, as the platform's keyboard gives it.
uint16_t vk_of_char(wint_t ch) {
    if (ch >= 'a' && ch <= 'z') {
        return static_cast<uint16_t>(ch - 'a' + 'A');
    }
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ') {
        return static_cast<uint16_t>(ch);
    }
    return 0;
}

Event key_event(uint16_t vk, int16_t ch, bool alt = false) {
    Event e;
    e.kind = Event::Kind::key;
    e.vk = vk;
    e.ch = ch;
    e.alt = alt;
    return e;
}

// A character from the terminal: control characters as the keys that type them.
Event char_event(wint_t ch) {
    switch (ch) {
        case 13:
            return key_event(VK_RETURN, 13);
        case 8:
        case 127:
            return key_event(VK_BACK, 8);
        case 9:
            return key_event(VK_TAB, 9);
        case 27:
            return key_event(VK_ESCAPE, 27);
        default:
            break;
    }
    if (ch < 32) {
        // Ctrl+letter: the letter's key, producing the control character (Ctrl+J is 10).
        return key_event(static_cast<uint16_t>('A' + ch - 1), static_cast<int16_t>(ch));
    }
    // Characters beyond 16 bits have no byte in either code page.
    int16_t value = ch <= 0x7FFF ? static_cast<int16_t>(ch) : -1;
    return key_event(vk_of_char(ch), value);
}

// The function keys the window system has use for, as the key events they are.
struct FunctionKey {
    wint_t key;
    uint16_t vk;
    int16_t ch = -1;
    bool alt = false;
};
constexpr FunctionKey function_keys[] = {
    {KEY_PPAGE, VK_PRIOR},
    {KEY_NPAGE, VK_NEXT},
    {KEY_HOME, VK_HOME},
    {KEY_END, VK_END},
    {KEY_LEFT, VK_LEFT},
    {KEY_RIGHT, VK_RIGHT},
    {KEY_UP, VK_UP},
    {KEY_DOWN, VK_DOWN},
    {KEY_DC, VK_DELETE},
    // The same keys with Shift, where the terminal reports them as keys of their own.
    {KEY_SPREVIOUS, VK_PRIOR},
    {KEY_SNEXT, VK_NEXT},
    {KEY_SHOME, VK_HOME},
    {KEY_SEND, VK_END},
    {KEY_SLEFT, VK_LEFT},
    {KEY_SRIGHT, VK_RIGHT},
    {KEY_SR, VK_UP},
    {KEY_SF, VK_DOWN},
    {KEY_BACKSPACE, VK_BACK, 8},
    {KEY_ENTER, VK_RETURN, 13},
    {KEY_BTAB, VK_TAB},
    {KEY_F(4), VK_F4},
    {KEY_F(52), VK_F4, -1, true},  // Alt+F4 as xterm reports it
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
        out.push_back(key_event(VK_F4, -1, true));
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
