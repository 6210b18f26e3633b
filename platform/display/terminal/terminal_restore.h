// Giving the terminal back on every way out of the terminal display: a normal stop, std::exit,
// an exception that ends the program, a crash or a fatal signal; and around a job-control stop.
// Also the SIGWINCH self-pipe, through which the terminal's size changes wake up a wait.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "platform/display/display.h"

namespace display::terminal_restore {

// Button-event tracking (motion only while a button is held) in the SGR form, which has no limit
// on columns; and off again, with every other mouse mode.
constexpr const char* mouse_on = "\033[?1002h\033[?1006h";
constexpr const char* mouse_off = "\033[?1000l\033[?1002l\033[?1003l\033[?1006l";

// What has to be undone, kept where a signal handler can reach it: the terminal's modes as they
// were found and the bytes that leave the full-screen, keypad and mouse modes.
struct Restore {
    volatile sig_atomic_t active = 0;
    int input = STDIN_FILENO;  // the terminal keys are read from
    termios modes{};
    bool have_modes = false;
    char bytes[256] = {};
    size_t length = 0;
};

extern Restore restore;

// The terminal's size changes arrive through this pipe, so that a wait wakes up for them.
extern int winch_pipe[2];
extern volatile sig_atomic_t winch_pending;

void append_restore(const char* bytes);
// Async-signal-safe: writes the prepared bytes and puts the modes back, once.
void restore_now();

void install_handlers();
void remove_handlers();
// After newterm, which installs ncurses' handler when the stop signal was not ignored.
void wrap_stop_handler();
void unwrap_stop_handler();

bool open_winch_pipe();
void drain_winch_pipe();

// The display that is running, for the backstops to stop; null when none is.
extern Display* running_terminal;
// Installs, once per process, the backstops for ways out that pass no stop().
void install_backstops();

}  // namespace display::terminal_restore
