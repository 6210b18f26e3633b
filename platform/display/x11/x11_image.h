// The X11 display's window images: what a window shows, 32-bit pixels, in memory shared with the
// server when it can attach it (MIT-SHM), else sent through the connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>

namespace display::x11_image {

struct Image {
    XImage* image = nullptr;
    // Where the XImage of a shared image refers to it, so that the Image can move.
    std::unique_ptr<XShmSegmentInfo> shm;
    bool shared = false;  // the pixels live in shared memory
    uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(image->data); }
    int stride() const { return image->bytes_per_line / 4; }  // pixels from a row to the next
};

// Makes a width x height image for `visual`; in shared memory while `try_shared` holds, which is
// cleared when the server refuses to attach it (a server on another machine). False, with `out`
// empty, when no image of 32-bit pixels could be made (memory is short).
bool make(::Display* dpy, Visual* visual, int depth, int width, int height, bool& try_shared,
          Image& out);
void free(::Display* dpy, Image& image);
// Sends the pixel rectangle (x, y, width, height) of `image` to the same place of `window`.
void put(::Display* dpy, Window window, GC gc, const Image& image, int x, int y, int width,
         int height);

}  // namespace display::x11_image
