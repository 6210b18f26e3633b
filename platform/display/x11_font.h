// The X11 display's cell font: 8 x 16 glyphs loaded at run time from a PSF console font through
// its Unicode table, with drawn stand-ins for the characters of code page 437 it lacks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace display::x11_font {

constexpr int glyph_width = 8;
constexpr int glyph_height = 16;
// Debian's console-setup-linux: 512 glyphs of 8 x 16 with a Unicode table.
constexpr const char* default_path = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

// One byte per row, top first; the high bit is the leftmost pixel.
using Glyph = std::array<uint8_t, glyph_height>;

class Font {
  public:
    // Reads a PSF (version 1 or 2, gzip-compressed or not) font of 8 x 16 glyphs with a Unicode
    // table; false with a one-line reason.
    bool load(const std::string& path, std::string& why);
    // The glyph that shows `ch`: a drawn one, else the font's own, else the font's replacement
    // glyph (or a hollow box when it has none).
    const Glyph& glyph(char32_t ch) const;
    // Whether `ch` has a glyph of its own or a drawn one, rather than the replacement.
    bool covers(char32_t ch) const;

  private:
    std::vector<Glyph> glyphs_;
    std::unordered_map<char32_t, uint32_t> index_;
    // The first 256 characters, looked up on every cell, without hashing.
    std::array<const Glyph*, 256> low_{};
    const Glyph* replacement_ = nullptr;
};

// The glyph drawn for `ch` in place of the font's (x11_glyphs.cpp): code page 437's graphic
// characters that console fonts lack, and solid triangles; null for other characters.
const Glyph* drawn_glyph(char32_t ch);

}  // namespace display::x11_font
