// Cells to pixels for the X11 display: each cell's glyph in its role's colours (the terminal's
// light scheme), scaled by a whole number, and the solid caret, into a 32-bit image.
#pragma once

#include <cstdint>

#include "platform/display/display.h"
#include "platform/display/x11/x11_font.h"

namespace display::x11_draw {

constexpr int role_count = static_cast<int>(Role::button_focused) + 1;

// A role's colours as 0xRRGGBB.
struct Colours {
    uint32_t fg;
    uint32_t bg;
};
Colours colours_of(Role role);

// Pixel values of each role's colours in the image's format.
struct Palette {
    uint32_t fg[role_count];
    uint32_t bg[role_count];
};
// `pack` turns 0xRRGGBB into a pixel value.
template <typename Pack>
Palette palette(Pack pack) {
    Palette p{};
    for (int i = 0; i < role_count; ++i) {
        Colours c = colours_of(static_cast<Role>(i));
        p.fg[i] = pack(c.fg);
        p.bg[i] = pack(c.bg);
    }
    return p;
}

// A 32-bit image: `stride` pixels from one row to the next.
struct Image {
    uint32_t* pixels;
    int stride;
};

// Draws `cell` at cell (col, row) of the image.
void draw_cell(const x11_font::Font& font, const Palette& palette, const Cell& cell, int col,
               int row, int scale, Image image);
// Inverts the unscaled pixel rectangle (x, y, width, height), as a solid caret does.
void invert(int x, int y, int width, int height, int scale, Image image);

}  // namespace display::x11_draw
