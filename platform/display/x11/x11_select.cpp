// Selecting and copying on the X11 display: X events and frames to the text selection.
#include "platform/display/x11/x11_select.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>

#include "platform/display/x11/x11_input.h"

namespace display::x11_select {
namespace {

// The selections' events taken at a time: a flood of requests leaves the window system its
// turn between them.
constexpr size_t events_a_turn = 1024;

// Read from the steady clock, so that a change of the system's time neither hurries nor stalls the
// scrolling timed by it.
uint64_t now_ms() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

text_selection::Client client_area(const std::vector<Cell>& cells, int cols, int rows, int bar_cols,
                                   int bar_rows, int top, bool message_box) {
    // The grid is read through a bare pointer, so a cell count that differs from cols x rows gives
    // an empty client rather than reads past the end. The cast makes the product a size_t before
    // it can overflow an int.
    if (message_box || static_cast<size_t>(cols) * rows != cells.size()) {
        return text_selection::Client{};
    }
    // The full `cols` goes along with the width less the bars: with 80 columns and a bar of 2, 78
    // can be selected, but rows still start 80 cells apart. Bars larger than the window leave 0,
    // not a negative size.
    return text_selection::Client{cells.data(), cols, std::max(0, cols - bar_cols),
                                  std::max(0, rows - bar_rows), top};
}

bool Selecting::start(::Display* dpy) {
    // Unlike PRIMARY, CLIPBOARD has no predefined atom, so key() depends on this having run.
    clipboard_ = XInternAtom(dpy, "CLIPBOARD", False);
    return server_.start(dpy, x11_selection::piece_limit(dpy));
}

void Selecting::stop() {
    selection_.drop();
    server_.stop();
}

void Selecting::button(const XButtonEvent& e, uint32_t id, const text_selection::Client& client,
                       int col, int row) {
    if (e.type == ButtonRelease) {
        if (selection_.release()) {
            // X settles competing claims to a selection by time, hence the event's own time here.
            server_.own(XA_PRIMARY, selection_.text(), e.time);
        }
    } else if (col < client.cols && row < client.rows) {
        selection_.press(id, client, col, row, static_cast<uint32_t>(e.time),
                         (e.state & ShiftMask) != 0);
    }
}

void Selecting::motion(uint32_t id, int col, int row) {
    if (id == selection_.window()) {
        selection_.drag(col, row);
    }
}

// True means the key is used up, even when nothing came of it: Ctrl+Insert with nothing selected
// neither copies nor closes.
bool Selecting::key(const XKeyEvent& e, KeySym sym, uint32_t id, std::vector<Event>& out) {
    x11_input::CopyKey key = x11_input::copy_key(sym, e.state);
    if (key == x11_input::CopyKey::none) {
        return false;
    }
    if (selection_.selected()) {
        server_.own(clipboard_, selection_.text(), e.time);
    } else if (key == x11_input::CopyKey::copy_or_close && id != 0) {
        Event close;
        close.kind = Event::Kind::close;
        close.reason = CloseReason::interrupt;
        close.window = id;
        out.push_back(close);
    }
    return true;
}

void Selecting::frame(const View& view) {
    selection_.show(view.id, client_area(view.cells, view.cols, view.rows, view.bar_cols,
                                         view.bar_rows, view.vscroll_pos, view.message_box));
}

void Selecting::take_scroll(std::vector<Event>& out) {
    // 0 means no scroll is due; otherwise the sign gives the direction, one line per call.
    if (int direction = selection_.scroll_due(now_ms())) {
        Event scroll;
        scroll.kind = direction < 0 ? Event::Kind::scroll_line_up : Event::Kind::scroll_line_down;
        scroll.window = selection_.window();
        out.push_back(scroll);
    }
}

int Selecting::wait_limit(int timeout_ms) const {
    return selection_.wait_limit(now_ms(), timeout_ms);
}

// Another client's selection takes the place of ours, and so does its highlight.
bool Selecting::serve() {
    cleared_.clear();
    server_.serve(events_a_turn, cleared_);
    // Losing CLIPBOARD alone leaves the highlight, which stands for PRIMARY.
    if (std::find(cleared_.begin(), cleared_.end(), XA_PRIMARY) == cleared_.end()) {
        return false;
    }
    selection_.drop();
    return true;
}

}  // namespace display::x11_select
