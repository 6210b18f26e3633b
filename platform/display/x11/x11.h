// The X11 display: each top-level window is an X window of its own, managed by the window manager
// (caption, border, moving, resizing in whole cells, closing); the cells inside it are drawn with
// a bitmap console font, WRSH_SCALE screen pixels to a font pixel, or as many as the desktop's
// resolution asks for (x11_scale.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/display/display.h"

namespace display {

std::unique_ptr<Display> make_x11();

// The X screen a display name (the form of DISPLAY: [host]:number[.screen]) stands for, the same
// for every spelling of it: "x11 HOST:NUMBER.SCREEN", the local host and its "unix" written
// empty, the screen 0 when none is named. Empty when the name is not of that form.
std::string x11_screen_identity(std::string_view name);

}  // namespace display
