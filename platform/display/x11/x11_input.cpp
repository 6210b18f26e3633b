// Key presses of the X11 display to virtual keys and characters.
#include "platform/display/x11/x11_input.h"

#include <X11/keysym.h>

#include "platform/display/keys.h"

namespace display::x11_input {
namespace {

// Keys that move or edit, with the character they type (-1: none). The keypad's keys with Num
// Lock off are the same keys.
constexpr struct {
    KeySym sym;
    uint16_t vk;
    int16_t ch;
} special_keys[] = {
    {XK_Return, key::enter, 13},    {XK_KP_Enter, key::enter, 13},
    {XK_BackSpace, key::back, 8},   {XK_Tab, key::tab, 9},
    {XK_ISO_Left_Tab, key::tab, 9}, {XK_Escape, key::escape, 27},
    {XK_Prior, key::page_up, -1},   {XK_KP_Prior, key::page_up, -1},
    {XK_Next, key::page_down, -1},  {XK_KP_Next, key::page_down, -1},
    {XK_Home, key::home, -1},       {XK_KP_Home, key::home, -1},
    {XK_End, key::end, -1},         {XK_KP_End, key::end, -1},
    {XK_Left, key::left, -1},       {XK_KP_Left, key::left, -1},
    {XK_Right, key::right, -1},     {XK_KP_Right, key::right, -1},
    {XK_Up, key::up, -1},           {XK_KP_Up, key::up, -1},
    {XK_Down, key::down, -1},       {XK_KP_Down, key::down, -1},
    {XK_Delete, key::del, -1},      {XK_KP_Delete, key::del, -1},
    {XK_F4, key::f4, -1},
};

// The character a keysym stands for beyond Latin-1: keysyms 0x01000000 + U are Unicode U, and
// the euro sign has a keysym of its own.
int unicode_of(KeySym sym) {
    if (sym >= 0x01000100 && sym <= 0x01007FFF) {
        return static_cast<int>(sym - 0x01000000);
    }
    if (sym == XK_EuroSign) {
        return 0x20AC;
    }
    return -1;
}

}  // namespace

Event key_event(KeySym sym, int typed, bool alt) {
    Event e;
    e.kind = Event::Kind::key;
    e.alt = alt;
    for (const auto& k : special_keys) {
        if (k.sym == sym) {
            e.vk = k.vk;
            e.ch = k.ch;
            return e;
        }
    }
    int ch = typed >= 0 ? typed : unicode_of(sym);
    if (ch >= 1 && ch < 32) {
        // Ctrl+letter: the letter's key, producing the control character (Ctrl+J is 10).
        e.vk = control_key_of(static_cast<char32_t>(ch));
        e.ch = static_cast<int16_t>(ch);
        return e;
    }
    if (ch >= 32 && ch != 127) {
        e.vk = key_of(static_cast<char32_t>(ch));
        e.ch = static_cast<int16_t>(ch);
    }
    return e;
}

CopyKey copy_key(KeySym sym, unsigned state) {
    if ((state & ControlMask) == 0 || (state & Mod1Mask) != 0) {
        return CopyKey::none;
    }
    if (sym == XK_Insert || sym == XK_KP_Insert) {
        return CopyKey::copy;
    }
    if (sym == XK_c || sym == XK_C) {
        return (state & ShiftMask) != 0 ? CopyKey::copy : CopyKey::copy_or_close;
    }
    return CopyKey::none;
}

}  // namespace display::x11_input
