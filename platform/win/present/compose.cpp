// Composition of the screen: the desktop, then each visible window from the bottom up (its frame,
// then its client surface), message boxes last; the caret becomes the display's cursor. Each
// frame draws again only the rows that changed since the frame before and names them, so that
// the display takes only those: a window's rows when its look changed (it moved, was resized,
// scrolled, retitled, activated), its client rows its surface changed, and everything when the
// screen's size or the stack of visible windows changed.
#include <algorithm>

#include "platform/text/utf8.h"
#include "platform/win/frame/frame.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {
namespace {

// The last frame presented, kept so that the next one draws only its damaged rows again, and
// the views of a display that shows windows.
struct Frames {
    display::Screen screen;
    std::vector<HWND> stack;  // its visible windows, bottom to top
    bool valid = false;
    std::vector<display::View> views;
};
Frames frames;

void copy_client(const WindowRecord& window, frame::Canvas& canvas) {
    CellRect client = frame::client_cells(window.info);
    const Surface& s = window.surface;
    int top = std::max(client.top, canvas.clip.top);
    int bottom = std::min({client.bottom, client.top + s.rows(), canvas.clip.bottom});
    int left = std::max(client.left, canvas.clip.left);
    int right = std::min({client.right, client.left + s.cols(), canvas.clip.right});
    for (int row = top; row < bottom && left < right; ++row) {
        std::copy_n(&s.at(left - client.left, row - client.top), right - left,
                    &canvas.at(left, row));
    }
}

void place_cursor(display::Screen& screen) {
    const Caret& caret = state.caret;
    screen.cursor_visible = false;
    WindowRecord* owner = find(caret.owner);
    if (!caret.exists || caret.hide_count != 0 || owner == nullptr || !owner->info.visible ||
        caret.owner != state.focus) {
        return;
    }
    CellRect client = cells_of(client_screen_rect(*owner));
    int col = client.left + caret.x / cell_width;
    int row = client.top + caret.y / cell_height;
    if (caret.x < 0 || caret.y < 0 || col >= client.right || row >= client.bottom ||
        col >= screen.cols || row >= screen.rows) {
        return;
    }
    screen.cursor_visible = true;
    screen.cursor_col = col;
    screen.cursor_row = row;
}

// Rows [top, bottom) of the screen drawn again: the desktop, then the windows over it.
void draw_rows(display::Screen& screen, const std::vector<Window*>& windows, int top, int bottom) {
    std::fill_n(&screen.at(0, top), static_cast<size_t>(bottom - top) * screen.cols,
                display::Cell{});
    frame::Canvas canvas{screen.cells.data(), CellRect{0, 0, screen.cols, screen.rows},
                         CellRect{0, top, screen.cols, bottom}};
    for (const Window* info : windows) {
        CellRect cells = frame::window_cells(*info);
        if (cells.top < bottom && cells.bottom > top) {
            draw_window(*info, canvas);
        }
    }
}

// Draws every run of damaged rows again.
void draw_damaged(display::Screen& screen, const std::vector<Window*>& windows) {
    screen.damage.for_each_run(
        [&](int top, int bottom) { draw_rows(screen, windows, top, bottom); });
}

bool same_stack(const std::vector<Window*>& windows) {
    return std::equal(windows.begin(), windows.end(), frames.stack.begin(), frames.stack.end(),
                      [](const Window* w, HWND h) { return w->handle == h; });
}

// The rows of the screen that differ from the last frame, marked in its damage.
void find_damage(display::Screen& screen, const std::vector<Window*>& windows, bool all) {
    screen.damage.rows.assign(static_cast<size_t>(screen.rows), all ? 1 : 0);
    for (const Window* info : windows) {
        WindowRecord& record = *find(info->handle);
        CellRect was;
        if (take_look(record, was)) {
            screen.damage.mark(was.top, was.bottom);
            CellRect now = frame::window_cells(*info);
            screen.damage.mark(now.top, now.bottom);
        }
        auto [top, bottom] = record.surface.take_changed_rows();
        if (top < bottom) {
            CellRect client = frame::client_cells(*info);
            screen.damage.mark(client.top + top, std::min(client.top + bottom, client.bottom));
        }
    }
}

// The next frame for a display that composes: the last one with its damaged rows drawn again.
const display::Screen& compose_frame() {
    display::Screen& screen = frames.screen;
    int cols = state.screen_width / cell_width;
    int rows = state.screen_height / cell_height;
    std::vector<Window*> windows = windows_bottom_to_top();
    bool resized = cols != screen.cols || rows != screen.rows;
    if (resized) {
        screen.cols = cols;
        screen.rows = rows;
        screen.cells.assign(static_cast<size_t>(cols) * rows, display::Cell{});
    }
    find_damage(screen, windows, resized || !frames.valid || !same_stack(windows));
    draw_damaged(screen, windows);
    place_cursor(screen);
    frames.stack.clear();
    for (const Window* info : windows) {
        frames.stack.push_back(info->handle);
    }
    frames.valid = true;
    return screen;
}

}  // namespace

void draw_window(const Window& info, frame::Canvas& canvas) {
    frame::draw(info, info.handle == state.focus, canvas);
    if (!info.message_box) {
        copy_client(*find(info.handle), canvas);
    }
}

bool take_look(WindowRecord& window, CellRect& was) {
    const Window& info = window.info;
    frame::Look look = frame::look_of(info, info.handle == state.focus);
    was = window.shown ? window.shown_cells : CellRect{};
    bool changed = !window.shown || info.message_box || !(look == window.shown_look);
    window.shown = true;
    window.shown_look = std::move(look);
    window.shown_cells = frame::window_cells(info);
    return changed;
}

void forget_frames() {
    frames = Frames{};
}

void compose(display::Screen& screen) {
    screen.cols = state.screen_width / cell_width;
    screen.rows = state.screen_height / cell_height;
    screen.cells.assign(static_cast<size_t>(screen.cols) * screen.rows, display::Cell{});
    screen.damage.rows.assign(static_cast<size_t>(screen.rows), 1);
    draw_rows(screen, windows_bottom_to_top(), 0, screen.rows);
    place_cursor(screen);
}

void present() {
    gate::enter(Reach::everything);
    if (!pacer_take_frame() || !state.display) {
        return;
    }
    if (display::WindowOutput* out = state.display->shown_windows()) {
        compose_views(frames.views);
        out->present(frames.views);
    } else if (display::ComposedOutput* out = state.display->composed()) {
        out->present(compose_frame());
    }
}

std::string text_utf8(std::string_view bytes) {
    const auto& glyphs = codepage::glyphs(codepage::Page::ansi1252);
    std::string out;
    for (char byte : bytes) {
        utf8::append(out, byte == '\n' ? U'\n' : glyphs[static_cast<uint8_t>(byte)]);
    }
    return out;
}

std::vector<std::string> text_rows(const display::Cell* cells, int cols, int rows) {
    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        const display::Cell* line = cells + static_cast<size_t>(row) * cols;
        for (int col = 0; col < cols; ++col) {
            utf8::append(text, line[col].ch);
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> surface_rows(const WindowRecord& window) {
    const Surface& s = window.surface;
    return text_rows(s.cells().data(), s.cols(), s.rows());
}

}  // namespace win::core
