// The X selections the display owns (PRIMARY, CLIPBOARD): owning them with a text, answering
// other clients' requests for TARGETS, TIMESTAMP, UTF8_STRING, STRING and TEXT, texts larger
// than a request holds in pieces (INCR), and hearing that another client took one.
//
// They are owned by an unmapped window of the server's own, not by a shown window: what was
// selected or copied stays available after the window closes, for as long as the process and
// its connection live.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace display::x11_selection {

// A request's answer is written in pieces when it is larger than this: what one ChangeProperty
// request of the server holds.
size_t piece_limit(::Display* dpy);

class Server {
  public:
    // Serves on `dpy`, writing texts larger than `piece` bytes in pieces.
    void start(::Display* dpy, size_t piece);
    // Gives up every selection and transfer; the connection stays open.
    void stop();

    // Owns `selection` with `text` (UTF-8) from `time`, the time of the user's action. False
    // when the server did not give it to us.
    bool own(Atom selection, std::string text, Time time);
    // Another client asks for a selection's text.
    void on_request(const XSelectionRequestEvent& e);
    // Another client took a selection: returns it, or None when it was not ours.
    Atom on_clear(const XSelectionClearEvent& e);
    // A requestor took a piece of an answer in transfer: the next one is written.
    void on_property(const XPropertyEvent& e);

  private:
    struct Owned {
        std::shared_ptr<const std::string> text;
        Time time = 0;
    };
    // An answer in pieces: what remains to be written to a requestor's property.
    struct Transfer {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::shared_ptr<const std::string> data;
        size_t sent = 0;
    };
    bool answer(const XSelectionRequestEvent& e, const Owned& owned, Atom property);
    void put(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data);
    void end_transfers_to(Window requestor);
    // Its requestor's property changes are no longer heard unless another transfer needs them.
    void end_transfer(std::deque<Transfer>::iterator it);

    ::Display* dpy_ = nullptr;
    Window window_ = 0;
    size_t piece_ = 0;
    Atom targets_ = 0;
    Atom timestamp_ = 0;
    Atom utf8_string_ = 0;
    Atom text_ = 0;
    Atom incr_ = 0;
    std::map<Atom, Owned> owned_;
    std::deque<Transfer> transfers_;
};

}  // namespace display::x11_selection
