// Update regions and the paint cycle: invalidation, BeginPaint (erase, clipping, the caret
// hidden), EndPaint (validation), merged paints delivered when owed, device contexts and
// scrolling the client surface.
#include <algorithm>

#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {
namespace {

// A box inside one window's update region while its paint is owed, erases and has not begun: an
// invalidation of that window inside it changes nothing. Set by an invalidation the owed paint
// covers; forgotten by the routines here that shrink, move or end the region, or measure it
// against a new client size, or drop it: validate, delivering or beginning the paint, a scroll,
// a resize and a window's end. One window's at a time: the one streaming output.
struct Cover {
    HWND window = 0;  // none
    RECT box{};
    bool whole = false;  // the box holds the whole client area
};
Cover cover;

void forget_cover() {
    cover = Cover{};
}

RECT client_bounds(const WindowRecord& window) {
    return RECT{0, 0, client_width(window), client_height(window)};
}

inline RECT intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void add_to_region(Region& region, const RECT& rect) {
    if (region.empty()) {
        region.box = rect;
        return;
    }
    region.box =
        RECT{std::min(region.box.left, rect.left), std::min(region.box.top, rect.top),
             std::max(region.box.right, rect.right), std::max(region.box.bottom, rect.bottom)};
}

DeviceContext* new_dc(HWND window, HDC& handle) {
    for (size_t i = 0; i < state.dcs.size(); ++i) {
        if (!state.dcs[i].in_use) {
            DeviceContext& dc = state.dcs[i];
            dc = DeviceContext{};
            dc.in_use = true;
            dc.window = window;
            dc.font = stock_base + SYSTEM_FIXED_FONT;
            dc.brush = stock_base + WHITE_BRUSH;
            handle = static_cast<HDC>(i + 1);
            return &state.dcs[i];
        }
    }
    handle = 0;
    return nullptr;
}

// Narrows the span [low, high) of the scrolled area to the strip a shift of `by` pixels along
// that axis uncovered: at the low edge for a positive shift, at the high edge for a negative one.
void narrow_to_uncovered(int16_t& low, int16_t& high, int by) {
    if (by > 0) {
        high = static_cast<int16_t>(std::min<int>(high, low + by));
    } else {
        low = static_cast<int16_t>(std::max<int>(low, high + by));
    }
}

bool contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// While paints are merged nearly every write invalidates a band that its window's owed paint
// already covers, and every view move the whole window it covers: that changes no region, only
// the activity count.
inline bool owed_paint_covers(const WindowRecord& window, const RECT* rect, bool erase) {
    const Region& pending = window.update;
    RECT area = rect != nullptr ? *rect : client_bounds(window);
    return window.paint_owed && !window.painting && !empty_rect(area) &&
           contains(pending.box, area) && (pending.erase || !erase);
}

// The owed paint's region, once an invalidation found it covering and erasing, as the box the
// next ones are tested against alone. The region only grows until the paint is delivered or
// begun, or a scroll moves it, and those forget the box: so it stays inside the region.
void remember_cover(const WindowRecord& window) {
    if (window.paint_owed && !window.painting && window.update.erase) {
        cover = Cover{window.info.handle, window.update.box,
                      contains(window.update.box, client_bounds(window))};
    }
}

[[gnu::noinline]] void grow_region(WindowRecord& window, const RECT* rect, bool erase) {
    RECT bounds = client_bounds(window);
    RECT area = rect != nullptr ? intersect(*rect, bounds) : bounds;
    if (empty_rect(area)) {
        return;
    }
    Region& region = window.update;
    if (region.empty() || !contains(region.box, area)) {
        add_to_region(region, area);
    }
    region.erase = region.erase || erase;
    if (window.painting) {
        window.invalidated_while_painting = true;
    }
    if (!window.paint_owed) {
        state.paint_requested = true;
        pacer_end_quiet_run();
    }
    remember_cover(window);
    note_activity();
}

// An empty rectangle is not tested here: it is no activity, so that a program that peeks and
// invalidates nothing goes idle.
inline bool inside_cover(HWND window, const RECT* rect) {
    return window == cover.window &&
           (rect != nullptr ? !empty_rect(*rect) && contains(cover.box, *rect) : cover.whole);
}

// Logs the call and invalidates. Out of line, so that the covered band's test runs without the
// frame that logging needs.
[[gnu::noinline]] void invalidate_logged(HWND window, const RECT* rect, BOOL erase) {
    gate::call(Reach::paints, window, "InvalidateRect", window, rect, erase);
    if (WindowRecord* w = find(window)) {
        invalidate(*w, rect, erase != 0);
    }
}

// The same for a rectangle handed over edge by edge in registers, so that a caller's covered
// band needs no copy in memory.
[[gnu::noinline]] void invalidate_logged_edges(HWND window, int16_t left, int16_t top,
                                               int16_t right, int16_t bottom, BOOL erase) {
    RECT band{left, top, right, bottom};
    invalidate_logged(window, &band, erase);
}

// Every invalidation but the first of each owed paint's new rows: the test of one box.
[[gnu::noinline]] void invalidate_uncovered(WindowRecord& window, const RECT* rect, bool erase) {
    if (owed_paint_covers(window, rect, erase)) {
        remember_cover(window);
        note_activity();
        return;
    }
    grow_region(window, rect, erase);
}

// Moves the update region by (dx, dy), keeping what stays in the client area.
void move_region(WindowRecord& window, int dx, int dy) {
    Region& region = window.update;
    if (region.empty()) {
        return;
    }
    forget_cover();
    RECT moved{
        static_cast<int16_t>(region.box.left + dx), static_cast<int16_t>(region.box.top + dy),
        static_cast<int16_t>(region.box.right + dx), static_cast<int16_t>(region.box.bottom + dy)};
    region.box = intersect(moved, client_bounds(window));
    if (region.empty()) {
        region = Region{};
    }
}

}  // namespace

void invalidate(WindowRecord& window, const RECT* rect, bool erase) {
    if (inside_cover(window.info.handle, rect)) {
        note_activity();
        return;
    }
    invalidate_uncovered(window, rect, erase);
}

void validate(WindowRecord& window) {
    window.update = Region{};
    window.paint_owed = false;
    forget_cover();
    window.invalidated_while_painting = false;
    // When no shown window has a region left, the queue's next look for a paint would find none
    // and clear the request: clearing it now lets that peek take the quiet path. With a paint per
    // message this is the peek after every paint, which a quiet run can then skip.
    if (state.paint_requested && paint_target(0) == 0) {
        state.paint_requested = false;
        offer_quiet_run();
    }
}

void invalidate_resized(WindowRecord& window, int16_t old_width, int16_t old_height) {
    int16_t width = client_width(window);
    int16_t height = client_height(window);
    forget_cover();  // its `whole` was measured against the old size
    // A class that asks for redrawing on a change of width or height gets its whole client area
    // invalidated; otherwise only what the growth uncovered.
    bool redraw_all = ((window.class_style & CS_HREDRAW) && width != old_width) ||
                      ((window.class_style & CS_VREDRAW) && height != old_height);
    if (redraw_all) {
        invalidate(window, nullptr, true);
        return;
    }
    if (width > old_width) {
        RECT strip{old_width, 0, width, height};
        invalidate(window, &strip, true);
    }
    if (height > old_height) {
        RECT strip{0, old_height, width, height};
        invalidate(window, &strip, true);
    }
}

void drop_region(WindowRecord& window) {
    window.update = Region{};
    window.paint_owed = false;
    if (cover.window == window.info.handle) {
        forget_cover();
    }
}

HWND paint_target(HWND window) {
    for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
        WindowRecord* w = find(*it);
        if (w != nullptr && w->info.visible && !w->update.empty() &&
            (window == 0 || window == *it)) {
            return *it;
        }
    }
    return 0;
}

void fill(WindowRecord& window, const CellRect& cells) {
    window.surface.blank(cells);
}

void deliver_owed_paint(HWND window) {
    WindowRecord* w = find(window);
    // A window being destroyed has heard WM_DESTROY: it paints no more.
    if (w != nullptr && w->paint_owed && !w->painting && !w->destroying) {
        w->paint_owed = false;
        forget_cover();
        if (w->info.visible && !w->update.empty()) {
            send(window, WM_PAINT, 0, 0);
        }
    }
}

void deliver_owed_paints() {
    if (state.paint_each) {
        return;
    }
    // Topmost first, as the queue finds paint requests; a paint may close windows.
    for (HWND window : std::vector<HWND>(state.stack.rbegin(), state.stack.rend())) {
        deliver_owed_paint(window);
    }
}

DeviceContext* find_dc(HDC dc) {
    if (dc == 0 || dc > state.dcs.size() || !state.dcs[dc - 1].in_use) {
        return nullptr;
    }
    return &state.dcs[dc - 1];
}

HDC get_dc(HWND window) {
    WindowRecord* w = find(window);
    if (w == nullptr) {
        return 0;
    }
    HDC handle = 0;
    if (DeviceContext* dc = new_dc(window, handle)) {
        dc->clip = CellRect{0, 0, w->surface.cols(), w->surface.rows()};
    }
    return handle;
}

int16_t release_dc(HDC dc) {
    DeviceContext* context = find_dc(dc);
    if (context == nullptr || context->paint) {
        return 0;
    }
    *context = DeviceContext{};
    return 1;
}

HDC begin_paint(HWND window, PAINTSTRUCT* paint) {
    WindowRecord* w = find(window);
    if (w == nullptr || paint == nullptr) {
        return 0;
    }
    HDC handle = 0;
    DeviceContext* dc = new_dc(window, handle);
    if (dc == nullptr) {
        return 0;
    }
    dc->paint = true;
    dc->clip = cells_of(w->update.box);
    if (state.caret.exists && state.caret.owner == window) {
        hide_caret(window);
        dc->hid_caret = true;
    }
    w->painting = true;
    w->invalidated_while_painting = false;
    forget_cover();
    *paint = PAINTSTRUCT{};
    paint->hdc = handle;
    paint->rcPaint = w->update.box;
    paint->fErase = FALSE;
    if (w->update.erase) {
        w->update.erase = false;
        // Default processing fills with the class brush and answers non-zero; a window whose
        // erase answers 0 finds fErase set and erases in its paint code.
        if (send(window, WM_ERASEBKGND, handle, 0) == 0) {
            paint->fErase = TRUE;
        }
    }
    return handle;
}

void end_paint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return;
    }
    DeviceContext* dc = find_dc(paint->hdc);
    bool show = dc != nullptr && dc->hid_caret;
    if (dc != nullptr && dc->paint && dc->window == window) {
        *dc = DeviceContext{};
    }
    if (WindowRecord* w = find(window)) {
        if (w->painting && !w->invalidated_while_painting) {
            validate(*w);
        }
        w->painting = false;
    }
    if (show) {
        show_caret(window);
    }
}

}  // namespace win::core

using namespace win::core;

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    gate::call(Reach::paints, window, "BeginPaint", window, static_cast<const void*>(paint));
    return begin_paint(window, paint);
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
    gate::call(Reach::paints, window, "EndPaint", window, static_cast<const void*>(paint));
    end_paint(window, paint);
}

HDC GetDC(HWND window) {
    gate::call(Reach::observes, window, "GetDC", window);
    return get_dc(window);
}

int16_t ReleaseDC(HWND window, HDC dc) {
    gate::call(Reach::paints, window, "ReleaseDC", window, dc);
    return release_dc(dc);
}

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    // Nearly every write of streaming output invalidates a band the owed paint covers already.
    if (!win::log::enabled && inside_cover(window, rect)) {
        note_activity();
        return;
    }
    if (rect != nullptr) {
        invalidate_logged_edges(window, rect->left, rect->top, rect->right, rect->bottom, erase);
    } else {
        invalidate_logged(window, nullptr, erase);
    }
}

void ScrollWindow(HWND window, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip) {
    gate::call(Reach::observes, window, "ScrollWindow", window, dx, dy, scroll, clip);
    WindowRecord* w = find(window);
    if (w == nullptr || (dx == 0 && dy == 0)) {
        return;
    }
    RECT bounds = client_bounds(*w);
    RECT area = scroll != nullptr ? intersect(*scroll, bounds) : bounds;
    if (clip != nullptr) {
        area = intersect(area, *clip);
    }
    if (empty_rect(area)) {
        return;
    }
    CellRect cells = cells_of(area);
    w->surface.shift(cells, dx / cell_width, dy / cell_height);
    // A pending update region moves with the contents (whole-window scrolls only, as the
    // platform does), then the uncovered strips join it, to be erased.
    if (scroll == nullptr) {
        move_region(*w, dx, dy);
    }
    if (dx != 0) {
        RECT strip = area;
        narrow_to_uncovered(strip.left, strip.right, dx);
        invalidate(*w, &strip, true);
    }
    if (dy != 0) {
        RECT strip = area;
        narrow_to_uncovered(strip.top, strip.bottom, dy);
        invalidate(*w, &strip, true);
    }
}
