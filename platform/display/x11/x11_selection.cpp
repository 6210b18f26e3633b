// Owning PRIMARY and CLIPBOARD and answering other clients' requests for their text.
#include "platform/display/x11/x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string_view>

#include "platform/text/utf8.h"

namespace display::x11_selection {
namespace {

// Answers whose requestor never takes the next piece are given up beyond this many.
constexpr size_t max_transfers = 16;
// A ChangeProperty request's own bytes, before its data.
constexpr size_t change_property_header = 24;

// Collects the errors of the requests made while it lives, instead of the handler in place: a
// requestor's window may be gone by the time it is written to, and that must not end the
// program. The syncs keep earlier and later errors with the handler they belong to.
class ErrorTrap {
  public:
    explicit ErrorTrap(::Display* dpy) : dpy_(dpy) {
        XSync(dpy_, False);
        caught = false;
        previous_ = XSetErrorHandler(note);
    }
    ~ErrorTrap() {
        XSync(dpy_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool failed() {
        XSync(dpy_, False);
        return caught;
    }

  private:
    static int note(::Display*, XErrorEvent*) {
        caught = true;
        return 0;
    }
    static inline bool caught = false;
    ::Display* dpy_;
    int (*previous_)(::Display*, XErrorEvent*);
};

// STRING is Latin-1: a character beyond it becomes '?'.
std::string latin1_of(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        utf8::Decoded decoded = utf8::decode(rest);
        out += decoded.size > 0 && decoded.ch <= 0xFF ? static_cast<char>(decoded.ch) : '?';
        rest.remove_prefix(std::max<size_t>(decoded.size, 1));
    }
    return out;
}

}  // namespace

size_t piece_limit(::Display* dpy) {
    return static_cast<size_t>(XMaxRequestSize(dpy)) * 4 - change_property_header;
}

void Server::start(::Display* dpy, size_t piece) {
    dpy_ = dpy;
    piece_ = std::max<size_t>(piece, 1);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    timestamp_ = XInternAtom(dpy_, "TIMESTAMP", False);
    utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
    text_ = XInternAtom(dpy_, "TEXT", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
}

void Server::stop() {
    if (dpy_ == nullptr) {
        return;
    }
    {
        ErrorTrap trap(dpy_);
        while (!transfers_.empty()) {
            end_transfer(transfers_.begin());
        }
    }
    owned_.clear();
    XDestroyWindow(dpy_, window_);
    dpy_ = nullptr;
}

bool Server::own(Atom selection, std::string text, Time time) {
    XSetSelectionOwner(dpy_, selection, window_, time);
    if (XGetSelectionOwner(dpy_, selection) != window_) {
        return false;
    }
    owned_[selection] = Owned{std::make_shared<const std::string>(std::move(text)), time};
    return true;
}

void Server::on_request(const XSelectionRequestEvent& e) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.time = e.time;
    reply.property = None;
    // A requestor of the oldest kind names no property: the target is the property then.
    Atom property = e.property != None ? e.property : e.target;
    auto it = owned_.find(e.selection);
    // A request from before we owned the selection is for an earlier owner's text.
    bool ours = it != owned_.end() && e.owner == window_ &&
                (e.time == CurrentTime || e.time >= it->second.time);
    ErrorTrap trap(dpy_);
    if (ours && answer(e, it->second, property)) {
        reply.property = property;
    }
    XSendEvent(dpy_, e.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (trap.failed()) {
        end_transfers_to(e.requestor);
    }
}

Atom Server::on_clear(const XSelectionClearEvent& e) {
    if (e.window != window_ || owned_.erase(e.selection) == 0) {
        return None;
    }
    return e.selection;
}

void Server::on_property(const XPropertyEvent& e) {
    if (e.state != PropertyDelete) {
        return;
    }
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == e.window && t.property == e.atom;
    });
    if (it == transfers_.end()) {
        return;
    }
    ErrorTrap trap(dpy_);
    // The piece after the last is empty: it tells the requestor that the text is complete.
    size_t length = std::min(piece_, it->data->size() - it->sent);
    XChangeProperty(dpy_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->sent),
                    static_cast<int>(length));
    it->sent += length;
    if (length == 0 || trap.failed()) {
        end_transfer(it);
    }
}

bool Server::answer(const XSelectionRequestEvent& e, const Owned& owned, Atom property) {
    if (e.target == targets_) {
        Atom targets[] = {targets_, timestamp_, utf8_string_, XA_STRING, text_};
        XChangeProperty(dpy_, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), std::size(targets));
        return true;
    }
    if (e.target == timestamp_) {
        long time = static_cast<long>(owned.time);
        XChangeProperty(dpy_, e.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    if (e.target == utf8_string_) {
        put(e.requestor, property, utf8_string_, owned.text);
        return true;
    }
    if (e.target == XA_STRING) {
        put(e.requestor, property, XA_STRING,
            std::make_shared<const std::string>(latin1_of(*owned.text)));
        return true;
    }
    if (e.target == text_) {
        // The owner chooses TEXT's encoding: STRING where Latin-1 holds it, else COMPOUND_TEXT.
        XTextProperty converted{};
        char* list[] = {const_cast<char*>(owned.text->c_str())};
        if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &converted) < 0) {
            return false;
        }
        auto data = std::make_shared<const std::string>(
            reinterpret_cast<const char*>(converted.value), converted.nitems);
        put(e.requestor, property, converted.encoding, std::move(data));
        XFree(converted.value);
        return true;
    }
    return false;
}

void Server::put(Window requestor, Atom property, Atom type,
                 std::shared_ptr<const std::string> data) {
    if (data->size() <= piece_) {
        XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()),
                        static_cast<int>(data->size()));
        return;
    }
    // The requestor's deletions of the property ask for the pieces, so they must be heard
    // before it learns of the transfer.
    auto same = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (same != transfers_.end()) {
        end_transfer(same);
    }
    XSelectInput(dpy_, requestor, PropertyChangeMask);
    long size = static_cast<long>(data->size());
    XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0});
    if (transfers_.size() > max_transfers) {
        end_transfer(transfers_.begin());
    }
}

void Server::end_transfers_to(Window requestor) {
    auto to = [&](const Transfer& t) { return t.requestor == requestor; };
    for (auto it = std::find_if(transfers_.begin(), transfers_.end(), to); it != transfers_.end();
         it = std::find_if(transfers_.begin(), transfers_.end(), to)) {
        end_transfer(it);
    }
}

void Server::end_transfer(std::deque<Transfer>::iterator it) {
    Window requestor = it->requestor;
    transfers_.erase(it);
    bool more = std::any_of(transfers_.begin(), transfers_.end(),
                            [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) {
        XSelectInput(dpy_, requestor, NoEventMask);
    }
}

}  // namespace display::x11_selection
