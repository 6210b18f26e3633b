// Destroys an X window of another client, as any X client may: the window vanishes under its
// owner without a close request.
//
//   x11_destroy_window WINDOW_ID      (DISPLAY names the server; exit 0 when it was destroyed)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool refused = false;
int note_error(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11_destroy_window WINDOW_ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_destroy_window: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    XDestroyWindow(display, std::strtoul(argv[1], nullptr, 0));
    XSync(display, False);
    XCloseDisplay(display);
    return refused ? 1 : 0;
}
