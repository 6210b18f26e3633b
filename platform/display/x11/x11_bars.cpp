// Drawing scroll bars by pixel into the X11 display's images.
#include "platform/display/x11/x11_bars.h"

#include <algorithm>

namespace display::x11_bars {
namespace {

// Fills rectangles given in unscaled pixels.
struct Painter {
    x11_draw::Image image;
    int scale;
    void fill(int x, int y, int width, int height, uint32_t pixel) const {
        for (int row = y * scale; row < (y + height) * scale; ++row) {
            uint32_t* line = image.pixels + static_cast<size_t>(row) * image.stride;
            std::fill(line + x * scale, line + (x + width) * scale, pixel);
        }
    }
};

// A raised button: lit on its top and left edges, shaded on its bottom and right ones.
void button(const Painter& p, const Colours& c, int x, int y, int width, int height) {
    p.fill(x, y, width, height, c.face);
    if (width < 3 || height < 3) {
        return;
    }
    p.fill(x, y, width - 1, 1, c.light);
    p.fill(x, y, 1, height - 1, c.light);
    p.fill(x + 1, y + height - 2, width - 2, 1, c.shadow);
    p.fill(x + width - 2, y + 1, 1, height - 2, c.shadow);
    p.fill(x, y + height - 1, width, 1, c.dark);
    p.fill(x + width - 1, y, 1, height, c.dark);
}

enum class Towards { up, down, left, right };

// A solid triangle of four rows pointing `towards`, in the middle of a button.
void arrow(const Painter& p, const Colours& c, int x, int y, int width, int height, Towards to) {
    constexpr int rows = 4;
    if (width < 2 * rows || height < 2 * rows) {
        return;
    }
    bool vertical = to == Towards::up || to == Towards::down;
    int mid_across = vertical ? x + width / 2 - 1 : y + height / 2 - 1;
    int first_along = vertical ? y + height / 2 - rows / 2 : x + width / 2 - rows / 2;
    for (int k = 0; k < rows; ++k) {
        bool widening = to == Towards::up || to == Towards::left;
        int half = widening ? k : rows - 1 - k;
        if (vertical) {
            p.fill(mid_across - half, first_along + k, 2 * half + 1, 1, c.dark);
        } else {
            p.fill(first_along + k, mid_across - half, 1, 2 * half + 1, c.dark);
        }
    }
}

// The track: lit and plain pixels in a checkerboard, as a halftone between them.
void track(const Painter& p, const Colours& c, int x, int y, int width, int height) {
    for (int j = y; j < y + height; ++j) {
        for (int i = x; i < x + width; ++i) {
            p.fill(i, j, 1, 1, ((i + j) & 1) != 0 ? c.light : c.face);
        }
    }
}

}  // namespace

void draw(const BarView& bar, const Colours& colours, int scale, x11_draw::Image image) {
    if (!bar.shown) {
        return;
    }
    Painter p{image, scale};
    // Along and across the bar, then as the image's x and y.
    int length = bar.vertical ? bar.height : bar.width;
    int breadth = bar.vertical ? bar.width : bar.height;
    auto part = [&](int along, int size, auto paint) {
        if (bar.vertical) {
            paint(bar.x, bar.y + along, breadth, size);
        } else {
            paint(bar.x + along, bar.y, size, breadth);
        }
    };
    part(bar.arrow, length - 2 * bar.arrow,
         [&](int x, int y, int w, int h) { track(p, colours, x, y, w, h); });
    part(0, bar.arrow, [&](int x, int y, int w, int h) {
        button(p, colours, x, y, w, h);
        arrow(p, colours, x, y, w, h, bar.vertical ? Towards::up : Towards::left);
    });
    part(length - bar.arrow, bar.arrow, [&](int x, int y, int w, int h) {
        button(p, colours, x, y, w, h);
        arrow(p, colours, x, y, w, h, bar.vertical ? Towards::down : Towards::right);
    });
    if (bar.thumb > 0) {
        part(bar.arrow + bar.thumb_at, bar.thumb,
             [&](int x, int y, int w, int h) { button(p, colours, x, y, w, h); });
    }
}

}  // namespace display::x11_bars
