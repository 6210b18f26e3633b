// Selecting and copying on the X11 display: the left button in a client area and the copy keys
// to the text selection, each frame to it, and what it selects to PRIMARY and CLIPBOARD.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/x11/text_selection.h"
#include "platform/display/x11/x11_selection.h"

namespace display::x11_select {

// The client area of an inner area of `cols` x `rows` cells: beside and above its scroll bars.
// A message box has none.
text_selection::Client client_area(const std::vector<Cell>& cells, int cols, int rows, int bar_cols,
                                   int bar_rows, int top, bool message_box);

class Selecting {
  public:
    // False when the selections' own connection to the X server cannot be made.
    bool start(::Display* dpy);
    void stop();

    // The left button pressed or released on cell (col, row) of window `id`, whose client area
    // is `client`. A selection made owns PRIMARY.
    void button(const XButtonEvent& e, uint32_t id, const text_selection::Client& client, int col,
                int row);
    // The pointer, the button held, moved to cell (col, row) of window `id`.
    void motion(uint32_t id, int col, int row);
    // A copy key copies the selection to CLIPBOARD, Ctrl+C without one appends a close request
    // for window `id`. False for any other key.
    bool key(const XKeyEvent& e, KeySym sym, uint32_t id, std::vector<Event>& out);
    // A frame of `view`, before it is drawn.
    void frame(const View& view);
    // Window `id` is gone.
    void forget(uint32_t id) { selection_.forget(id); }
    text_selection::Marked marked(uint32_t id, int row) const { return selection_.marked(id, row); }
    // Appends the scroll a selection held past a window's edge is due.
    void take_scroll(std::vector<Event>& out);
    int wait_limit(int timeout_ms) const;

    // Serves other clients' requests that came in on the selections' connection, a bounded
    // number at a time; true when another client took PRIMARY, and so the selection went.
    bool serve();
    // The selections' connection and what to wait on it for (x11_selection::Server::wanted);
    // false from connected() once it is lost.
    int descriptor() const { return server_.descriptor(); }
    short wanted() { return server_.wanted(); }
    bool connected() const { return server_.connected(); }

  private:
    text_selection::Selection selection_;
    x11_selection::Server server_;
    Atom clipboard_ = 0;
    std::vector<Atom> cleared_;  // kept, so that serving allocates nothing
};

}  // namespace display::x11_select
