// The seam between the window system and where the screen goes. A display knows nothing of the
// window system's logic. Every display has the core below (start and stop, its size in cells,
// input events without blocking, the wait for input, beep, the screen it shows on) and takes
// frames one of two ways: a display that composes (terminal, headless) is given the whole screen,
// composed by the window system; a display whose window manager draws captions and borders (X11)
// is given each top-level window's inner area on its own. Each frame says which rows changed
// since the one before, so that no display has to find them again. Batch runs' printed output
// is an interface of its own, which only the headless display has.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace display {

// A character cell in the window system's pixels; a display shows cells, not pixels.
constexpr int cell_width = 8;
constexpr int cell_height = 16;

// The virtual keys of the keys the window system has use for (a letter's or digit's key is its
// capital or digit); the window system's own key codes have the same values.
namespace key {
constexpr uint16_t back = 0x08;
constexpr uint16_t tab = 0x09;
constexpr uint16_t enter = 0x0D;
constexpr uint16_t escape = 0x1B;
constexpr uint16_t space = 0x20;
constexpr uint16_t page_up = 0x21;
constexpr uint16_t page_down = 0x22;
constexpr uint16_t end = 0x23;
constexpr uint16_t home = 0x24;
constexpr uint16_t left = 0x25;
constexpr uint16_t up = 0x26;
constexpr uint16_t right = 0x27;
constexpr uint16_t down = 0x28;
constexpr uint16_t del = 0x2E;
constexpr uint16_t f4 = 0x73;
}  // namespace key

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

// A rectangle of cells, right and bottom exclusive.
struct CellRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    bool contains(int col, int row) const {
        return col >= left && col < right && row >= top && row < bottom;
    }
};

// The rows of a frame that may differ from the frame presented before it, one flag per row;
// every other row is as it was. A frame of another size than the one before has every row set.
struct Damage {
    std::vector<uint8_t> rows;
    bool row(int r) const { return rows[static_cast<size_t>(r)] != 0; }
    // Sets rows `top` to `bottom` (exclusive), clipped to the frame.
    void mark(int top, int bottom) {
        top = std::max(top, 0);
        bottom = std::min(bottom, static_cast<int>(rows.size()));
        if (top < bottom) {
            std::fill(rows.begin() + top, rows.begin() + bottom, 1);
        }
    }
    // Calls `each(top, bottom)` for every run of set rows, top to bottom.
    template <typename Each>
    void for_each_run(Each&& each) const {
        int count = static_cast<int>(rows.size());
        for (int top = 0; top < count;) {
            if (!row(top)) {
                ++top;
                continue;
            }
            int bottom = top + 1;
            while (bottom < count && row(bottom)) {
                ++bottom;
            }
            each(top, bottom);
            top = bottom;
        }
    }
};

// A scroll bar as a display that draws them itself (WindowOutput::draws_scroll_bars) shows it, in
// unscaled pixels of its window's inner area: arrow buttons of `arrow` pixels at both ends, the
// track between them, and on it a thumb button of `thumb` pixels (0: none) `thumb_at` pixels
// from the track's start.
struct BarView {
    bool shown = false;
    bool vertical = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int arrow = 0;
    int thumb = 0;
    int thumb_at = 0;
    bool operator==(const BarView&) const = default;
};

// The whole screen, one cell per character cell, row-major.
struct Screen {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells;
    Damage damage;
    bool cursor_visible = false;
    int cursor_col = 0;
    int cursor_row = 0;
    Cell& at(int col, int row) { return cells[static_cast<size_t>(row) * cols + col]; }
    const Cell& at(int col, int row) const { return cells[static_cast<size_t>(row) * cols + col]; }
};

// A top-level window on a display that shows windows of its own: its inner area, the part inside
// caption and border (scroll bars and client area; a message box's text and buttons).
struct View {
    uint32_t id = 0;    // stable while the window lives
    std::string title;  // UTF-8
    bool message_box = false;
    int x = 0;  // the whole window's top-left on the screen, unscaled pixels
    int y = 0;
    int cols = 0;  // the inner area, row-major
    int rows = 0;
    std::vector<Cell> cells;
    Damage damage;     // of the rows of `cells`, against this window's previous view
    int bar_cols = 0;  // of those, the columns and rows the scroll bars take
    int bar_rows = 0;
    int max_cols = 0;  // the largest inner area the window system takes for the window
    int max_rows = 0;
    BarView vbar;  // the scroll bars, for a display that draws them (the cells under them blank)
    BarView hbar;
    // The vertical scroll bar's position. A text window's view moves a line per unit, so a
    // display can tell which line of the text a row shows across scrolls.
    int vscroll_pos = 0;
    bool caret_visible = false;  // a solid caret, unscaled pixels in the inner area
    int caret_x = 0;
    int caret_y = 0;
    int caret_width = 0;
    int caret_height = 0;
};

// Why a close is asked for: a remote command the program leaves is sent the signal that matches.
enum class CloseReason : uint8_t {
    leave,      // the close box, Alt+F4, the window manager, the end of input, SIGTERM
    interrupt,  // the interrupt key, Ctrl+C
    hang_up,    // SIGHUP: the terminal or the session has gone
};

// One input event. Coordinates are screen cells, or cells of the inner area of `window` when a
// display that shows windows of its own names it.
struct Event {
    enum class Kind : uint8_t {
        key,           // vk and ch
        mouse_down,    // left button pressed at col,row
        mouse_up,      // left button released
        mouse_drag,    // moved with the left button held
        mouse_double,  // left button double-clicked
        wheel_up,
        wheel_down,
        resize,     // the screen, or the inner area of `window`, is now cols x rows
        close,      // a close request: signal, end of input, the user leaving, `window`'s close
        focus_in,   // `window` gained the keyboard
        focus_out,  // `window` lost it
        // Asks `window` to scroll its view a line, as a click on its scroll bar's arrow does.
        scroll_line_up,
        scroll_line_down,
    };
    Kind kind = Kind::key;
    uint16_t vk = 0;   // virtual key (display::key), 0 when the key has none
    int16_t ch = -1;   // Unicode scalar the key produces, -1 for none
    bool alt = false;  // Alt was held
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
    uint32_t window = 0;  // a View's id; 0 for the screen or the active window
    int x = 0;            // with a display that draws scroll bars, the mouse's unscaled pixel in
    int y = 0;            // `window`'s inner area (col and row are its cell)
    CloseReason reason = CloseReason::leave;  // of a close
};

// A display that is given the whole screen, and shows it now: the window system paces frames
// (at most about 60 a second while the program is busy, and one when it goes idle), so a display
// shows every frame it is given.
class ComposedOutput {
  public:
    virtual void present(const Screen& screen) = 0;

  protected:
    ~ComposedOutput() = default;
};

// A display that shows each top-level window on its own: `windows` are the visible ones bottom
// to top, and a window no longer among them is gone. Called as ComposedOutput::present is.
class WindowOutput {
  public:
    virtual void present(std::span<const View> windows) = 0;
    // True when the display draws the scroll bars itself, by pixel, from the views' BarView: the
    // window system lays them out at a desktop size then (16 pixels across, square buttons, a
    // thumb that moves by pixel) and takes the mouse's pixel on them.
    virtual bool draws_scroll_bars() const { return false; }

  protected:
    ~WindowOutput() = default;
};

// What a batch run (or a test) prints and answers instead of showing it.
class BatchOutput {
  public:
    // The answer to a message box, or none to have the window system run it as a window.
    virtual std::optional<int16_t> answer_box(const std::string& caption, const std::string& text,
                                              uint16_t type) = 0;
    // A top-level window is being destroyed; `client_rows` is its client area as text.
    virtual void window_destroyed(const std::string& title,
                                  const std::vector<std::string>& client_rows) = 0;

  protected:
    ~BatchOutput() = default;
};

// What the program waits for: input alone (at a prompt, in a message box), or the host, as the
// remote-command library does; that is no idleness, whatever else is quiet.
enum class Waiting : uint8_t { for_input, for_host };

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
    // limit), and fills the revents of `extra`, which holds the window system's own descriptors
    // (the signal pipe, the instance socket) and, waiting for the host, the host's. A display's
    // own timers (an Escape key's delay, a selection's edge scrolling) may end it sooner.
    virtual void wait(int timeout_ms, std::span<pollfd> extra, Waiting why) = 0;
    virtual void beep() = 0;
    // A message box is being run as a window: its words, for a display that keeps them.
    virtual void box_shown(const std::string& /*caption*/, const std::string& /*text*/) {}

    // How frames reach the display: exactly one of the two is not null.
    virtual ComposedOutput* composed() { return nullptr; }
    virtual WindowOutput* shown_windows() { return nullptr; }
    // Only the headless display has one.
    virtual BatchOutput* batch() { return nullptr; }
};

}  // namespace display
