// Message boxes run as windows: centred on the screen, caption, text, OK or OK and Cancel, and a
// modal loop that keeps every other window served until the box is answered.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/call_log.h"
#include "platform/win/frame/frame.h"
#include "platform/win/frame/frame_box.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/platform.h"

namespace win::frame {
namespace {

constexpr const char* box_class = "wrsh message box";
constexpr int padding = 2;     // blank columns left and right of the text
constexpr int button_gap = 2;  // blank columns between buttons

struct Button {
    std::u32string label;
    int16_t answer;
};

struct Box {
    HWND window = 0;
    std::string text;
    std::vector<std::u32string> lines;  // the text, wrapped to the screen
    std::vector<Button> buttons;
    int focus = 0;     // the button Enter chooses
    int pressed = -1;  // the button the mouse went down on
    int16_t escape = IDOK;
    std::optional<int16_t> answer;
};

// Boxes shown, the innermost last: a box's loop may run a handler that shows another box.
std::vector<Box*> boxes;

Box* box_of(HWND window) {
    for (Box* box : boxes) {
        if (box->window == window) {
            return box;
        }
    }
    return nullptr;
}

int screen_cols() {
    return screen_width() / cell_width;
}
int screen_rows() {
    return screen_height() / cell_height;
}

// Splits `line` into pieces of at most `width`, at the last blank when there is one.
void wrap(const std::u32string& line, size_t width, std::vector<std::u32string>& out) {
    std::u32string rest = line;
    while (rest.size() > width) {
        size_t cut = rest.rfind(U' ', width);
        size_t next = cut;
        if (cut == std::u32string::npos || cut == 0) {
            cut = width;
            next = width;
        } else {
            next = cut + 1;
        }
        out.push_back(rest.substr(0, cut));
        rest.erase(0, next);
    }
    out.push_back(rest);
}

// The text's lines as characters, wrapped so that the box fits the screen.
std::vector<std::u32string> text_lines(const std::string& text, int width) {
    std::vector<std::u32string> lines;
    std::u32string line;
    for (char byte : text) {
        if (byte == '\n') {
            wrap(line, static_cast<size_t>(std::max(width, 1)), lines);
            line.clear();
        } else if (byte != '\r') {
            line.push_back(text_char(byte));
        }
    }
    wrap(line, static_cast<size_t>(std::max(width, 1)), lines);
    return lines;
}

// A button is drawn as its face, "[ label ]".
std::u32string face(const Button& button) {
    return U"[ " + button.label + U" ]";
}

int button_width(const Button& button) {
    return static_cast<int>(face(button).size());
}

int buttons_width(const Box& box) {
    int width = 0;
    for (const Button& button : box.buttons) {
        width += button_width(button);
    }
    return width + button_gap * (static_cast<int>(box.buttons.size()) - 1);
}

// Lays the box out for the current screen and returns its rectangle, centred.
RECT layout(Box& box, const std::string& caption) {
    int cols = screen_cols();
    int rows = screen_rows();
    box.lines = text_lines(box.text, cols - 2 - 2 * padding);
    // Caption, blank, text, blank, buttons, blank, bottom border.
    int most_lines = std::max(rows - 6, 1);
    if (static_cast<int>(box.lines.size()) > most_lines) {
        box.lines.resize(static_cast<size_t>(most_lines));
    }
    int inner = std::max(buttons_width(box), static_cast<int>(caption.size()) + 2);
    for (const std::u32string& line : box.lines) {
        inner = std::max(inner, static_cast<int>(line.size()));
    }
    int width = std::min(inner + 2 * padding + 2, cols);
    int height = std::min(static_cast<int>(box.lines.size()) + 6, rows);
    int left = (cols - width) / 2;
    int top = (rows - height) / 2;
    return RECT{static_cast<int16_t>(left * cell_width), static_cast<int16_t>(top * cell_height),
                static_cast<int16_t>((left + width) * cell_width),
                static_cast<int16_t>((top + height) * cell_height)};
}

// Where button `index` starts on the buttons' row.
int button_col(const Box& box, const CellRect& inner, int index) {
    int col = inner.left + (inner.right - inner.left - buttons_width(box)) / 2;
    for (int i = 0; i < index; ++i) {
        col += button_width(box.buttons[static_cast<size_t>(i)]) + button_gap;
    }
    return col;
}

int buttons_row(const CellRect& inner) {
    return inner.bottom - 2;
}

void put_text(Canvas& canvas, int col, int row, int end, const std::u32string& text,
              display::Role role) {
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < end; ++i) {
        put(canvas, col + static_cast<int>(i), row, text[i], role);
    }
}

int button_at(const Box& box, const Window& window, int col, int row) {
    CellRect inner = inner_cells(window);
    if (row != buttons_row(inner)) {
        return -1;
    }
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        int start = button_col(box, inner, static_cast<int>(i));
        if (col >= start && col < start + button_width(box.buttons[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void choose(Box& box, int index) {
    box.answer = box.buttons[static_cast<size_t>(index)].answer;
}

// The buttons are part of the frame: moving the window onto itself redraws it.
void redraw(const Box& box) {
    if (Window* window = find_window(box.window)) {
        set_window_rect(box.window, window->rect);
    }
}

// Moves the focus to the next button (or the previous one), wrapping around.
void move_focus(Box& box, int by) {
    int count = static_cast<int>(box.buttons.size());
    box.focus = (box.focus + by + count) % count;
    redraw(box);
}

void key_down(Box& box, WPARAM key) {
    switch (key) {
        case VK_RETURN:
        case VK_SPACE:
            choose(box, box.focus);
            break;
        case VK_ESCAPE:
            box.answer = box.escape;
            break;
        case VK_TAB:
        case VK_RIGHT:
            move_focus(box, 1);
            break;
        case VK_LEFT:
            move_focus(box, -1);
            break;
        default:
            break;
    }
}

// The box's own window calls are the window system's, not the program's: the call log that tests
// read shows only the program's MessageBox.
class Unlogged {
  public:
    Unlogged() : was_(log::enabled) { log::enabled = false; }
    ~Unlogged() { log::enabled = was_; }
    Unlogged(const Unlogged&) = delete;
    Unlogged& operator=(const Unlogged&) = delete;

  private:
    bool was_;
};

LRESULT default_processing(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Unlogged unlogged;
    return DefWindowProc(window, message, wparam, lparam);
}

LRESULT box_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Box* box = box_of(window);
    if (!box) {
        return default_processing(window, message, wparam, lparam);
    }
    switch (message) {
        case WM_KEYDOWN:
            key_down(*box, wparam);
            return 0;
        case WM_CHAR:
            return 0;
        // Alt+F4 and a close request end the box as Escape does; the loop destroys the window.
        case WM_CLOSE:
            box->answer = box->escape;
            return 0;
        default:
            return default_processing(window, message, wparam, lparam);
    }
}

// The class is registered again after the window system restarts (tests restart it often).
void register_class() {
    WNDCLASS wc{};
    wc.lpfnWndProc = box_procedure;
    wc.hInstance = this_instance();
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = box_class;
    RegisterClass(&wc);
}

void add_buttons(Box& box, UINT type) {
    box.buttons.push_back({U"OK", IDOK});
    if ((type & 0x000F) == MB_OKCANCEL) {
        box.buttons.push_back({U"Cancel", IDCANCEL});
        box.escape = IDCANCEL;
    }
}

bool open_window(Box& box, LPCSTR caption) {
    Unlogged unlogged;
    register_class();
    RECT rect = layout(box, caption);
    box.window =
        CreateWindow(box_class, caption, WS_CAPTION | WS_SYSMENU, rect.left, rect.top,
                     static_cast<int16_t>(rect.right - rect.left),
                     static_cast<int16_t>(rect.bottom - rect.top), 0, 0, this_instance(), nullptr);
    if (!find_window(box.window)) {
        return false;
    }
    mark_message_box(box.window);
    set_window_rect(box.window, rect);
    ShowWindow(box.window, SW_SHOWNORMAL);
    return true;
}

// Serves every window's messages until the box is answered or its window is gone.
void modal_loop(Box& box) {
    while (!box.answer) {
        if (!find_window(box.window)) {
            box.answer = box.escape;
            break;
        }
        modal_pass();
    }
}

}  // namespace

int16_t run_message_box(LPCSTR text, LPCSTR caption, UINT type) {
    Box box;
    box.text = text ? text : "";
    add_buttons(box, type);
    boxes.push_back(&box);
    if (open_window(box, caption ? caption : "")) {
        modal_loop(box);
    } else {
        box.answer = box.escape;
    }
    boxes.pop_back();
    if (find_window(box.window)) {
        Unlogged unlogged;
        DestroyWindow(box.window);
    }
    return *box.answer;
}

namespace box {

HWND running() {
    return boxes.empty() ? 0 : boxes.back()->window;
}

void draw_body(const Window& window, Canvas& canvas) {
    const Box* box = box_of(window.handle);
    if (!box) {
        return;
    }
    CellRect inner = inner_cells(window);
    for (size_t i = 0; i < box->lines.size(); ++i) {
        int row = inner.top + 1 + static_cast<int>(i);
        if (row >= buttons_row(inner) - 1) {
            break;
        }
        put_text(canvas, inner.left + padding, row, inner.right, box->lines[i],
                 display::Role::box_text);
    }
    for (size_t i = 0; i < box->buttons.size(); ++i) {
        const Button& button = box->buttons[i];
        auto role = static_cast<int>(i) == box->focus ? display::Role::button_focused
                                                      : display::Role::button;
        put_text(canvas, button_col(*box, inner, static_cast<int>(i)), buttons_row(inner),
                 inner.right, face(button), role);
    }
}

bool mouse(const Window& window, const display::Event& event) {
    Box* box = box_of(window.handle);
    if (!box) {
        return false;
    }
    int index = button_at(*box, window, event.col, event.row);
    if (event.kind == display::Event::Kind::mouse_up) {
        if (index >= 0 && index == box->pressed) {
            choose(*box, index);
        }
        box->pressed = -1;
        return index >= 0;
    }
    if (index < 0) {
        return false;
    }
    box->pressed = index;
    if (box->focus != index) {
        box->focus = index;
        redraw(*box);
    }
    return true;
}

void recentre() {
    for (Box* box : boxes) {
        Window* window = find_window(box->window);
        if (window) {
            set_window_rect(box->window, layout(*box, window->title));
        }
    }
}

}  // namespace box
}  // namespace win::frame
