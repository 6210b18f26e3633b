// Input of the X11 display: what the keyboard map resolved becomes the virtual key and character
// the console expects; the display's name becomes the screen instances share.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/display/x11/x11.h"
#include "platform/display/x11/x11_input.h"
#include "platform/win.h"

namespace {

TEST(X11Keys, KeysymsBecomeVirtualKeysAndCharacters) {
    const struct {
        const char* name;
        KeySym sym;
        // The character the key press gave, or -1 for none. It does not decide ch alone: the euro
        // sign has -1 here yet yields 0x20AC from its keysym, while Delete's 127 is dropped to -1.
        int typed;
        bool alt;
        // Letters give their capital's code whatever the case or Ctrl, so Ctrl+J keeps 'J' beside
        // character 10. 0 means no virtual key: '(' is 0x28, the same number as VK_DOWN, so
        // passing its code through would move the cursor.
        uint16_t vk;
        // The expected character, -1 for none. A Unicode keysym is the code point plus 0x01000000,
        // so 0x01000142 must come out as 0x142.
        int16_t ch;
    } cases[] = {
        {"letter", XK_a, 'a', false, 'A', 'a'},
        {"capital", XK_A, 'A', false, 'A', 'A'},
        {"digit", XK_7, '7', false, '7', '7'},
        {"space", XK_space, ' ', false, VK_SPACE, ' '},
        // Punctuation whose codes are those of cursor keys must not become them.
        {"parenthesis", XK_parenleft, '(', false, 0, '('},
        {"Latin-1 letter", XK_eacute, 0xE9, false, 0, 0xE9},
        {"euro sign", XK_EuroSign, -1, false, 0, 0x20AC},
        {"Unicode keysym", 0x01000142, -1, false, 0, 0x142},
        {"Ctrl+J", XK_j, 10, false, 'J', 10},
        {"Return", XK_Return, 13, false, VK_RETURN, 13},
        {"keypad Enter", XK_KP_Enter, 13, false, VK_RETURN, 13},
        {"BackSpace", XK_BackSpace, 8, false, VK_BACK, 8},
        {"Escape", XK_Escape, 27, false, VK_ESCAPE, 27},
        {"Tab", XK_Tab, 9, false, VK_TAB, 9},
        {"Page Up", XK_Prior, -1, false, VK_PRIOR, -1},
        {"keypad Page Down", XK_KP_Next, -1, false, VK_NEXT, -1},
        {"Home", XK_Home, -1, false, VK_HOME, -1},
        {"End", XK_End, -1, false, VK_END, -1},
        {"Left", XK_Left, -1, false, VK_LEFT, -1},
        {"Down", XK_Down, -1, false, VK_DOWN, -1},
        {"Delete", XK_Delete, 127, false, VK_DELETE, -1},
        {"Alt+F4", XK_F4, -1, true, VK_F4, -1},
        {"Shift alone", XK_Shift_L, -1, false, 0, -1},
        {"F1", XK_F1, -1, false, 0, -1},
    };
    for (const auto& c : cases) {
        display::Event e = display::x11_input::key_event(c.sym, c.typed, c.alt);
        EXPECT_EQ(e.kind, display::Event::Kind::key) << c.name;
        EXPECT_EQ(e.vk, c.vk) << c.name;
        EXPECT_EQ(e.ch, c.ch) << c.name;
        EXPECT_EQ(e.alt, c.alt) << c.name;
    }
}

TEST(X11Keys, CopyKeysAreCtrlShiftCCtrlInsertAndCtrlC) {
    using display::x11_input::CopyKey;
    const struct {
        const char* name;
        KeySym sym;
        // The modifier bits decide, not the keysym's case: XK_C with Ctrl and Caps Lock is still
        // plain Ctrl+C, and only ShiftMask turns it into the copy key. Mod1Mask rules the
        // combination out.
        unsigned state;
        CopyKey key;
    } cases[] = {
        {"Ctrl+Shift+C", XK_C, ControlMask | ShiftMask, CopyKey::copy},
        {"Ctrl+Insert", XK_Insert, ControlMask, CopyKey::copy},
        {"Ctrl+Insert on the keypad", XK_KP_Insert, ControlMask, CopyKey::copy},
        {"Ctrl+C", XK_c, ControlMask, CopyKey::copy_or_close},
        {"Ctrl+C with Caps Lock", XK_C, ControlMask | LockMask, CopyKey::copy_or_close},
        {"C", XK_c, 0, CopyKey::none},
        {"Shift+C", XK_C, ShiftMask, CopyKey::none},
        {"Insert", XK_Insert, 0, CopyKey::none},
        {"Ctrl+Alt+C", XK_c, ControlMask | Mod1Mask, CopyKey::none},
        {"Ctrl+V", XK_v, ControlMask, CopyKey::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display::x11_input::copy_key(c.sym, c.state), c.key) << c.name;
    }
}

TEST(X11Screen, EverySpellingOfADisplayNamesOneScreen) {
    const struct {
        const char* name;
        // The form is "x11 host:display.screen". A missing screen number counts as 0 and a local
        // "unix" or "unix/unix" host is dropped, as is the "tcp/" prefix, so ":0" and "unix:0"
        // agree. A name without a colon, or with a missing or non-numeric number, gives the empty
        // string.
        const char* identity;
    } cases[] = {
        {":0", "x11 :0.0"},
        {":0.0", "x11 :0.0"},
        {"unix:0", "x11 :0.0"},
        {"unix/unix:0.0", "x11 :0.0"},
        {":0.1", "x11 :0.1"},
        {":1", "x11 :1.0"},
        {"otherhost:0", "x11 otherhost:0.0"},
        {"tcp/otherhost:10.0", "x11 otherhost:10.0"},
        {"", ""},
        {"0", ""},
        {":x", ""},
        {":0.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display::x11_screen_identity(c.name), c.identity) << c.name;
    }
}

}  // namespace
