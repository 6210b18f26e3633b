// Scroll bars by pixel for the X11 display: the track, and the arrows and the thumb as raised
// buttons, scaled by a whole number, into a 32-bit image.
#pragma once

#include <cstdint>

#include "platform/display/display.h"
#include "platform/display/x11/x11_draw.h"

namespace display::x11_bars {

// Pixel values of the bars' colours in the image's format.
struct Colours {
    uint32_t face;    // buttons, and every other pixel of the track
    uint32_t light;   // the buttons' lit edges, and the track's other pixels
    uint32_t shadow;  // the buttons' inner shaded edges
    uint32_t dark;    // their outer shaded edges, and the arrows
};
// `pack` turns 0xRRGGBB into a pixel value.
template <typename Pack>
Colours colours(Pack pack) {
    return Colours{pack(0xC0C0C0), pack(0xFFFFFF), pack(0x808080), pack(0x000000)};
}

// Draws `bar` (unscaled pixels) into the image.
void draw(const BarView& bar, const Colours& colours, int scale, x11_draw::Image image);

}  // namespace display::x11_bars
