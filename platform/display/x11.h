// The X11 display: each top-level window is an X window of its own, managed by the window manager
// (caption, border, moving, resizing in whole cells, closing); the cells inside it are drawn with
// a bitmap console font, `scale` screen pixels to a font pixel.
#pragma once

#include <memory>

#include "platform/display/display.h"

namespace display {

std::unique_ptr<Display> make_x11(int scale);

}  // namespace display
