// Composition of the screen: the desktop, then each visible window from the bottom up (its frame,
// then its client surface), message boxes last; the caret becomes the display's cursor.
#include <algorithm>

#include "platform/win/frame/frame.h"
#include "platform/win/windows/core.h"

namespace win::core {
namespace {

void blit_client(const WindowRecord& window, display::Screen& screen) {
    CellRect client = cells_of(client_screen_rect(window));
    const Surface& s = window.surface;
    int cols = std::min(s.cols, client.right - client.left);
    int rows = std::min(s.rows, client.bottom - client.top);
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

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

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

void present(bool force) {
    // A frame is due: merged paints are delivered first, so that it shows them.
    paint_all_pending_now();
    if (!state.display) {
        return;
    }
    // A display may drop an unforced frame, so a forced present is owed until one has been made
    // for the current state.
    uint64_t& seen = force ? state.activity_forced : state.activity_presented;
    if (state.activity == seen) {
        return;
    }
    seen = state.activity;
    state.activity_presented = state.activity;
    state.last_present = std::chrono::steady_clock::now();
    if (state.display->shows_windows()) {
        compose_views(composed);
    } else {
        compose(composed);
    }
    state.display->present(composed, force);
}

std::string text_utf8(std::string_view bytes) {
    const auto& glyphs = codepage::glyphs(codepage::Page::ansi1252);
    std::string out;
    for (char byte : bytes) {
        append_utf8(out, byte == '\n' ? U'\n' : glyphs[static_cast<uint8_t>(byte)]);
    }
    return out;
}

std::vector<std::string> text_rows(const display::Cell* cells, int cols, int rows) {
    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        const display::Cell* line = cells + static_cast<size_t>(row) * cols;
        for (int col = 0; col < cols; ++col) {
            append_utf8(text, line[col].ch);
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> surface_rows(const WindowRecord& window) {
    const Surface& s = window.surface;
    return text_rows(s.cells.data(), s.cols, s.rows);
}

}  // namespace win::core
