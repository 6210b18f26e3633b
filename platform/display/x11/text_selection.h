// The text selection of a display that shows windows: places in text terms (a line of the
// window's text and a client column), presses with clicks counted into words and lines, drags
// that ask for the view to scroll while past its top or bottom edge, the text of every row shown
// while the selection lasts, and the text it copies, in UTF-8.
//
// A row's line is the window's vertical scroll position plus the row: as the view scrolls, a
// selection stays on its text, and rows scrolled through are kept, so that a selection reaches
// beyond what the window shows at once. It is dropped when a frame shows other text under it, or
// a client area of another width; so is the anchor a click leaves, for a Shift+click to extend.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>

#include "platform/display/display.h"

namespace display::text_selection {

// A client area as shown: the top-left `cols` x `rows` cells of `cells`, `stride` cells a row.
// Its first row shows line `top` of the window's text.
struct Client {
    const Cell* cells = nullptr;
    int stride = 0;
    int cols = 0;
    int rows = 0;
    int top = 0;
};

// A cell of the text.
struct Point {
    int line = 0;
    int col = 0;
    auto operator<=>(const Point&) const = default;
};

// Columns first..last (exclusive) of a row.
struct Marked {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
    bool operator==(const Marked&) const = default;
};

// Presses on one cell this close together (the X server's milliseconds) count as a double and a
// triple click.
constexpr uint32_t multi_click_ms = 500;
// While the pointer is held past an edge, a line scrolls at most this often.
constexpr uint64_t edge_scroll_ms = 50;

// What a double click takes a run of: blanks, word characters (letters, digits and the
// characters of paths and addresses), or one and the same other character.
int word_class(char32_t ch);

class Selection {
  public:
    // The left button pressed on cell (col, row) of `window`'s client area at `time`. With
    // `extend` (Shift held) the selection in that window, or the click before it there, runs
    // from its anchor to here.
    void press(uint32_t window, const Client& client, int col, int row, uint32_t time, bool extend);
    // The pointer, button held, is on cell (col, row) of the pressed window, maybe past its edges.
    void drag(int col, int row);
    // The button released; true when a selection stands.
    bool release();
    // A frame of `window`: drops the selection if other text shows under it, keeps the rows, and
    // moves a held selection's end with the pointer when the view scrolled under it.
    void show(uint32_t window, const Client& client);
    // `window` is gone.
    void forget(uint32_t window);
    void drop();

    bool selected() const { return selected_; }
    // The selected columns of row `row` of `window`'s client area as last shown.
    Marked marked(uint32_t window, int row) const;
    // One line per row, trailing blanks dropped, rows never shown empty; UTF-8.
    std::string text() const;

    // While the pointer is held past the top (-1) or the bottom (1) edge: that direction, when
    // the previous scroll was shown and edge_scroll_ms have passed since it; else 0.
    int scroll_due(uint64_t now_ms);
    // `timeout_ms` (-1: none) cut so that a wait does not make the next scroll late.
    int wait_limit(uint64_t now_ms, int timeout_ms) const;
    // The window whose view a due scroll is for.
    uint32_t window() const { return window_; }

  private:
    struct Span {
        Point start;
        Point end;  // its column exclusive
    };
    void take(const Client& client);
    bool changed_under(const Client& client) const;
    void follow_pointer();
    int edge() const;
    Point point_at(int col, int row) const;
    const std::u32string* line_text(int line) const;
    int word_start(Point p) const;
    int word_end(Point p) const;
    Span span() const;
    Marked marked_line(int line) const;
    // The span's columns on `line`, selected or not (a click's anchor cell).
    Marked span_on(int line) const;

    uint32_t window_ = 0;
    bool pressed_ = false;
    bool selected_ = false;
    Point anchor_;
    Point head_;
    enum class Unit : uint8_t { cell, word, line } unit_ = Unit::cell;
    int pointer_col_ = 0;  // the pointer in cells of the client area
    int pointer_row_ = 0;
    int top_ = 0;  // the client area as last shown
    int cols_ = 0;
    int rows_ = 0;
    std::map<int, std::u32string> lines_;  // each line as last shown, trailing blanks dropped

    uint32_t click_window_ = 0;
    Point click_at_;
    uint32_t click_time_ = 0;
    int clicks_ = 0;

    bool scroll_shown_ = true;
    uint64_t next_scroll_ms_ = 0;
};

}  // namespace display::text_selection
