// Where the parts of a window's frame lie in screen cells, from its rectangle, style and metrics.
#include "platform/win/frame/frame_geometry.h"

#include <algorithm>

#include "platform/text/codepage.h"

namespace win::frame {
namespace {

// Pixels to cells, rounding toward minus infinity (a window may lie partly left of or above the
// screen): the cells are 8 x 16, so an arithmetic shift. The client rectangle is asked for on
// every paint and invalidation, so this stays cheap.
static_assert(cell_width == 1 << 3 && cell_height == 1 << 4);
// A negative x must not round toward zero: x = -3 lies in column -1, and -3 >> 3 gives -1 where -3
// / 8 would give 0.
int col_floor(int x) {
    return x >> 3;
}
// The ceiling is the floor of the negated value, negated back: x = 17 gives -(-17 >> 3) = 3, and
// an exact multiple such as 16 stays at 2.
int col_ceil(int x) {
    return -((-x) >> 3);
}
int row_floor(int y) {
    return y >> 4;
}
int row_ceil(int y) {
    return -((-y) >> 4);
}

// Both are required: the style bit says the window may have the bar, and the bar's own state says
// whether it shows at present.
bool bar_wanted(const Window& window, int16_t bar) {
    DWORD style = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    return (window.style & style) != 0 && bar_state(window, bar).shown();
}

// The scroll bars take their cells only when the inner area has room for them.
bool vbar_fits(const Window& window, const CellRect& inner) {
    // An inner area exactly as wide as the bar still gets it, which leaves a client area of zero
    // width.
    return bar_wanted(window, SB_VERT) && inner.right - inner.left >= vbar_cols();
}

bool hbar_fits(const Window& window, const CellRect& inner) {
    return bar_wanted(window, SB_HORZ) && inner.bottom > inner.top;
}

}  // namespace

int vbar_cols() {
    return desktop_bars() ? desktop_bar / cell_width : 1;
}

bool has_caption(const Window& window) {
    // WS_CAPTION is made of two bits, so the comparison asks for both. has_border accepts either
    // one, so a window can have a border without a caption.
    return (window.style & WS_CAPTION) == WS_CAPTION || window.message_box;
}

bool has_border(const Window& window) {
    if (window.maximised) {
        return false;
    }
    return window.message_box || (window.style & (WS_THICKFRAME | WS_CAPTION)) != 0;
}

bool has_close_box(const Window& window) {
    return has_caption(window) && (window.style & WS_SYSMENU) != 0;
}

bool has_maximise_box(const Window& window) {
    return has_caption(window) && (window.style & WS_MAXIMIZEBOX) != 0 && !window.message_box;
}

CellRect window_cells(const Window& window) {
    CellRect c;
    c.left = col_floor(window.rect.left);
    c.top = row_floor(window.rect.top);
    // The right and bottom edges are exclusive. A rectangle from x = 4 to 20 touches columns 0, 1
    // and 2, so left is 0 and right is 3. An inverted rectangle becomes an empty one.
    c.right = std::max(c.left, col_ceil(window.rect.right));
    c.bottom = std::max(c.top, row_ceil(window.rect.bottom));
    return c;
}

CellRect inner_cells(const Window& window) {
    CellRect c = window_cells(window);
    int border = has_border(window) ? 1 : 0;
    // The top edge gives up a row only for a caption; a bordered window without one starts its
    // inner area in its first row.
    c.left += border;
    c.right -= border;
    c.bottom -= border;
    if (has_caption(window)) {
        c.top += 1;
    }
    // A window too small for its border, say one column wide, would end with right below left; it
    // is made empty instead, so differences of the edges are never negative.
    c.right = std::max(c.left, c.right);
    c.bottom = std::max(c.top, c.bottom);
    return c;
}

CellRect client_cells(const Window& window) {
    CellRect inner = inner_cells(window);
    if (window.message_box) {
        // The box's text and buttons are drawn with the frame; it has no client surface.
        return CellRect{inner.left, inner.top, inner.left, inner.top};
    }
    CellRect c = inner;
    // Both bars are tested against the full inner area, not the already narrowed one, so neither
    // bar's presence depends on the other's. bar_layout makes the same tests and must agree with
    // these.
    if (vbar_fits(window, inner)) {
        c.right -= vbar_cols();
    }
    if (hbar_fits(window, inner)) {
        c.bottom -= 1;
    }
    return c;
}

RECT client_rect(const Window& window) {
    CellRect c = client_cells(window);
    return RECT{
        static_cast<int16_t>(c.left * cell_width), static_cast<int16_t>(c.top * cell_height),
        static_cast<int16_t>(c.right * cell_width), static_cast<int16_t>(c.bottom * cell_height)};
}

int close_box_col(const Window& window) {
    if (!has_close_box(window)) {
        return -1;
    }
    CellRect c = window_cells(window);
    // With a border, a window over columns 0 to 39 has its close box in column 38 and its maximise
    // box in 37; without a close box the maximise box moves to 38. The leftmost column is never
    // given to a box.
    int col = c.right - 1 - (has_border(window) ? 1 : 0);
    return col > c.left ? col : -1;
}

int maximise_box_col(const Window& window) {
    if (!has_maximise_box(window)) {
        return -1;
    }
    CellRect c = window_cells(window);
    int col = c.right - 1 - (has_border(window) ? 1 : 0) - (has_close_box(window) ? 1 : 0);
    return col > c.left ? col : -1;
}

const ScrollBarState& bar_state(const Window& window, int16_t bar) {
    return bar == SB_VERT ? window.vbar : window.hbar;
}

BarLayout bar_layout(const Window& window, int16_t bar) {
    CellRect inner = inner_cells(window);
    bool vertical = bar == SB_VERT;
    BarLayout layout;
    layout.vertical = vertical;
    if (vertical ? !vbar_fits(window, inner) : !hbar_fits(window, inner)) {
        return layout;
    }
    CellRect client = client_cells(window);
    layout.shown = true;
    if (vertical) {
        layout.breadth = vbar_cols();
        layout.across = inner.right - layout.breadth;
        // The extent comes from the client area, so a bar stops short of the corner when both are
        // shown. The length can be 0 while shown is true, if the other bar took the last row or
        // column.
        layout.along = client.top;
        layout.length = client.bottom - client.top;
    } else {
        layout.across = inner.bottom - 1;
        layout.along = client.left;
        layout.length = client.right - client.left;
    }
    return layout;
}

int thumb_offset(const ScrollBarState& state, int track) {
    // The ends may be given in either order; the lower one always maps to offset 0.
    int lo = std::min(state.min, state.max);
    int span = std::max(state.min, state.max) - lo;
    if (track <= 1 || span <= 0) {
        return 0;
    }
    int rel = std::clamp(static_cast<int>(state.pos) - lo, 0, span);
    // Adding span before dividing by twice the span rounds to the nearest offset, halves upward.
    // For a range of 0 to 100 and a track of 11, position 37 gives (740 + 100) / 200 = 4.
    return (2 * rel * (track - 1) + span) / (2 * span);
}

int16_t position_at(const ScrollBarState& state, int track, int offset) {
    int lo = std::min(state.min, state.max);
    int span = std::max(state.min, state.max) - lo;
    if (track <= 1 || span <= 0) {
        return static_cast<int16_t>(lo);
    }
    offset = std::clamp(offset, 0, track - 1);
    // The same rounding in reverse: with that range and track, offset 4 gives (800 + 10) / 20 =
    // 40, which thumb_offset turns back into 4. Dragging can thus change a position, but not the
    // thumb's place.
    return static_cast<int16_t>(lo + (2 * offset * span + (track - 1)) / (2 * (track - 1)));
}

BarParts bar_parts(const BarLayout& layout) {
    int cell = layout.vertical ? cell_height : cell_width;
    BarParts parts;
    parts.start = layout.along * cell;
    parts.length = layout.length * cell;
    if (!desktop_bars()) {
        parts.step = cell;
        // A bar of one cell has no arrows, and one of two cells is arrows alone.
        parts.arrow = layout.length >= 2 ? cell : 0;
        parts.thumb = layout.length > 2 ? cell : 0;
        return parts;
    }
    // Arrows share a bar too short for both; a thumb needs its whole square.
    parts.arrow = std::min(desktop_bar, parts.length / 2);
    // A desktop bar of 40 pixels has two arrows of 16 and 8 pixels between, so no thumb. At 160
    // pixels the track is 128 and the thumb has 113 positions, against 8 for a vertical composed
    // bar of that length.
    parts.thumb = parts.length - 2 * parts.arrow >= desktop_bar ? desktop_bar : 0;
    return parts;
}

void bar_cell(const BarLayout& layout, int offset, int& col, int& row) {
    col = layout.vertical ? layout.across : layout.along + offset;
    row = layout.vertical ? layout.along + offset : layout.across;
}

char32_t text_char(char byte) {
    // Where char is signed, a byte such as 0xE9 would otherwise be sign-extended to a value far
    // outside the character range.
    return static_cast<unsigned char>(byte);
}

void put(Canvas& canvas, int col, int row, char32_t ch, display::Role role) {
    // Canvas::at does no bounds check, so this test is what keeps writes inside the cell array.
    if (canvas.clip.contains(col, row)) {
        canvas.at(col, row) = display::Cell{ch, role};
    }
}

namespace {

// The part of a bar at `pixel` along it.
Hit bar_part(const Window& window, const BarLayout& layout, int pixel) {
    BarParts parts = bar_parts(layout);
    if (pixel < parts.track_start()) {
        return Hit::arrow_up;
    }
    if (pixel >= parts.track_end()) {
        return Hit::arrow_down;
    }
    // Without a thumb there is nothing to page toward, so the space between the arrows, or the
    // whole of a one-cell bar, counts as border.
    if (parts.positions() == 0) {
        return Hit::border;
    }
    const ScrollBarState& state = bar_state(window, layout.vertical ? SB_VERT : SB_HORZ);
    // The track passed here is the number of thumb positions, not its length in cells or pixels;
    // thumb_at turns the result into a pixel.
    int thumb = parts.thumb_at(thumb_offset(state, parts.positions()));
    if (pixel < thumb) {
        return Hit::page_up;
    }
    return pixel < thumb + parts.thumb ? Hit::thumb : Hit::page_down;
}

// The part of a scroll bar at a spot, or none when the spot is not on the bar.
HitResult bar_hit(const Window& window, int16_t bar, const Spot& spot) {
    BarLayout layout = bar_layout(window, bar);
    if (!layout.shown) {
        return {};
    }
    int across = layout.vertical ? spot.col : spot.row;
    int along = layout.vertical ? spot.row : spot.col;
    // Whether the spot is on the bar is settled in cells; only the part along it is decided by
    // pixel.
    if (across < layout.across || across >= layout.across + layout.breadth ||
        along < layout.along || along >= layout.along + layout.length) {
        return {};
    }
    return {bar_part(window, layout, layout.vertical ? spot.y : spot.x), bar};
}

}  // namespace

HitResult hit_test(const Window& window, const Spot& spot) {
    int col = spot.col;
    int row = spot.row;
    CellRect cells = window_cells(window);
    if (!cells.contains(col, row)) {
        return {};
    }
    if (client_cells(window).contains(col, row)) {
        return {Hit::client};
    }
    // The caption row comes before the bars and border, so its end cells count as caption rather
    // than border.
    if (has_caption(window) && row == cells.top) {
        if (col == close_box_col(window)) {
            return {Hit::close_box};
        }
        if (col == maximise_box_col(window)) {
            return {Hit::maximise_box};
        }
        return {Hit::caption};
    }
    for (int16_t bar : {SB_VERT, SB_HORZ}) {
        HitResult result = bar_hit(window, bar, spot);
        if (result.hit != Hit::none) {
            return result;
        }
    }
    CellRect inner = inner_cells(window);
    return {inner.contains(col, row) ? Hit::inner : Hit::border};
}

}  // namespace win::frame
