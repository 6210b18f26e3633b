// Where the parts of a window's frame lie, in screen cells: caption row, border, scroll bars with
// their arrows, track and thumb, and the client area. Shared by the frame's drawing, its mouse
// handling and the test controls that click and drag scroll bars.
//
// A window covers the cells its pixel rectangle touches. A window that is not maximised has a
// one-cell border on its left, right and bottom edges; the caption row spans the whole width at
// the top. A maximised window has no border, so it fills the screen with caption, client area
// and scroll bars. The vertical bar is the rightmost column inside the border, the horizontal bar
// the bottom row inside it; where both are shown the corner cell belongs to neither. A message
// box has no client area: its text and buttons are drawn with the frame.
//
// Along a bar, its arrows, track and thumb are a cell each on a composed screen, and the thumb
// moves by cells. On a display that draws the bars (desktop bars), a bar is 16 pixels across (the
// vertical one two columns, the horizontal one a row, and the corner 16 x 16), its arrows and
// thumb are 16-pixel squares, and the thumb moves by pixel: there the mouse's pixel, not its
// cell, decides which part it is on. The metrics SM_CXVSCROLL and SM_CYHSCROLL are the bars'
// breadths either way.
#pragma once

#include <cstdint>

#include "platform/display/display.h"
#include "platform/win.h"
#include "platform/win/windows/window_table.h"

namespace win::frame {

using display::cell_height;
using display::cell_width;
using display::CellRect;
constexpr int desktop_bar = 16;  // pixels across a desktop bar, and along its arrows and thumb

// Columns the vertical bar takes: 2 for desktop bars, else 1.
int vbar_cols();

bool has_caption(const Window& window);
bool has_border(const Window& window);
bool has_close_box(const Window& window);
bool has_maximise_box(const Window& window);

CellRect window_cells(const Window& window);
// Inside the caption and border: client area and scroll bars together.
CellRect inner_cells(const Window& window);
CellRect client_cells(const Window& window);
// CellRect of the close and maximise boxes (col -1 when the window has none).
int close_box_col(const Window& window);
int maximise_box_col(const Window& window);

// A shown scroll bar along one axis: `along` the first cell on its axis, `length` cells, at the
// fixed column (vertical) or row (horizontal) `across`, `breadth` cells wide. Arrows take the
// first and the last cell when the bar is at least two cells long; the track lies between them.
struct BarLayout {
    bool shown = false;
    bool vertical = false;
    int across = 0;
    int breadth = 1;
    int along = 0;
    int length = 0;
    int track_start() const { return along + 1; }
    int track_length() const { return length >= 2 ? length - 2 : 0; }
};
BarLayout bar_layout(const Window& window, int16_t bar);
const ScrollBarState& bar_state(const Window& window, int16_t bar);

// The thumb's cell within the track (0 .. track - 1) for a position, and the position a cell
// stands for. Positions outside the range are taken as its nearer end; the two map back to each
// other whenever the range has at least as many positions as the track has cells.
int thumb_offset(const ScrollBarState& state, int track);
int16_t position_at(const ScrollBarState& state, int track, int offset);

// The parts of a shown bar along its axis, in screen pixels: the thumb stands at `track_start() +
// step * n` for n in 0 .. positions() - 1 (a cell per step on a composed screen, a pixel on
// desktop bars), the n thumb_offset gives for the position.
struct BarParts {
    int start = 0;
    int length = 0;
    int arrow = 0;  // each arrow's length, 0 for none
    int thumb = 0;  // the thumb's length, 0 for none
    int step = 1;
    int track_start() const { return start + arrow; }
    int track_end() const { return start + length - arrow; }
    int positions() const {
        return thumb > 0 ? (track_end() - track_start() - thumb) / step + 1 : 0;
    }
    int thumb_at(int n) const { return track_start() + step * n; }
};
BarParts bar_parts(const BarLayout& layout);

// What a screen cell of a window is.
enum class Hit : uint8_t {
    none,
    caption,
    close_box,
    maximise_box,
    border,
    client,
    arrow_up,  // also left
    page_up,
    thumb,
    page_down,
    arrow_down,  // also right
    inner,       // inside the border but on neither the client area nor a bar: the corner
                 // where the bars meet, a message box's body
};
struct HitResult {
    Hit hit = Hit::none;
    int16_t bar = SB_VERT;  // for the scroll-bar parts
};
// A place on the screen: its cell, and its pixel, which decides on desktop bars.
struct Spot {
    int col = 0;
    int row = 0;
    int x = 0;
    int y = 0;
};
HitResult hit_test(const Window& window, const Spot& spot);

// The cell of a scroll-bar part at `offset` cells into the bar, as a column and row.
void bar_cell(const BarLayout& layout, int offset, int& col, int& row);

// The character a byte of a title or message-box text shows (the window system's own code page).
char32_t text_char(char byte);
// Where the frame draws: `cells` holds the screen cells of `area`, row-major, and drawing sets
// only those inside `clip` (which lies within `area`): the composed screen, or the rows of it a
// frame damaged, or a window's inner area alone.
struct Canvas {
    display::Cell* cells = nullptr;
    CellRect area;
    CellRect clip;
    display::Cell& at(int col, int row) {
        return cells[static_cast<size_t>(row - area.top) * (area.right - area.left) +
                     (col - area.left)];
    }
};
// Sets one cell of the frame's drawing; cells outside the canvas's clip are left out.
void put(Canvas& canvas, int col, int row, char32_t ch, display::Role role);

}  // namespace win::frame
