// The terminal display's colour scheme and the glyphs it falls back on.
#include "platform/display/terminal/terminal_look.h"

#include <cwchar>

namespace display::terminal_look {
namespace {

constexpr short bright_white = 15;

// Under a locale that cannot show it (not UTF-8), a frame glyph is drawn as the ASCII character
// nearest in shape, so that frames and scroll bars stay readable.
constexpr struct {
    char32_t glyph;
    wchar_t ascii;
} ascii_fallbacks[] = {
    {U'│', L'|'}, {U'─', L'-'}, {U'┌', L'+'}, {U'┐', L'+'}, {U'└', L'+'},
    {U'┘', L'+'}, {U'▲', L'^'}, {U'▼', L'v'}, {U'◄', L'<'}, {U'►', L'>'},
    {U'░', L'.'}, {U'█', L'#'}, {U'×', L'x'}, {U'↕', L'='},
};

wchar_t ascii_fallback(char32_t ch) {
    for (auto [glyph, ascii] : ascii_fallbacks) {
        if (glyph == ch) {
            return ascii;
        }
    }
    return L'?';
}

}  // namespace

Look look_of(Role role, bool sixteen) {
    short white = sixteen ? bright_white : COLOR_WHITE;
    short grey = COLOR_WHITE;
    switch (role) {
        case Role::desktop:
            return {COLOR_BLACK, COLOR_CYAN, A_NORMAL};
        case Role::frame:
            return {COLOR_BLACK, grey, A_NORMAL};
        case Role::caption_active:
            return {white, COLOR_BLUE, A_REVERSE | A_BOLD};
        case Role::caption_inactive:
            return {COLOR_BLACK, grey, A_BOLD};
        case Role::caption_button:
            return {COLOR_BLACK, grey, A_REVERSE};
        case Role::client:
            return {COLOR_BLACK, white, A_NORMAL};
        case Role::scroll_track:
            return {COLOR_BLACK, grey, A_NORMAL};
        case Role::scroll_thumb:
            return {COLOR_BLACK, grey, A_NORMAL};
        case Role::scroll_arrow:
            return {COLOR_BLACK, grey, A_BOLD};
        case Role::box_text:
            return {COLOR_BLACK, white, A_NORMAL};
        case Role::button:
            return {COLOR_BLACK, grey, A_NORMAL};
        case Role::button_focused:
            return {white, COLOR_BLUE, A_REVERSE | A_BOLD};
    }
    return {COLOR_BLACK, white, A_NORMAL};
}

wchar_t printable(char32_t ch) {
    auto wc = static_cast<wchar_t>(ch);
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
        return L'?';
    }
    return wcwidth(wc) == 1 ? wc : ascii_fallback(ch);
}

}  // namespace display::terminal_look
