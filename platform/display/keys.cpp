// Characters to keys, shared by the displays.
#include "platform/display/keys.h"

namespace display {

// Maps a character to the virtual key that types it, folding small letters to capitals, and packs
// key and character into an Event.
uint16_t key_of(char32_t ch) {
    switch (ch) {
        case 8:
            return key::back;
        case 9:
            return key::tab;
        case 13:
            return key::enter;
        case 27:
            return key::escape;
        default:
            break;
    }
    if (ch >= U'a' && ch <= U'z') {
        return static_cast<uint16_t>(ch - U'a' + U'A');
    }
    if ((ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9') || ch == U' ') {
        return static_cast<uint16_t>(ch);
    }
    // Punctuation and non-ASCII characters have no key here; the event's ch alone carries them.
    return 0;
}

// Control codes 1 to 26 land on A to Z: 3 + 0x40 is 0x43, the key C.
uint16_t control_key_of(char32_t ch) {
    return static_cast<uint16_t>(U'@' + ch);
}

Event key_event(uint16_t vk, int16_t ch, bool alt) {
    Event e;
    e.kind = Event::Kind::key;
    e.vk = vk;
    e.ch = ch;
    e.alt = alt;
    return e;
}

}  // namespace display
