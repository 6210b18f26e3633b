// The terminal display: the whole terminal is the screen, one character cell per cell, drawn with
// ncursesw; keys and the mouse become input events.
#pragma once

#include <memory>

#include "platform/display/display.h"

namespace display {

// A display on the controlling terminal (standard input and output).
std::unique_ptr<Display> make_terminal();

}  // namespace display
