// The text selection: presses, drags and frames to a span of the window's text, and its text.
#include "platform/display/x11/text_selection.h"

#include <algorithm>
#include <string_view>

#include "platform/text/utf8.h"

namespace display::text_selection {
namespace {

// Turns pointer events into a span between two text positions and keeps the rows' text that the
// span is later cut from. A press fixes the anchor, drags move the head, and each frame either
// drops the selection or refreshes the kept rows. The span is not stored: it is worked out from
// anchor, head and unit whenever columns or text are asked for. Scrolling is a handshake, in which
// a step handed out by scroll_due() must come back as a frame through show() before the next one.
constexpr std::u32string_view word_punctuation = U"_-./~:@%+#?=&";

// A row's characters, trailing blanks dropped; a cell not drawn yet is blank.
std::u32string row_text(const Client& client, int row) {
    const Cell* cells = client.cells + static_cast<size_t>(row) * client.stride;
    std::u32string text;
    text.reserve(static_cast<size_t>(client.cols));
    for (int col = 0; col < client.cols; ++col) {
        text += cells[col].ch == U'\0' ? U' ' : cells[col].ch;
    }
    // In a row of blanks nothing is found, and npos + 1 wraps to 0, so the whole text goes.
    text.erase(text.find_last_not_of(U' ') + 1);
    return text;
}

// Columns past the stored text read as blanks, which makes up for the trailing ones row_text()
// dropped.
char32_t at(const std::u32string* text, int col) {
    return text != nullptr && col < static_cast<int>(text->size()) ? (*text)[col] : U' ';
}

}  // namespace

int word_class(char32_t ch) {
    if (ch == U' ' || ch == U'\u00A0') {
        return 0;
    }
    bool latin_letter = ch >= U'\u00C0' && ch <= U'\u024F' && ch != U'×' && ch != U'÷';
    if ((ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z') ||
        latin_letter || word_punctuation.find(ch) != std::u32string_view::npos) {
        return 1;
    }
    // The offset keeps every other character's class apart from 0 and 1, so that only equal
    // characters form a run.
    return static_cast<int>(ch) + 2;
}

void Selection::press(uint32_t window, const Client& client, int col, int row, uint32_t time,
                      bool extend) {
    // The anchor stays from the last press in the window, a plain click's too.
    if (extend && window_ != 0 && window == window_ && client.cols == cols_) {
        take(client);
        pressed_ = true;
        // The next plain press then starts a new count; unit_ stays, so a selection made by words
        // is extended by words.
        clicks_ = 0;
        drag(col, row);
        return;
    }
    Point at{client.top + row, col};
    // The unsigned difference survives the clock's wrap: from 0xFFFFFF00 to 0x64 is 356 ms, still
    // a repeat. The cell is compared by line, so a scroll between two clicks separates them.
    bool again = clicks_ > 0 && window == click_window_ && at == click_at_ &&
                 time - click_time_ <= multi_click_ms;
    // Repeats go 1, 2, 3 and back to 1.
    clicks_ = again ? clicks_ % 3 + 1 : 1;
    click_window_ = window;
    click_at_ = at;
    click_time_ = time;

    drop();
    window_ = window;
    // Must come before point_at(), which reads the top, width and height set here.
    take(client);
    unit_ = clicks_ == 1 ? Unit::cell : clicks_ == 2 ? Unit::word : Unit::line;
    pointer_col_ = col;
    pointer_row_ = row;
    anchor_ = point_at(col, row);
    head_ = anchor_;
    pressed_ = true;
    selected_ = unit_ != Unit::cell;
    scroll_shown_ = true;
    next_scroll_ms_ = 0;
}

void Selection::drag(int col, int row) {
    if (!pressed_) {
        return;
    }
    pointer_col_ = col;
    pointer_row_ = row;
    follow_pointer();
}

bool Selection::release() {
    bool was_pressed = pressed_;
    pressed_ = false;
    return was_pressed && selected_;
}

void Selection::show(uint32_t window, const Client& client) {
    if (window_ == 0 || window != window_) {
        return;
    }
    // A press still held selects nothing yet; a click's anchor goes with its cell's text.
    if (client.cols != cols_ || ((selected_ || !pressed_) && changed_under(client))) {
        drop();
        return;
    }
    take(client);
    if (pressed_) {
        // The pointer has not moved, but after a scroll the same row is another line.
        follow_pointer();
    }
    scroll_shown_ = true;
}

void Selection::forget(uint32_t window) {
    if (window == window_) {
        drop();
    }
    if (window == click_window_) {
        // Otherwise a new window given the same number could have its first click counted as a
        // double one.
        clicks_ = 0;
    }
}

void Selection::drop() {
    window_ = 0;
    pressed_ = false;
    selected_ = false;
    lines_.clear();
}

Marked Selection::marked(uint32_t window, int row) const {
    bool client = window == window_ && row >= 0 && row < rows_;
    return client ? marked_line(top_ + row) : Marked{};
}

std::string Selection::text() const {
    std::string out;
    if (!selected_) {
        return out;
    }
    Span s = span();
    for (int line = s.start.line; line <= s.end.line; ++line) {
        Marked m = marked_line(line);
        const std::u32string* text = line_text(line);
        // A line that was never kept adds no characters, only its line break.
        int last = std::min(m.last, text != nullptr ? static_cast<int>(text->size()) : 0);
        for (int col = m.first; col < last; ++col) {
            utf8::append(out, (*text)[col]);
        }
        if (line != s.end.line) {
            out += '\n';
        }
    }
    // The rows' trailing blanks are gone already; the last row may end in the span's middle.
    return out.erase(out.find_last_not_of(' ') + 1);
}

int Selection::scroll_due(uint64_t now_ms) {
    int direction = edge();
    if (direction == 0 || !scroll_shown_ || now_ms < next_scroll_ms_) {
        return 0;
    }
    scroll_shown_ = false;
    next_scroll_ms_ = now_ms + edge_scroll_ms;
    return direction;
}

int Selection::wait_limit(uint64_t now_ms, int timeout_ms) const {
    // While a scroll waits for its frame the timeout is left alone, as cutting it to 0 would make
    // the caller spin.
    if (edge() == 0 || !scroll_shown_) {
        return timeout_ms;
    }
    // With the next scroll at 1050 and now at 1030, a timeout of 100 or of -1 becomes 20.
    int left = now_ms >= next_scroll_ms_ ? 0 : static_cast<int>(next_scroll_ms_ - now_ms);
    return timeout_ms < 0 ? left : std::min(timeout_ms, left);
}

void Selection::take(const Client& client) {
    top_ = client.top;
    cols_ = client.cols;
    rows_ = client.rows;
    for (int row = 0; row < client.rows; ++row) {
        lines_[client.top + row] = row_text(client, row);
    }
}

bool Selection::changed_under(const Client& client) const {
    for (int row = 0; row < client.rows; ++row) {
        int line = client.top + row;
        // span_on() rather than marked_line(), so that a plain click's anchor cell is checked too.
        Marked m = span_on(line);
        const std::u32string* before = line_text(line);
        if (m.empty() || before == nullptr) {
            continue;
        }
        std::u32string now = row_text(client, row);
        for (int col = m.first; col < m.last; ++col) {
            if (at(before, col) != at(&now, col)) {
                return true;
            }
        }
    }
    return false;
}

void Selection::follow_pointer() {
    head_ = point_at(pointer_col_, pointer_row_);
    // By cells, dragging back onto the anchor selects nothing again.
    selected_ = unit_ != Unit::cell || head_ != anchor_;
}

int Selection::edge() const {
    if (!pressed_) {
        return 0;
    }
    return pointer_row_ < 0 ? -1 : pointer_row_ >= rows_ ? 1 : 0;
}

// Past the top edge the selection reaches the first row's start, past the bottom one the last
// row's end, so that whole lines come along as the view scrolls.
Point Selection::point_at(int col, int row) const {
    if (row < 0) {
        return Point{top_, 0};
    }
    if (row >= rows_) {
        return Point{top_ + rows_ - 1, cols_ - 1};
    }
    return Point{top_ + row, std::clamp(col, 0, cols_ - 1)};
}

const std::u32string* Selection::line_text(int line) const {
    auto it = lines_.find(line);
    return it != lines_.end() ? &it->second : nullptr;
}

int Selection::word_start(Point p) const {
    const std::u32string* text = line_text(p.line);
    int kind = word_class(at(text, p.col));
    int col = p.col;
    while (col > 0 && word_class(at(text, col - 1)) == kind) {
        --col;
    }
    return col;
}

// The end is exclusive and bounded by the width, not the text, so a run of trailing blanks reaches
// the right edge. In "ls -l /tmp", column 7 gives 6 to 10.
int Selection::word_end(Point p) const {
    const std::u32string* text = line_text(p.line);
    int kind = word_class(at(text, p.col));
    int col = p.col + 1;
    while (col < cols_ && word_class(at(text, col)) == kind) {
        ++col;
    }
    return col;
}

Selection::Span Selection::span() const {
    // Points order by line, then column, so a drag backwards gives the same span, and the anchor's
    // own word stays whole.
    Point a = std::min(anchor_, head_);
    Point b = std::max(anchor_, head_);
    switch (unit_) {
        case Unit::word:
            return Span{{a.line, word_start(a)}, {b.line, word_end(b)}};
        case Unit::line:
            return Span{{a.line, 0}, {b.line, cols_}};
        default:
            return Span{a, {b.line, b.col + 1}};
    }
}

Marked Selection::marked_line(int line) const {
    return selected_ ? span_on(line) : Marked{};
}

Marked Selection::span_on(int line) const {
    Span s = span();
    if (line < s.start.line || line > s.end.line) {
        return Marked{};
    }
    return Marked{line == s.start.line ? s.start.col : 0, line == s.end.line ? s.end.col : cols_};
}

}  // namespace display::text_selection
