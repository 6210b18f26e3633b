// Floods a selection's owner with conversion requests, as a hostile client may: ROUNDS rounds of
// COUNT requests, each round sent at once and then waited for until the X server has taken it
// (not until the owner has answered); the answers that came meanwhile are dropped unread.
//
//   x11_flood_selection SELECTION TARGET ROUNDS COUNT
//
// DISPLAY names the server. Exit code 0 once every request was taken.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: x11_flood_selection SELECTION TARGET ROUNDS COUNT\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_flood_selection: cannot open the display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(display, argv[1], False);
    Atom target = XInternAtom(display, argv[2], False);
    Atom property = XInternAtom(display, "X11_FLOOD_SELECTION", False);
    int rounds = std::atoi(argv[3]);
    int count = std::atoi(argv[4]);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            XConvertSelection(display, selection, target, property, window, CurrentTime);
        }
        XSync(display, True);
    }
    XCloseDisplay(display);
    return 0;
}
