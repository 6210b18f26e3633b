// Key presses of the X11 display to virtual keys and characters.
#include "platform/display/x11/x11_input.h"

#include <X11/keysym.h>

#include "platform/win.h"

namespace display::x11_input {
namespace {

// Keys that move or edit, with the character they type (-1: none). The keypad's keys with Num
// Lock off are the same keys.
constexpr struct {
    KeySym sym;
    uint16_t vk;
    int16_t ch;
} special_keys[] = {
    {XK_Return, VK_RETURN, 13}, {XK_KP_Enter, VK_RETURN, 13}, {XK_BackSpace, VK_BACK, 8},
    {XK_Tab, VK_TAB, 9},        {XK_ISO_Left_Tab, VK_TAB, 9}, {XK_Escape, VK_ESCAPE, 27},
    {XK_Prior, VK_PRIOR, -1},   {XK_KP_Prior, VK_PRIOR, -1},  {XK_Next, VK_NEXT, -1},
    {XK_KP_Next, VK_NEXT, -1},  {XK_Home, VK_HOME, -1},       {XK_KP_Home, VK_HOME, -1},
    {XK_End, VK_END, -1},       {XK_KP_End, VK_END, -1},      {XK_Left, VK_LEFT, -1},
    {XK_KP_Left, VK_LEFT, -1},  {XK_Right, VK_RIGHT, -1},     {XK_KP_Right, VK_RIGHT, -1},
    {XK_Up, VK_UP, -1},         {XK_KP_Up, VK_UP, -1},        {XK_Down, VK_DOWN, -1},
    {XK_KP_Down, VK_DOWN, -1},  {XK_Delete, VK_DELETE, -1},   {XK_KP_Delete, VK_DELETE, -1},
    {XK_F4, VK_F4, -1},
};

// Virtual key of a plain character key, as the platform's keyboard gives it.
uint16_t vk_of_char(int ch) {
    if (ch >= 'a' && ch <= 'z') {
        return static_cast<uint16_t>(ch - 'a' + 'A');
    }
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ') {
        return static_cast<uint16_t>(ch);
    }
    return 0;
}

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
        e.vk = static_cast<uint16_t>('A' + ch - 1);
        e.ch = static_cast<int16_t>(ch);
        return e;
    }
    if (ch >= 32 && ch != 127) {
        e.vk = vk_of_char(ch);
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
