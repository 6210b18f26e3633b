// Test controls that find and use the parts of a window's scroll bars.
#include "platform/testing/testing.h"
#include "platform/win/frame/frame_geometry.h"

namespace wintest {
namespace {

using win::frame::BarLayout;

// For an unknown or hidden window both outputs stay untouched; for a hidden bar they are filled
// but the result is still false, so callers use them only on true. `state` refers to the window
// system's own state, not a copy.
bool layout_of(HWND window, int16_t bar, BarLayout& layout, const win::ScrollBarState*& state) {
    const win::Window* w = win::find_window(window);
    if (!w || !w->visible) {
        return false;
    }
    layout = win::frame::bar_layout(*w, bar);
    state = &win::frame::bar_state(*w, bar);
    return layout.shown;
}

}  // namespace

bool scroll_bar_cell(HWND window, int16_t bar, Part part, int& col, int& row) {
    BarLayout layout;
    const win::ScrollBarState* state = nullptr;
    if (!layout_of(window, bar, layout, state) || layout.length < 2) {
        return false;
    }
    // Offsets count cells along the bar: 0 is the first arrow, 1 to `track` the track, length - 1
    // the last arrow. With a track of 8 and a thumb offset of 3, the thumb is at 4, page_up at 1
    // and page_down at 8.
    int track = layout.track_length();
    int thumb = 1 + win::frame::thumb_offset(*state, track);
    int offset = 0;
    switch (part) {
        case Part::arrow_up:
            offset = 0;
            break;
        case Part::arrow_down:
            offset = layout.length - 1;
            break;
        case Part::thumb:
            if (track == 0) {
                return false;
            }
            offset = thumb;
            break;
        case Part::page_up:
            // A thumb on the first track cell leaves no cell before it to click.
            if (thumb <= 1) {
                return false;
            }
            offset = 1;
            break;
        case Part::page_down:
            if (track == 0 || thumb >= track) {
                return false;
            }
            offset = track;
            break;
    }
    win::frame::bar_cell(layout, offset, col, row);
    return true;
}

void click_scroll_bar(HWND window, int16_t bar, Part part) {
    int col = 0;
    int row = 0;
    if (scroll_bar_cell(window, bar, part, col, row)) {
        mouse_down(col, row);
        mouse_up(col, row);
    }
}

void drag_thumb(HWND window, int16_t bar, int16_t pos) {
    BarLayout layout;
    const win::ScrollBarState* state = nullptr;
    int col = 0;
    int row = 0;
    if (!scroll_bar_cell(window, bar, Part::thumb, col, row) ||
        !layout_of(window, bar, layout, state)) {
        return;
    }
    // Only this copy gets the new position, to find the cell to drop on; the window's own state is
    // left for the queued mouse events to change.
    win::ScrollBarState target = *state;
    target.pos = pos;
    int to_col = 0;
    int to_row = 0;
    win::frame::bar_cell(layout, 1 + win::frame::thumb_offset(target, layout.track_length()),
                         to_col, to_row);
    mouse_down(col, row);
    mouse_drag(to_col, to_row);
    mouse_up(to_col, to_row);
}

}  // namespace wintest
