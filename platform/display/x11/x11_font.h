// The X11 display's cell font: 8 x 16 glyphs built into the program, taken at build time from a
// PSF console font (x11_font_generate.cpp), with drawn stand-ins for the characters of code page
// 437 it lacks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/display/display.h"

namespace display::x11_font {

// A glyph fills a cell.
constexpr int glyph_width = cell_width;
constexpr int glyph_height = cell_height;

// One byte per row, top first; the high bit is the leftmost pixel.
using Glyph = std::array<uint8_t, glyph_height>;

struct FontGlyph {
    char32_t ch;
    Glyph glyph;
};

// The console font's glyphs for the characters the display shows, sorted by character (the
// build's generated x11_font_glyphs.cpp).
std::span<const FontGlyph> font_glyphs();

// The glyph drawn for `ch` in place of the font's (x11_glyphs.cpp): code page 437's graphic
// characters that console fonts lack, and solid triangles; null for other characters.
const Glyph* drawn_glyph(char32_t ch);

class Font {
  public:
    Font();
    // The glyph that shows `ch`: a drawn one, else the font's own, else the font's replacement
    // glyph (or a hollow box when it has none).
    const Glyph& glyph(char32_t ch) const;
    // Whether `ch` has a glyph of its own or a drawn one, rather than the replacement.
    bool covers(char32_t ch) const;

  private:
    // The first 256 characters, looked up on every cell, without a search.
    std::array<const Glyph*, 256> low_{};
    const Glyph* replacement_;
};

}  // namespace display::x11_font
