// The X11 display's window images on a virtual X server of the test's own: in shared memory
// when the server attaches it, and an error of another request while it is attached left to the
// handler it belongs to.
// gtest first: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "platform/display/x11/x11_image.h"
#include "tests/support/virtual_x.h"

namespace {

int errors_seen = 0;
unsigned char last_error = 0;
int count_error(::Display*, XErrorEvent* error) {
    ++errors_seen;
    last_error = error->error_code;
    return 0;
}

TEST(X11Image, AnotherRequestsErrorGoesToItsOwnHandler) {
    test_support::VirtualX x;
    if (x.name().empty()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    }
    ::Display* dpy = XOpenDisplay(x.name().c_str());
    ASSERT_NE(dpy, nullptr);
    XErrorHandler before = XSetErrorHandler(count_error);
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    int depth = DefaultDepth(dpy, DefaultScreen(dpy));

    // A request refused before the attach, its error not read yet.
    XFreePixmap(dpy, 0x7FFFFFFF);
    bool try_shared = true;
    display::x11_image::Image image;
    ASSERT_TRUE(display::x11_image::make(dpy, visual, depth, 64, 32, try_shared, image));
    XSync(dpy, False);
    EXPECT_EQ(errors_seen, 1) << "the other request's error reached its handler";
    EXPECT_EQ(last_error, BadPixmap);
    EXPECT_TRUE(image.shared) << "the attach itself succeeded";
    EXPECT_TRUE(try_shared) << "and shared images are still tried";
    display::x11_image::free(dpy, image);

    XSetErrorHandler(before);
    XCloseDisplay(dpy);
}

}  // namespace
