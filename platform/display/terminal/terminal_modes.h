// The modes to give a terminal back with when several instances run on it: those it had before
// the first of them took it over, given back by whichever of them ends last.
#pragma once

#include <termios.h>

namespace display::terminal_modes {

// Whether `modes` have everything off that the terminal display's raw modes turn off (and its
// read of one byte at a time): a terminal found so was made so by an instance, one still running
// or one that was killed, and is never taken to be as it was.
bool are_raw(const termios& modes);

// Counts this process among the instances running on the terminal `fd`, until give_back(),
// release() or its end, however it ends; `modes` are those the terminal had before the first of
// them. False when `fd` has no modes.
bool take(int fd, termios& modes);
// Leaves them; the last to leave puts `modes` back on `fd`, `when` as tcsetattr takes it.
// Async-signal-safe.
void give_back(int fd, const termios& modes, int when);
// Leaves them without giving anything back: the display did not start.
void release();

}  // namespace display::terminal_modes
