// Input of the terminal display: the characters and keys that ncurses decodes become the
// window system's input events. Kept apart from the display so that tests can feed it.
//
// Two things ncurses cannot decode are put together here: the mouse reports (the SGR form
// "ESC [ < b ; x ; y M/m", which ncurses passes on character by character, and the older
// "ESC [ M b x y", whose prefix it reports as KEY_MOUSE), and Alt+F4 sent as Escape followed by
// F4. The rest of a sequence may come in a later read (a terminal multiplexer can split one), so
// its start waits a short time before it is taken as keys.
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

// One character, or one key (a KEY_ code), as wget_wch returned it.
struct Input {
    wint_t ch;
    bool function;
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
    bool continues_sgr_mouse(Input in) const;
    void finish_sgr_mouse(Clock::time_point now, std::vector<Event>& out);
    void flush_pending(std::vector<Event>& out);
    void emit_key(Input in, std::vector<Event>& out);
    void mouse_report(int code, int col, int row, bool release, Clock::time_point now,
                      std::vector<Event>& out);

    // The start of an escape sequence whose rest has not been read yet.
    std::vector<Input> pending_;
    Clock::time_point pending_since_{};
    // The mouse: whether the left button is held, and the last press for double-clicks.
    bool button_held_ = false;
    int last_press_col_ = -1;
    int last_press_row_ = -1;
    Clock::time_point last_press_{};
};

}  // namespace display::terminal_input
