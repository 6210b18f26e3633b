// Reads an X selection as another client would: asks its owner to convert it to a target and
// takes the answer, in pieces when the owner sends it so (INCR).
//
//   x11_read_selection SELECTION TARGET
//
// DISPLAY names the server. The data goes to standard output (ATOMs as one name a line, an
// INTEGER as a decimal number a line), its type's name to standard error, after "INCR " when it
// came in pieces. Exit code 0 when the owner answered, 1 when there is none, it refused or it did
// not answer within 10 seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The next event of `type` for `window`, within the time left until `deadline`.
bool next_event(Display* display, Window window, int type, Clock::time_point deadline,
                XEvent& event) {
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == type && event.xany.window == window) {
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// The whole property, deleted once read; its type in `type`.
std::string take_property(Display* display, Window window, Atom property, Atom& type) {
    std::string data;
    long offset = 0;
    for (;;) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType,
                               &type, &format, &count, &after, &bytes) != Success) {
            return data;
        }
        // Format 32 comes as longs, whatever their size.
        size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        data.append(reinterpret_cast<const char*>(bytes), count * unit);
        offset += static_cast<long>(count * static_cast<size_t>(format) / 32);
        XFree(bytes);
        if (after == 0) {
            break;
        }
    }
    XDeleteProperty(display, window, property);
    return data;
}

void print_longs(Display* display, const std::string& data, bool atoms) {
    for (size_t i = 0; i + sizeof(long) <= data.size(); i += sizeof(long)) {
        long value = *reinterpret_cast<const long*>(data.data() + i);
        if (!atoms) {
            std::printf("%ld\n", value);
            continue;
        }
        char* name = XGetAtomName(display, static_cast<Atom>(value));
        std::printf("%s\n", name != nullptr ? name : "?");
        XFree(name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_read_selection SELECTION TARGET\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_read_selection: cannot open the display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Pieces arrive as new values of the property: heard from before the request on.
    XSelectInput(display, window, PropertyChangeMask);
    Atom selection = XInternAtom(display, argv[1], False);
    Atom target = XInternAtom(display, argv[2], False);
    Atom property = XInternAtom(display, "X11_READ_SELECTION", False);
    Atom incr = XInternAtom(display, "INCR", False);
    XConvertSelection(display, selection, target, property, window, CurrentTime);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    XEvent event;
    // The window's id may be that of a gone client's window, whose requests are still being
    // answered: only an answer for this property (or a refusal) of this request is this one's.
    auto answers = [&](const XSelectionEvent& e) {
        return e.selection == selection && e.target == target &&
               (e.property == property || e.property == None);
    };
    do {
        if (!next_event(display, window, SelectionNotify, deadline, event)) {
            event.xselection.property = None;
            break;
        }
    } while (!answers(event.xselection));
    if (event.xselection.property == None) {
        std::fprintf(stderr, "x11_read_selection: no answer\n");
        return 1;
    }
    Atom type = None;
    std::string data = take_property(display, window, property, type);
    bool pieces = type == incr;
    if (pieces) {
        data.clear();
        for (;;) {
            if (!next_event(display, window, PropertyNotify, deadline, event)) {
                std::fprintf(stderr, "x11_read_selection: a piece did not come\n");
                return 1;
            }
            if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) {
                continue;
            }
            std::string piece = take_property(display, window, property, type);
            if (piece.empty()) {
                break;
            }
            data += piece;
        }
    }
    char* type_name = XGetAtomName(display, type);
    std::fprintf(stderr, "%s%s\n", pieces ? "INCR " : "", type_name != nullptr ? type_name : "?");
    XFree(type_name);
    if (type == XA_ATOM || type == XA_INTEGER) {
        print_longs(display, data, type == XA_ATOM);
    } else {
        std::fwrite(data.data(), 1, data.size(), stdout);
    }
    XCloseDisplay(display);
    return 0;
}
