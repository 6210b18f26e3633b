// Windows on a display whose window manager draws captions and borders: each visible top-level
// window's inner area (scroll bars and client area, a message box's body) as a view of its own,
// drawn straight from the frame's geometry and again only where it changed, and the events such
// a display reports of one window (its mouse, size, close and focus).
#include <algorithm>

#include "platform/win/frame/frame.h"
#include "platform/win/frame/frame_box.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/windows/core.h"

namespace win::core {
namespace {

// The largest inner area of `info` whose whole window fits on the screen, in cells.
int largest_inner_cols(const Window& info) {
    CellRect outer = frame::window_cells(info);
    CellRect inner = frame::inner_cells(info);
    return screen_width() / cell_width - (outer.right - outer.left - (inner.right - inner.left));
}
int largest_inner_rows(const Window& info) {
    CellRect outer = frame::window_cells(info);
    CellRect inner = frame::inner_cells(info);
    return screen_height() / cell_height - (outer.bottom - outer.top - (inner.bottom - inner.top));
}

// The caret as the view shows it: in the window's inner area, while the window has the focus.
void place_caret(const WindowRecord& record, const CellRect& inner, display::View& view) {
    const Caret& caret = state.caret;
    view.caret_visible = false;
    if (!caret.exists || caret.hide_count != 0 || caret.owner != record.info.handle ||
        caret.owner != state.focus || caret.x < 0 || caret.y < 0 ||
        caret.x + caret.width > client_width(record) ||
        caret.y + caret.height > client_height(record)) {
        return;
    }
    CellRect client = frame::client_cells(record.info);
    view.caret_visible = true;
    view.caret_x = (client.left - inner.left) * cell_width + caret.x;
    view.caret_y = (client.top - inner.top) * cell_height + caret.y;
    view.caret_width = caret.width;
    view.caret_height = caret.height;
}

// A bar drawn by the display, in pixels of the inner area.
display::BarView inner_bar(const Window& info, int16_t bar, const CellRect& inner) {
    if (!desktop_bars()) {
        return {};
    }
    display::BarView view = frame::bar_view(info, bar);
    view.x -= inner.left * cell_width;
    view.y -= inner.top * cell_height;
    return view;
}

// The rows of the inner area `inner` that differ from `view`, the window's last view, marked in
// its damage: all of them when the window's look changed or the view is new or of another size.
void find_damage(WindowRecord& record, const CellRect& inner, bool fresh, display::View& view) {
    CellRect was;
    bool all = take_look(record, was) || fresh;
    auto [top, bottom] = record.surface.take_changed_rows();
    view.damage.rows.assign(static_cast<size_t>(view.rows), all ? 1 : 0);
    if (top >= bottom) {
        return;
    }
    CellRect client = frame::client_cells(record.info);
    view.damage.mark(client.top + top - inner.top,
                     std::min(client.top + bottom, client.bottom) - inner.top);
}

// Draws the damaged rows of `view`, the inner area `inner` of `info`, again.
void draw_damaged(const Window& info, const CellRect& inner, display::View& view) {
    frame::Canvas canvas{view.cells.data(), inner, inner};
    view.damage.for_each_run([&](int top, int bottom) {
        canvas.clip = CellRect{inner.left, inner.top + top, inner.right, inner.top + bottom};
        draw_window(info, canvas);
    });
}

// Makes `view`, the window's last view (or an empty one), its view for this frame.
void make_view(const Window& info, display::View& view) {
    WindowRecord& record = *find(info.handle);
    CellRect inner = frame::inner_cells(info);
    int cols = std::max(0, inner.right - inner.left);
    int rows = std::max(0, inner.bottom - inner.top);
    bool fresh = view.id != info.handle || view.cols != cols || view.rows != rows;
    view.id = info.handle;
    view.cols = cols;
    view.rows = rows;
    if (fresh) {
        view.cells.assign(static_cast<size_t>(cols) * rows, display::Cell{});
    }
    find_damage(record, inner, fresh, view);
    draw_damaged(info, inner, view);
    view.title = text_utf8(info.title);
    view.message_box = info.message_box;
    view.x = info.rect.left;
    view.y = info.rect.top;
    CellRect client = frame::client_cells(info);
    view.bar_cols = info.message_box ? view.cols : view.cols - (client.right - client.left);
    view.bar_rows = info.message_box ? view.rows : view.rows - (client.bottom - client.top);
    view.max_cols = info.message_box ? view.cols : std::max(view.cols, largest_inner_cols(info));
    view.max_rows = info.message_box ? view.rows : std::max(view.rows, largest_inner_rows(info));
    view.vbar = inner_bar(info, SB_VERT, inner);
    view.hbar = inner_bar(info, SB_HORZ, inner);
    view.vscroll_pos = info.vbar.pos;
    place_caret(record, inner, view);
}

// The window manager resized the inner area to `cols` x `rows` cells: the whole window grows or
// shrinks by as much, keeping its top-left corner, and stays no larger than the screen.
void resize_inner(const Window& info, int cols, int rows) {
    CellRect inner = frame::inner_cells(info);
    CellRect client = frame::client_cells(info);
    cols = std::min(cols, largest_inner_cols(info));
    rows = std::min(rows, largest_inner_rows(info));
    // At least one client cell beside the scroll bars.
    cols = std::max(cols, inner.right - inner.left - (client.right - client.left) + 1);
    rows = std::max(rows, inner.bottom - inner.top - (client.bottom - client.top) + 1);
    RECT rect = info.rect;
    rect.right =
        static_cast<int16_t>(rect.right + (cols - (inner.right - inner.left)) * cell_width);
    rect.bottom =
        static_cast<int16_t>(rect.bottom + (rows - (inner.bottom - inner.top)) * cell_height);
    set_window_rect(info.handle, rect);
}

}  // namespace

void compose_views(std::vector<display::View>& views) {
    std::vector<Window*> windows = windows_bottom_to_top();
    std::vector<display::View> next(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        auto last = std::find_if(views.begin(), views.end(), [&](const display::View& v) {
            return v.id == windows[i]->handle;
        });
        if (last != views.end()) {
            next[i] = std::move(*last);
        }
        make_view(*windows[i], next[i]);
    }
    views = std::move(next);
}

void window_event(const display::Event& e) {
    using Kind = display::Event::Kind;
    WindowRecord* record = find(static_cast<HWND>(e.window));
    if (record == nullptr || !record->info.visible || e.window > 0xFFFF) {
        return;
    }
    HWND handle = record->info.handle;
    HWND box = frame::box::running();
    switch (e.kind) {
        case Kind::close:
            request_close(handle, e.reason);
            break;
        case Kind::resize:
            if (!record->info.message_box) {
                resize_inner(record->info, e.cols, e.rows);
            }
            break;
        case Kind::focus_in:
            // While a box runs it keeps the keys, wherever the window manager puts the focus.
            if (box == 0 || box == handle) {
                activate(handle);
            }
            break;
        case Kind::focus_out:
            if (box == 0 && state.focus == handle) {
                deactivate(handle);
            }
            break;
        case Kind::scroll_line_up:
        case Kind::scroll_line_down:
            frame::scroll_line(record->info, e.kind == Kind::scroll_line_up);
            break;
        default: {  // the mouse: cells of the inner area to screen cells
            CellRect inner = frame::inner_cells(record->info);
            display::Event on_screen = e;
            on_screen.window = 0;
            on_screen.col += inner.left;
            on_screen.row += inner.top;
            on_screen.x += inner.left * cell_width;
            on_screen.y += inner.top * cell_height;
            frame::mouse(on_screen);
            break;
        }
    }
}

}  // namespace win::core
