// The seam between the window system and where the screen goes. A display knows nothing of
// windows: it reports its size in character cells, hands over input events without blocking,
// waits for input, presents a grid of cells and beeps. The window system composes the grid.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace display {

// What a cell is part of; a display chooses colours and attributes from it.
enum class Role : uint8_t {
    desktop,
    frame,
    caption_active,
    caption_inactive,
    caption_button,  // close and maximise boxes
    client,
    scroll_track,
    scroll_thumb,
    scroll_arrow,
    box_text,  // a message box's body
    button,    // a message box's button
    button_focused,
};

struct Cell {
    char32_t ch = U' ';
    Role role = Role::desktop;
    bool operator==(const Cell&) const = default;
};

// The whole screen, one cell per character cell, row-major.
struct Screen {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells;
    bool cursor_visible = false;
    int cursor_col = 0;
    int cursor_row = 0;
    Cell& at(int col, int row) { return cells[static_cast<size_t>(row) * cols + col]; }
    const Cell& at(int col, int row) const { return cells[static_cast<size_t>(row) * cols + col]; }
};

// One input event. Coordinates are screen cells.
struct Event {
    enum class Kind : uint8_t {
        key,           // vk and ch
        mouse_down,    // left button pressed at col,row
        mouse_up,      // left button released
        mouse_drag,    // moved with the left button held
        mouse_double,  // left button double-clicked
        wheel_up,
        wheel_down,
        resize,  // the screen is now cols x rows
        close,   // a close request: signal, end of input, the user leaving
    };
    Kind kind = Kind::key;
    uint16_t vk = 0;   // virtual key, 0 when the key has none
    int16_t ch = -1;   // Unicode scalar the key produces, -1 for none
    bool alt = false;  // Alt was held
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
};

class Display {
  public:
    virtual ~Display() = default;

    // Takes over the device; false with a one-line reason when it cannot.
    virtual bool start(std::string& why) = 0;
    // Gives the device back as it was found. Safe to call more than once.
    virtual void stop() = 0;

    virtual int cols() const = 0;
    virtual int rows() const = 0;
    // Names the screen this display shows on, one line (the terminal's device, an X display's
    // name); instances of the program on the same screen cascade their windows. Empty for a
    // screen nothing else shares. Answers before start().
    virtual std::string screen_identity() const = 0;

    // Appends pending events without blocking; true when any were added.
    virtual bool take_events(std::vector<Event>& out) = 0;
    // Sleeps until input is pending, one of `extra` is ready, or `timeout_ms` passes (-1: no
    // limit). Fills the revents of `extra`.
    virtual void wait(int timeout_ms, std::span<pollfd> extra) = 0;
    // Shows `screen`. A display may defer or drop frames; `force` asks for this one now.
    virtual void present(const Screen& screen, bool force) = 0;
    virtual void beep() = 0;

    // A display that answers message boxes itself (batch runs, tests) returns the answer;
    // otherwise the window system runs the box as a window.
    virtual std::optional<int16_t> answer_box(const std::string& caption, const std::string& text,
                                              uint16_t type) = 0;
    // A top-level window is being destroyed; `client_rows` is its client area as text.
    virtual void window_destroyed(const std::string& title,
                                  const std::vector<std::string>& client_rows) = 0;
};

}  // namespace display
