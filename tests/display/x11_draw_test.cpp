// Cells to pixels on the X11 display: a cell's glyph in its role's colours at each scale, and
// the caret's inversion.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display/x11/x11_draw.h"
#include "platform/display/x11/x11_font.h"

namespace {

using display::Cell;
using display::Role;
namespace x11_draw = display::x11_draw;
namespace x11_font = display::x11_font;

// The callback returns each colour as its own pixel value, so what draw_cell writes can be
// compared directly with the entries of colours_of.
x11_draw::Palette rgb_palette() {
    return x11_draw::palette([](uint32_t rgb) { return rgb; });
}

TEST(X11Draw, ACellIsItsGlyphInItsRolesColoursAtEachScale) {
    x11_font::Font font;
    x11_draw::Palette palette = rgb_palette();
    for (int scale : {1, 2, 3}) {
        // Two cells side by side; the second is drawn, the first must stay untouched.
        int stride = 2 * x11_font::glyph_width * scale;
        // The stride counts pixels, not bytes, and covers both cells. The fill value marks pixels
        // that nobody has written.
        std::vector<uint32_t> pixels(static_cast<size_t>(stride) * x11_font::glyph_height * scale,
                                     0x123456);
        Cell cell{U'A', Role::client};
        x11_draw::draw_cell(font, palette, cell, 1, 0, scale, {pixels.data(), stride});
        const x11_font::Glyph& glyph = font.glyph(U'A');
        x11_draw::Colours colours = x11_draw::colours_of(Role::client);
        for (int y = 0; y < x11_font::glyph_height * scale; ++y) {
            for (int x = 0; x < stride; ++x) {
                uint32_t want = 0x123456;
                if (x >= x11_font::glyph_width * scale) {
                    // Division undoes the magnification and the subtraction drops the first cell:
                    // with 8-pixel glyphs at scale 2, x = 19 gives 9 - 8 = 1, tested with mask
                    // 0x40.
                    int gx = x / scale - x11_font::glyph_width;
                    bool set = (glyph[y / scale] & (0x80 >> gx)) != 0;
                    want = set ? colours.fg : colours.bg;
                }
                ASSERT_EQ(pixels[static_cast<size_t>(y) * stride + x], want)
                    << "scale " << scale << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(X11Draw, TheCaretInvertsItsPixels) {
    const int scale = 2;
    const int stride = 8 * scale;
    std::vector<uint32_t> pixels(static_cast<size_t>(stride) * 16 * scale, 0xFFFFFF);
    // The rectangle is in unscaled pixels: columns 3 and 4 become x = 6 to 9 at scale 2.
    x11_draw::invert(3, 0, 2, 16, scale, {pixels.data(), stride});
    for (int y = 0; y < 16 * scale; ++y) {
        for (int x = 0; x < stride; ++x) {
            bool in_caret = x >= 3 * scale && x < 5 * scale;
            // Only the low 24 bits may flip: a full 32-bit complement of 0xFFFFFF would leave
            // 0xFF000000 and fail here.
            EXPECT_EQ(pixels[static_cast<size_t>(y) * stride + x], in_caret ? 0u : 0xFFFFFFu)
                << x << "," << y;
        }
    }
}

}  // namespace
