// Windows on a display whose window manager draws captions and borders: each visible top-level
// window's inner area (scroll bars and client area, a message box's body) as a view of its own,
// and the events such a display reports of one window (its mouse, size, close and focus).
#include <algorithm>

#include "platform/win/frame/frame.h"
#include "platform/win/frame/frame_box.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/windows/core.h"

namespace win::core {
namespace {

// The largest inner area of `info` whose whole window fits on the screen, in cells.
int largest_inner_cols(const Window& info) {
    frame::Cells outer = frame::window_cells(info);
    frame::Cells inner = frame::inner_cells(info);
    return screen_width() / cell_width - (outer.right - outer.left - (inner.right - inner.left));
}
int largest_inner_rows(const Window& info) {
    frame::Cells outer = frame::window_cells(info);
    frame::Cells inner = frame::inner_cells(info);
    return screen_height() / cell_height - (outer.bottom - outer.top - (inner.bottom - inner.top));
}

// The frame drawn around `info` moved to the screen's origin, with its client surface inside:
// the same cells the composed screen shows for the window.
void draw_alone(const Window& info, const WindowRecord& record, display::Screen& scratch) {
    frame::Cells outer = frame::window_cells(info);
    Window moved = info;
    auto dx = static_cast<int16_t>(-outer.left * cell_width);
    auto dy = static_cast<int16_t>(-outer.top * cell_height);
    moved.rect = RECT{
        static_cast<int16_t>(info.rect.left + dx), static_cast<int16_t>(info.rect.top + dy),
        static_cast<int16_t>(info.rect.right + dx), static_cast<int16_t>(info.rect.bottom + dy)};
    scratch.cols = outer.right - outer.left;
    scratch.rows = outer.bottom - outer.top;
    scratch.cells.assign(static_cast<size_t>(scratch.cols) * scratch.rows, display::Cell{});
    frame::draw(moved, info.handle == state.focus, scratch);
    if (info.message_box) {
        return;
    }
    CellRect client = cells_of(frame::client_rect(moved));
    const Surface& s = record.surface;
    int cols = std::min({s.cols(), client.right - client.left, scratch.cols - client.left});
    for (int row = 0; row < s.rows() && client.top + row < client.bottom; ++row) {
        if (client.top + row < scratch.rows && cols > 0) {
            std::copy_n(&s.at(0, row), cols, &scratch.at(client.left, client.top + row));
        }
    }
}

// The caret as the view shows it: in the window's inner area, while the window has the focus.
void place_caret(const WindowRecord& record, const frame::Cells& inner, display::View& view) {
    const Caret& caret = state.caret;
    view.caret_visible = false;
    if (!caret.exists || caret.hide_count != 0 || caret.owner != record.info.handle ||
        caret.owner != state.focus || caret.x < 0 || caret.y < 0 ||
        caret.x + caret.width > client_width(record) ||
        caret.y + caret.height > client_height(record)) {
        return;
    }
    frame::Cells client = frame::client_cells(record.info);
    view.caret_visible = true;
    view.caret_x = (client.left - inner.left) * cell_width + caret.x;
    view.caret_y = (client.top - inner.top) * cell_height + caret.y;
    view.caret_width = caret.width;
    view.caret_height = caret.height;
}

// A bar drawn by the display, in pixels of the inner area.
display::BarView inner_bar(const Window& info, int16_t bar, const frame::Cells& inner) {
    if (!desktop_bars()) {
        return {};
    }
    display::BarView view = frame::bar_view(info, bar);
    view.x -= inner.left * cell_width;
    view.y -= inner.top * cell_height;
    return view;
}

void make_view(const Window& info, display::View& view, display::Screen& scratch) {
    const WindowRecord& record = *find(info.handle);
    draw_alone(info, record, scratch);
    frame::Cells outer = frame::window_cells(info);
    frame::Cells inner = frame::inner_cells(info);
    view.id = info.handle;
    view.title = text_utf8(info.title);
    view.message_box = info.message_box;
    view.x = info.rect.left;
    view.y = info.rect.top;
    view.cols = std::max(0, inner.right - inner.left);
    view.rows = std::max(0, inner.bottom - inner.top);
    view.cells.resize(static_cast<size_t>(view.cols) * view.rows);
    for (int row = 0; row < view.rows; ++row) {
        std::copy_n(&scratch.at(inner.left - outer.left, inner.top - outer.top + row), view.cols,
                    view.cells.data() + static_cast<size_t>(row) * view.cols);
    }
    frame::Cells client = frame::client_cells(info);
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
    frame::Cells inner = frame::inner_cells(info);
    frame::Cells client = frame::client_cells(info);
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

void compose_views(display::Screen& screen) {
    screen.cols = state.screen_width / cell_width;
    screen.rows = state.screen_height / cell_height;
    screen.cells.clear();
    screen.cursor_visible = false;
    std::vector<Window*> windows = windows_bottom_to_top();
    screen.windows.resize(windows.size());
    static display::Screen scratch;
    for (size_t i = 0; i < windows.size(); ++i) {
        make_view(*windows[i], screen.windows[i], scratch);
    }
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
            post(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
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
            frame::Cells inner = frame::inner_cells(record->info);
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
