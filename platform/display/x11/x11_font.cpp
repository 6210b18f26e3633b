// Finding a character's glyph among the drawn ones and the console font's built-in ones.
#include "platform/display/x11/x11_font.h"

#include <algorithm>

namespace display::x11_font {
namespace {

// Finds a glyph among the drawn ones first, then in the font table, and otherwise falls back on a
// replacement, so Font::glyph has something to return for any character. The constructor stores
// the results for low characters, misses included as null; higher ones are searched for on each
// call.
constexpr Glyph hollow_box = [] {
    Glyph g{};
    for (int r = 2; r < glyph_height - 2; ++r) {
        g[r] = (r == 2 || r == glyph_height - 3) ? 0x7E : 0x42;
    }
    return g;
}();

const Glyph* own_glyph(char32_t ch) {
    if (const Glyph* drawn = drawn_glyph(ch)) {
        return drawn;
    }
    std::span<const FontGlyph> table = font_glyphs();
    // Needs the table sorted by ascending ch. The result may be the next larger character, hence
    // the equality check.
    auto it = std::lower_bound(table.begin(), table.end(), ch,
                               [](const FontGlyph& g, char32_t c) { return g.ch < c; });
    return it != table.end() && it->ch == ch ? &it->glyph : nullptr;
}

}  // namespace

Font::Font() {
    const Glyph* replacement = own_glyph(U'\uFFFD');
    replacement_ = replacement != nullptr ? replacement : &hollow_box;
    for (char32_t ch = 0; ch < low_.size(); ++ch) {
        low_[ch] = own_glyph(ch);
    }
}

const Glyph& Font::glyph(char32_t ch) const {
    if (ch < low_.size()) {
        return low_[ch] != nullptr ? *low_[ch] : *replacement_;
    }
    const Glyph* own = own_glyph(ch);
    return own != nullptr ? *own : *replacement_;
}

bool Font::covers(char32_t ch) const {
    // False where glyph would give the replacement.
    return own_glyph(ch) != nullptr;
}

}  // namespace display::x11_font
