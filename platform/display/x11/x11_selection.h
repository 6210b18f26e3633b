// The X selections the display owns (PRIMARY, CLIPBOARD): owning them with a text, answering
// other clients' requests for TARGETS, TIMESTAMP, UTF8_STRING, STRING and TEXT, texts larger
// than a request holds in pieces (INCR), and hearing that another client took one.
//
// They are owned by an unmapped window of the server's own, not by a shown window: what was
// selected or copied stays available after the window closes, for as long as the process lives.
//
// The server has a connection of its own to the X server, on XCB, which reads a few kilobytes at
// a time and hands over one event at a time; it takes requests only while the X server keeps up
// with reading the answers, so that the requests a client floods it with wait in the X server,
// not in this process, and answers each as it is taken, without a round trip. An error on that
// connection is a requestor's (its window gone, its property no atom), told by the sequence
// numbers of the requests made for it: it ends that requestor's transfers and nothing else. What
// a requestor can make it hold is bounded: a thousand events read, a few transfers in pieces, and
// the sequence numbers of the requests the X server has not yet been seen to process.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace display::x11_selection {

// A request's answer is written in pieces when it is larger than this: what one ChangeProperty
// request of the server holds, and at most a share of a socket's buffer.
size_t piece_limit(::Display* dpy);

class Server {
  public:
    Server() = default;
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves on a connection of its own to the X server of `dpy` (which converts texts for
    // TEXT), writing texts larger than `piece` bytes in pieces. False when it cannot connect.
    bool start(::Display* dpy, size_t piece);
    // Gives up every selection and transfer, and the connection.
    void stop();
    // The connection's descriptor, to wait on; -1 when not started.
    int descriptor() const;
    // What a wait on the descriptor is for: POLLIN, POLLOUT while the X server has yet to read
    // the answers written (requests are not taken then), or 0 when there is work now (events
    // read from the connection already, which a wait would not see, or the connection lost).
    short wanted();
    // False once the connection is lost.
    bool connected() const;

    // Owns `selection` with `text` (UTF-8) from `time`, the time of the user's action. False
    // when the server did not give it to us.
    bool own(Atom selection, std::string text, Time time);
    // Takes up to `limit` events that came in: answers requests, writes the next pieces of
    // transfers, and appends to `cleared` each selection another client took from us.
    void serve(size_t limit, std::vector<Atom>& cleared);

  private:
    struct Owned {
        std::shared_ptr<const std::string> text;
        Time time = 0;
    };
    // An answer in pieces: what remains to be written to a requestor's property.
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        std::shared_ptr<const std::string> data;
        size_t sent = 0;
    };
    // Requests made for a requestor, from sequence number `first` to `last`.
    struct Run {
        uint32_t first = 0;
        uint32_t last = 0;
        xcb_window_t requestor = 0;
    };
    // True while the answers the X server has yet to read leave room for more.
    bool room() const;
    // Keeps an event read from the connection (and frees it), unless too many are kept.
    void keep(xcb_generic_event_t* event);
    // Keeps the events XCB read already.
    void keep_queued();
    void take(const xcb_generic_event_t& event, std::vector<Atom>& cleared);
    void on_request(const xcb_selection_request_event_t& e);
    void on_property(const xcb_property_notify_event_t& e);
    void on_error(const xcb_generic_error_t& e);
    // Notes a request made for `requestor`.
    void note(xcb_window_t requestor, xcb_void_cookie_t request);
    bool answer(const xcb_selection_request_event_t& e, const Owned& owned, xcb_atom_t property);
    void write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, int format,
               const void* data, size_t count);
    void put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
             std::shared_ptr<const std::string> data);
    void listen(xcb_window_t requestor, uint32_t mask);
    void end_transfers_to(xcb_window_t requestor);
    // Its requestor's property changes are no longer heard unless another transfer needs them.
    void end_transfer(std::deque<Transfer>::iterator it);

    ::Display* dpy_ = nullptr;
    xcb_connection_t* c_ = nullptr;
    std::deque<xcb_generic_event_t> queued_;  // read from the connection, not yet taken
    xcb_window_t window_ = 0;
    size_t piece_ = 0;
    int budget_ = -1;     // bytes written the X server may have yet to read, to take more
    size_t written_ = 0;  // since the last flush
    xcb_atom_t targets_ = 0;
    xcb_atom_t timestamp_ = 0;
    xcb_atom_t utf8_string_ = 0;
    xcb_atom_t text_ = 0;
    xcb_atom_t incr_ = 0;
    std::map<Atom, Owned> owned_;
    std::deque<Transfer> transfers_;
    std::deque<Run> runs_;
};

}  // namespace display::x11_selection
