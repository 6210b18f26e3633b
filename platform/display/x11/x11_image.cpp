// Window images of the X11 display, in shared memory or in the process's own.
#include "platform/display/x11/x11_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

namespace display::x11_image {
namespace {

// The attach request being waited for, and the handler in place before it: an error of any
// other request (one made before the attach, whose error comes in during its sync) is that
// handler's.
struct Attach {
    ::Display* dpy = nullptr;
    unsigned long serial = 0;
    bool failed = false;
    XErrorHandler before = nullptr;
};
Attach attach;

int note_attach_error(::Display* dpy, XErrorEvent* error) {
    if (dpy == attach.dpy && error->serial == attach.serial) {
        attach.failed = true;
        return 0;
    }
    return attach.before != nullptr ? attach.before(dpy, error) : 0;
}

// An image in a shared segment the server has attached; false, with nothing left over, when it
// cannot be made or attached. `refused` tells that the server refused to attach it (it cannot
// reach this machine's memory), not that memory was short.
bool make_shared(::Display* dpy, Visual* visual, int depth, int width, int height, Image& out,
                 bool& refused) {
    refused = false;
    out.shm = std::make_unique<XShmSegmentInfo>();
    XShmSegmentInfo& shm = *out.shm;
    out.image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                                static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (out.image == nullptr) {
        return false;
    }
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(out.image->bytes_per_line) * height,
                       IPC_CREAT | 0600);
    void* address = shm.shmid >= 0 ? shmat(shm.shmid, nullptr, 0) : nullptr;
    bool attached = false;
    if (address != nullptr && address != reinterpret_cast<void*>(-1)) {
        shm.shmaddr = out.image->data = static_cast<char*>(address);
        shm.readOnly = False;
        // A refused attach comes back as an error, which must not end the program.
        attach = Attach{dpy, NextRequest(dpy), false, XSetErrorHandler(note_attach_error)};
        XShmAttach(dpy, &shm);
        XSync(dpy, False);
        XSetErrorHandler(attach.before);
        attached = !attach.failed;
        refused = attach.failed;
        if (!attached) {
            shmdt(address);
        }
    }
    if (shm.shmid >= 0) {
        shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    if (!attached) {
        out.image->data = nullptr;
        XDestroyImage(out.image);
        out.image = nullptr;
    }
    return attached;
}

}  // namespace

bool make(::Display* dpy, Visual* visual, int depth, int width, int height, bool& try_shared,
          Image& out) {
    out = Image{};
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (try_shared) {
        bool refused = false;
        out.shared = make_shared(dpy, visual, depth, width, height, out, refused);
        try_shared = !refused;
    }
    if (!out.shared) {
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
        if (data == nullptr) {
            return false;
        }
        out.image =
            XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (out.image == nullptr) {
            std::free(data);
        }
    }
    // Drawing writes 32-bit pixels; every server's 24-bit TrueColor images have them.
    if (out.image != nullptr && out.image->bits_per_pixel != 32) {
        free(dpy, out);
    }
    return out.image != nullptr;
}

void free(::Display* dpy, Image& image) {
    if (image.image == nullptr) {
        return;
    }
    if (image.shared) {
        XShmDetach(dpy, image.shm.get());
        XSync(dpy, False);
        shmdt(image.shm->shmaddr);
        image.image->data = nullptr;
    }
    XDestroyImage(image.image);  // frees the pixels of an unshared image too
    image = Image{};
}

void put(::Display* dpy, Window window, GC gc, const Image& image, int x, int y, int width,
         int height) {
    width = std::min(width, image.image->width - x);
    height = std::min(height, image.image->height - y);
    if (width <= 0 || height <= 0) {
        return;
    }
    if (image.shared) {
        XShmPutImage(dpy, window, gc, image.image, x, y, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
    } else {
        XPutImage(dpy, window, gc, image.image, x, y, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
}

}  // namespace display::x11_image
