// Scroll-bar ranges and positions. A bar whose bounds are equal is hidden and its space goes to
// the client area; the window then hears of its new size at once, inside SetScrollRange.
#include <algorithm>

#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

using namespace win::core;

namespace {

win::ScrollBarState* bar_of(win::Window& window, int16_t bar) {
    if (bar == SB_HORZ) {
        return &window.hbar;
    }
    return bar == SB_VERT ? &window.vbar : nullptr;
}

bool is_bar(int16_t bar) {
    return bar == SB_HORZ || bar == SB_VERT;
}

int16_t clamped(const win::ScrollBarState& bar, int16_t pos) {
    int16_t low = std::min(bar.min, bar.max);
    int16_t high = std::max(bar.min, bar.max);
    return std::clamp(pos, low, high);
}

// True when the range shows or hides the bar, which changes the client area's size. A bar that
// stays shown or hidden leaves the client area as it is: the vertical range follows the line
// count at every line end.
bool reshapes(HWND window, int16_t bar, int16_t min, int16_t max) {
    WindowRecord* w = find(window);
    win::ScrollBarState* state_of_bar = w != nullptr ? bar_of(w->info, bar) : nullptr;
    return state_of_bar != nullptr && state_of_bar->shown() != (min != max);
}

}  // namespace

void SetScrollRange(HWND window, int16_t bar, int16_t min, int16_t max, BOOL redraw) {
    // A client area about to change size observes the window: what is owed is painted in the
    // old one.
    bool reshaped = reshapes(window, bar, min, max);
    gate::call(reshaped ? Reach::observes : Reach::marks, window, "SetScrollRange", window, bar,
               min, max, redraw);
    WindowRecord* w = find(window);
    if (w == nullptr || !is_bar(bar)) {
        return;
    }
    int16_t width = client_width(*w);
    int16_t height = client_height(*w);
    win::ScrollBarState& state_of_bar = *bar_of(change(*w), bar);
    state_of_bar.min = min;
    state_of_bar.max = max;
    state_of_bar.pos = clamped(state_of_bar, state_of_bar.pos);
    if (reshaped) {
        client_changed(window, width, height);
    }
}

int16_t SetScrollPos(HWND window, int16_t bar, int16_t pos, BOOL redraw) {
    gate::call(Reach::marks, window, "SetScrollPos", window, bar, pos, redraw);
    WindowRecord* w = find(window);
    if (w == nullptr || !is_bar(bar)) {
        return 0;
    }
    win::ScrollBarState& state_of_bar = *bar_of(change(*w), bar);
    int16_t previous = state_of_bar.pos;
    state_of_bar.pos = clamped(state_of_bar, pos);
    return previous;
}
