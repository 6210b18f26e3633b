// Reading a PSF console font file (version 1 or 2, uncompressed) of 8 x 16 glyphs through its
// Unicode table: the build's source of the X11 display's glyphs (x11_font_generate.cpp).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/x11/x11_font.h"

namespace display::x11_font::psf {

struct File {
    std::vector<Glyph> glyphs;
    // Each character the Unicode table names, to its glyph's index (sequences are left out).
    std::unordered_map<char32_t, uint32_t> index;
};

// Reads the font at `path`; false with a one-line reason.
bool read(const std::string& path, File& font, std::string& why);

}  // namespace display::x11_font::psf
