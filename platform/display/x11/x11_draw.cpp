// Drawing glyphs and the caret into the X11 display's images.
#include "platform/display/x11/x11_draw.h"

namespace display::x11_draw {
namespace {

// Turns roles into colours and cells into pixels. colours_of supplies the 0xRRGGBB pairs from
// which a Palette is packed, and draw_cell then indexes that palette by the cell's role. invert
// works on pixels already drawn, so it has to come after the cell it covers. Nothing here clips,
// so every coordinate must lie inside the image.
constexpr uint32_t black = 0x000000;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t grey = 0xC0C0C0;
constexpr uint32_t blue = 0x000080;
constexpr uint32_t cyan = 0x008080;

}  // namespace

Colours colours_of(Role role) {
    switch (role) {
        case Role::desktop:
            return {black, cyan};
        case Role::caption_active:
        case Role::button_focused:
            return {white, blue};
        case Role::client:
        case Role::box_text:
            return {black, white};
        default:  // frame, inactive caption, caption boxes, scroll bars, buttons
            return {black, grey};
    }
}

void draw_cell(const x11_font::Font& font, const Palette& palette, const Cell& cell, int col,
               int row, int scale, Image image) {
    const x11_font::Glyph& glyph = font.glyph(cell.ch);
    auto role = static_cast<size_t>(cell.role);
    uint32_t fg = palette.fg[role];
    uint32_t bg = palette.bg[role];
    int width = x11_font::glyph_width * scale;
    // Stride counts pixels, not bytes. The cast comes first so that the whole product is computed
    // in size_t. At scale 2, row 3 starts 6 glyph heights down.
    uint32_t* top = image.pixels +
                    static_cast<size_t>(row) * x11_font::glyph_height * scale * image.stride +
                    static_cast<size_t>(col) * width;
    for (int y = 0; y < x11_font::glyph_height; ++y) {
        uint8_t bits = glyph[y];
        uint32_t* line = top + static_cast<size_t>(y) * scale * image.stride;
        for (int x = 0; x < x11_font::glyph_width; ++x) {
            // The highest bit is the leftmost pixel: 0x42 sets columns 1 and 6. Clear bits paint
            // the background, so a cell fully overwrites what was there.
            uint32_t pixel = (bits & (0x80 >> x)) ? fg : bg;
            for (int s = 0; s < scale; ++s) {
                line[x * scale + s] = pixel;
            }
        }
        // The other rows of a scaled glyph row are copies of the first.
        for (int s = 1; s < scale; ++s) {
            uint32_t* copy = line + static_cast<size_t>(s) * image.stride;
            for (int x = 0; x < width; ++x) {
                copy[x] = line[x];
            }
        }
    }
}

void invert(int x, int y, int width, int height, int scale, Image image) {
    for (int row = y * scale; row < (y + height) * scale; ++row) {
        uint32_t* line = image.pixels + static_cast<size_t>(row) * image.stride;
        for (int col = x * scale; col < (x + width) * scale; ++col) {
            // Flips the low 24 bits and keeps the top byte. A second call with the same rectangle
            // restores the pixels.
            line[col] ^= 0x00FFFFFF;
        }
    }
}

}  // namespace display::x11_draw
