// Keys of the X11 display: a key press, as the keyboard map resolved it, to the window system's
// key event. Kept apart from the display so that tests can feed it.
#pragma once

#include <X11/X.h>

#include <cstdint>

#include "platform/display/display.h"

namespace display::x11_input {

// The event for a press of `sym` that typed `typed` (a Latin-1 byte from the keyboard map,
// control characters included, or -1), with Alt held or not. Kind::key with vk 0 and ch -1 when
// the key means nothing to the window system.
Event key_event(KeySym sym, int typed, bool alt);

// What a key press with modifiers `state` asks of the selection: Ctrl+Shift+C and Ctrl+Insert
// copy it; Ctrl+C copies it when there is one and otherwise asks to close the window, as it does
// in the terminal display.
enum class CopyKey : uint8_t { none, copy, copy_or_close };
CopyKey copy_key(KeySym sym, unsigned state);

}  // namespace display::x11_input
