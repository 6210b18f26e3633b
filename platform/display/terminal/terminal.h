// The terminal display: the whole terminal is the screen, one character cell per cell, drawn with
// ncursesw; keys and the mouse become input events.
#pragma once

#include <memory>

#include "platform/display/display.h"

namespace display {

// A display on the controlling terminal (standard input and output).
std::unique_ptr<Display> make_terminal();

// Gives the terminal back as the running terminal display found it, if one runs, for a process
// about to end from a signal handler. Async-signal-safe.
void restore_terminal_now();

}  // namespace display
