// Composition of the screen: the desktop, then each visible window from the bottom up (its frame,
// then its client surface), message boxes last; the caret becomes the display's cursor.
#include <algorithm>

#include "platform/text/utf8.h"
#include "platform/win/frame/frame.h"
#include "platform/win/windows/core.h"

namespace win::core {
namespace {

void blit_client(const WindowRecord& window, display::Screen& screen) {
    CellRect client = cells_of(client_screen_rect(window));
    const Surface& s = window.surface;
    int cols = std::min(s.cols(), client.right - client.left);
    int rows = std::min(s.rows(), client.bottom - client.top);
    for (int row = 0; row < rows; ++row) {
        int screen_row = client.top + row;
        if (screen_row < 0 || screen_row >= screen.rows) {
            continue;
        }
        int first = std::max(0, -client.left);
        int last = std::min(cols, screen.cols - client.left);
        if (first < last) {
            std::copy_n(&s.at(first, row), last - first,
                        &screen.at(client.left + first, screen_row));
        }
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

display::Screen composed;

}  // namespace

void compose(display::Screen& screen) {
    screen.cols = state.screen_width / cell_width;
    screen.rows = state.screen_height / cell_height;
    screen.cells.assign(static_cast<size_t>(screen.cols) * screen.rows, display::Cell{});
    for (Window* info : windows_bottom_to_top()) {
        const WindowRecord* window = find(info->handle);
        frame::draw(*info, info->handle == state.focus, screen);
        if (!info->message_box) {
            blit_client(*window, screen);
        }
    }
    place_cursor(screen);
}

void present(bool idle) {
    // A frame is due: merged paints are delivered first, so that it shows them.
    paint_all_pending_now();
    if (!pacer_take_frame() || !state.display) {
        return;
    }
    if (state.display->shows_windows()) {
        compose_views(composed);
    } else {
        compose(composed);
    }
    state.display->present(composed, idle);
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
