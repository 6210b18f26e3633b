// Input of the terminal display: the characters and keys that ncurses decodes become the
// window system's input events. Kept apart from the display so that tests can feed it.
//
// What ncurses does not decode is put together here: the mouse reports (the SGR form
// "ESC [ < b ; x ; y M/m" and the older "ESC [ M b x y", both passed on character by character:
// the display removes ncurses' own key for them, which names one form or the other by TERM), the
// keys its terminfo entry for TERM does not know (terminal_sequences.h), and a key with Alt sent
// as Escape followed by the key. The rest of a sequence may come in a later read (a terminal
// multiplexer can split one), so its start waits a short time before it is taken as keys.
#pragma once

// The KEY_ codes an Input carries.
#include <curses.h>

#include <chrono>
#include <cwchar>
#include <vector>

#include "platform/display/display.h"

namespace display::terminal_input {

using Clock = std::chrono::steady_clock;

// How long the start of an escape sequence waits for its rest; ncurses waits as long for the
// byte after an Escape (its ESCDELAY).
constexpr int escape_delay_ms = 25;
constexpr auto sequence_wait = std::chrono::milliseconds(escape_delay_ms);

// One character, or one key (a KEY_ code), as wget_wch returned it; a key ncurses knows by a name
// of TERM's own comes as the KEY_ code of its name (terminal_sequences::named_key), maybe with Alt.
struct Input {
    wint_t ch;
    bool function;
    bool alt = false;
};

class Decoder {
  public:
    // Takes what one wget_wch call returned at `now`, appending the events it completes.
    void take(Input in, Clock::time_point now, std::vector<Event>& out);
    // After a read: the start of a sequence that has waited too long for its rest is keys (an
    // Escape that nothing followed is the Escape key).
    void finish_read(Clock::time_point now, std::vector<Event>& out);
    // How long a wait may sleep before finish_read has something to do; -1 for no limit.
    int wait_limit_ms(Clock::time_point now) const;

  private:
    bool waiting() const { return older_mouse_ || !pending_.empty(); }
    void take_older_mouse(Input in, Clock::time_point now, std::vector<Event>& out);
    void continue_sequence(Input in, Clock::time_point now, std::vector<Event>& out);
    void take_again(Input in, Clock::time_point now, std::vector<Event>& out);
    void emit_key(Input in, std::vector<Event>& out);
    void mouse_report(int code, int col, int row, bool release, Clock::time_point now,
                      std::vector<Event>& out);

    // The start of an escape sequence whose rest has not been read yet; or, when older_mouse_,
    // the characters of an older mouse report after its prefix.
    std::vector<wint_t> pending_;
    bool older_mouse_ = false;
    Clock::time_point pending_since_{};
    // The mouse: whether the left button is held, and the last press for double-clicks.
    bool button_held_ = false;
    int last_press_col_ = -1;
    int last_press_row_ = -1;
    Clock::time_point last_press_{};
};

}  // namespace display::terminal_input
