// Characters to keys, shared by the displays: the virtual key of the key that types a character,
// for displays that learn of a key press by what it typed.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace display {

// The key that types `ch` on its own: Enter, Backspace, Tab and Escape for their characters, a
// letter's or digit's key, the space bar; 0 for any other character, so that no character is
// taken for a cursor key whose code it shares.
uint16_t key_of(char32_t ch);
// The key a control character (0 to 31) is typed with while Ctrl is held: Ctrl+J types 10,
// Ctrl+@ types 0.
uint16_t control_key_of(char32_t ch);
// A key event: `vk` (0 for none) producing `ch` (-1 for none).
Event key_event(uint16_t vk, int16_t ch, bool alt = false);

}  // namespace display
