// Owning PRIMARY and CLIPBOARD and answering other clients' requests for their text.
#include "platform/display/x11/x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.h"

namespace display::x11_selection {
namespace {

// Answers whose requestor never takes the next piece are given up beyond this many.
constexpr size_t max_transfers = 16;
// Runs of requests whose errors may still come in; the oldest beyond this many is forgotten, and
// an error of it then ends no transfer early (they are few and bounded anyway).
constexpr size_t max_runs = 256;
// A ChangeProperty request's own bytes, before its data, and the other requests' sizes.
constexpr size_t change_property_header = 24;
constexpr size_t send_event_size = 44;
constexpr size_t change_attributes_size = 16;
// An answer larger than this goes in pieces, whatever a request may hold, so that it fits the
// room left for writing (below): the whole scroll-back fits one.
constexpr size_t max_piece = 64 * 1024;
// Requests written at a time before the room left for them is looked at again.
constexpr size_t flush_bytes = 4 * 1024;
// Events read and not yet taken, at most: beyond them a flood's requests are dropped (their
// requestors get no answer, as from an owner that went), a selection taken from us never.
constexpr size_t max_queued = 1024;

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

// Sequence number `a` is later than `b`, across their wrap-around.
bool later(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

}  // namespace

size_t piece_limit(::Display* dpy) {
    return std::min(static_cast<size_t>(XMaxRequestSize(dpy)) * 4 - change_property_header,
                    max_piece);
}

bool Server::start(::Display* dpy, size_t piece) {
    stop();
    c_ = xcb_connect(DisplayString(dpy), nullptr);
    if (xcb_connection_has_error(c_)) {
        xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    dpy_ = dpy;
    piece_ = std::max<size_t>(piece, 1);
    // Requests are taken while the socket is writable, so that the answers' next write does not
    // wait: while a write waits, XCB reads on, a few kilobytes of requests each time it looks.
    // A local socket is writable while a quarter of its buffer or less is in use (and holds
    // three quarters more); elsewhere writes may wait.
    int buffer = 0;
    socklen_t length = sizeof buffer;
    sockaddr_storage address{};
    socklen_t address_length = sizeof address;
    bool local =
        getsockname(descriptor(), reinterpret_cast<sockaddr*>(&address), &address_length) == 0 &&
        address.ss_family == AF_UNIX;
    bool sized = getsockopt(descriptor(), SOL_SOCKET, SO_SNDBUF, &buffer, &length) == 0;
    budget_ = local && sized ? buffer / 4 : -1;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, 0, window_, static_cast<xcb_window_t>(DefaultRootWindow(dpy)), 0, 0, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto atom = [&](std::string_view name) {
        return xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.data());
    };
    xcb_intern_atom_cookie_t cookies[] = {atom("TARGETS"), atom("TIMESTAMP"), atom("UTF8_STRING"),
                                          atom("TEXT"), atom("INCR")};
    targets_ = intern(c_, cookies[0]);
    timestamp_ = intern(c_, cookies[1]);
    utf8_string_ = intern(c_, cookies[2]);
    text_ = intern(c_, cookies[3]);
    incr_ = intern(c_, cookies[4]);
    return connected();
}

void Server::stop() {
    if (c_ == nullptr) {
        return;
    }
    // The connection's end takes the window, and so the selections, and the event masks set on
    // requestors' windows with it.
    queued_.clear();
    transfers_.clear();
    runs_.clear();
    owned_.clear();
    xcb_disconnect(c_);
    c_ = nullptr;
    dpy_ = nullptr;
}

int Server::descriptor() const {
    return c_ != nullptr ? xcb_get_file_descriptor(c_) : -1;
}

short Server::wanted() {
    if (!connected()) {
        return 0;  // to be found lost
    }
    if (!room()) {
        return POLLOUT;
    }
    keep_queued();
    return queued_.empty() ? POLLIN : 0;
}

bool Server::room() const {
    int unread = 0;
    return budget_ < 0 || ioctl(descriptor(), SIOCOUTQ, &unread) != 0 || unread <= budget_;
}

bool Server::connected() const {
    return c_ != nullptr && xcb_connection_has_error(c_) == 0;
}

bool Server::own(Atom selection, std::string text, Time time) {
    if (!connected()) {
        return false;
    }
    auto at = static_cast<xcb_timestamp_t>(time);
    xcb_set_selection_owner(c_, window_, static_cast<xcb_atom_t>(selection), at);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        c_, xcb_get_selection_owner(c_, static_cast<xcb_atom_t>(selection)), nullptr);
    bool ours = reply != nullptr && reply->owner == window_;
    std::free(reply);
    if (ours) {
        owned_[selection] = Owned{std::make_shared<const std::string>(std::move(text)), time};
    }
    return ours;
}

void Server::serve(size_t limit, std::vector<Atom>& cleared) {
    if (!connected()) {
        return;
    }
    // Requests not taken wait in the X server while the answers wait for it to read them: the
    // room left is looked at before the first answer and after each write.
    for (size_t taken = 0; taken < limit; ++taken) {
        if (queued_.empty()) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (event == nullptr) {
                break;
            }
            keep(event);
        }
        if (written_ == 0 && !room()) {
            break;
        }
        xcb_generic_event_t event = queued_.front();
        queued_.pop_front();
        take(event, cleared);
        // What XCB read while it wrote.
        keep_queued();
        if (written_ >= flush_bytes) {
            xcb_flush(c_);
            written_ = 0;
        }
    }
    xcb_flush(c_);
    written_ = 0;
}

void Server::keep(xcb_generic_event_t* event) {
    if (queued_.size() < max_queued || (event->response_type & 0x7F) == XCB_SELECTION_CLEAR) {
        queued_.push_back(*event);
    }
    std::free(event);
}

void Server::keep_queued() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
        keep(event);
    }
}

void Server::take(const xcb_generic_event_t& event, std::vector<Atom>& cleared) {
    uint8_t type = event.response_type & 0x7F;
    if (type == 0) {
        on_error(reinterpret_cast<const xcb_generic_error_t&>(event));
        return;
    }
    // The X server sends a request's error before anything it sends later: the errors of the
    // runs before this event's request have come in.
    while (!runs_.empty() && later(event.full_sequence, runs_.front().last)) {
        runs_.pop_front();
    }
    switch (type) {
        case XCB_SELECTION_REQUEST:
            on_request(reinterpret_cast<const xcb_selection_request_event_t&>(event));
            break;
        case XCB_PROPERTY_NOTIFY:
            on_property(reinterpret_cast<const xcb_property_notify_event_t&>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto& e = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
            if (e.owner == window_ && owned_.erase(e.selection) > 0) {
                cleared.push_back(e.selection);
            }
            break;
        }
        default:
            break;
    }
}

void Server::on_request(const xcb_selection_request_event_t& e) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = e.time;
    reply.requestor = e.requestor;
    reply.selection = e.selection;
    reply.target = e.target;
    reply.property = XCB_NONE;
    // A requestor of the oldest kind names no property: the target is the property then.
    xcb_atom_t property = e.property != XCB_NONE ? e.property : e.target;
    auto it = owned_.find(e.selection);
    // A request from before we owned the selection is for an earlier owner's text.
    bool ours = it != owned_.end() && e.owner == window_ &&
                (e.time == XCB_CURRENT_TIME || e.time >= it->second.time);
    if (ours && answer(e, it->second, property)) {
        reply.property = property;
    }
    note(e.requestor, xcb_send_event(c_, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT,
                                     reinterpret_cast<const char*>(&reply)));
    written_ += send_event_size;
}

void Server::on_property(const xcb_property_notify_event_t& e) {
    if (e.state != XCB_PROPERTY_DELETE) {
        return;
    }
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == e.window && t.property == e.atom;
    });
    if (it == transfers_.end()) {
        return;
    }
    // The piece after the last is empty: it tells the requestor that the text is complete.
    size_t length = std::min(piece_, it->data->size() - it->sent);
    write(it->requestor, it->property, it->type, 8, it->data->data() + it->sent, length);
    it->sent += length;
    if (length == 0) {
        end_transfer(it);
    }
}

void Server::on_error(const xcb_generic_error_t& e) {
    auto run = std::find_if(runs_.begin(), runs_.end(), [&](const Run& r) {
        return e.full_sequence - r.first <= r.last - r.first;
    });
    if (run != runs_.end()) {
        end_transfers_to(run->requestor);
    }
}

void Server::note(xcb_window_t requestor, xcb_void_cookie_t request) {
    // A requestor's requests back to back are one run: a flood of its requests holds one.
    if (!runs_.empty() && runs_.back().requestor == requestor &&
        runs_.back().last + 1 == request.sequence) {
        runs_.back().last = request.sequence;
        return;
    }
    runs_.push_back(Run{request.sequence, request.sequence, requestor});
    if (runs_.size() > max_runs) {
        runs_.pop_front();
    }
}

bool Server::answer(const xcb_selection_request_event_t& e, const Owned& owned,
                    xcb_atom_t property) {
    if (e.target == targets_) {
        xcb_atom_t targets[] = {targets_, timestamp_, utf8_string_, XA_STRING, text_};
        write(e.requestor, property, XA_ATOM, 32, targets, std::size(targets));
        return true;
    }
    if (e.target == timestamp_) {
        auto time = static_cast<uint32_t>(owned.time);
        write(e.requestor, property, XA_INTEGER, 32, &time, 1);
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
        // The conversion is Xlib's, made without a request.
        XTextProperty converted{};
        char* list[] = {const_cast<char*>(owned.text->c_str())};
        if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &converted) < 0) {
            return false;
        }
        auto data = std::make_shared<const std::string>(
            reinterpret_cast<const char*>(converted.value), converted.nitems);
        put(e.requestor, property, static_cast<xcb_atom_t>(converted.encoding), std::move(data));
        XFree(converted.value);
        return true;
    }
    return false;
}

void Server::write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, int format,
                   const void* data, size_t count) {
    note(requestor,
         xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type,
                             static_cast<uint8_t>(format), static_cast<uint32_t>(count), data));
    written_ += change_property_header + count * static_cast<size_t>(format / 8);
}

void Server::put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 std::shared_ptr<const std::string> data) {
    if (data->size() <= piece_) {
        write(requestor, property, type, 8, data->data(), data->size());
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
    listen(requestor, XCB_EVENT_MASK_PROPERTY_CHANGE);
    auto size = static_cast<uint32_t>(data->size());
    write(requestor, property, incr_, 32, &size, 1);
    transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0});
    if (transfers_.size() > max_transfers) {
        end_transfer(transfers_.begin());
    }
}

void Server::listen(xcb_window_t requestor, uint32_t mask) {
    note(requestor, xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask));
    written_ += change_attributes_size;
}

void Server::end_transfers_to(xcb_window_t requestor) {
    auto to = [&](const Transfer& t) { return t.requestor == requestor; };
    for (auto it = std::find_if(transfers_.begin(), transfers_.end(), to); it != transfers_.end();
         it = std::find_if(transfers_.begin(), transfers_.end(), to)) {
        end_transfer(it);
    }
}

void Server::end_transfer(std::deque<Transfer>::iterator it) {
    xcb_window_t requestor = it->requestor;
    transfers_.erase(it);
    bool more = std::any_of(transfers_.begin(), transfers_.end(),
                            [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) {
        listen(requestor, XCB_EVENT_MASK_NO_EVENT);
    }
}

}  // namespace display::x11_selection
