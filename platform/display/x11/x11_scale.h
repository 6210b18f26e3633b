// The X11 display's scale, screen pixels to a font pixel: the setting WRSH_SCALE, or without it
// the desktop's resolution.
#pragma once

#include <string>

// Xlib's display record; its header's macros stay out of the files that include this one.
struct _XDisplay;

namespace display::x11_scale {

constexpr int max_scale = 8;

// The value of WRSH_SCALE (`text`, null when unset): 0 for unset (follow the desktop), else a
// whole number from 1 to max_scale; false with a one-line reason for anything else.
bool read_setting(const char* text, int& scale, std::string& why);

// The scale for a desktop of `dpi` dots per inch, the usual 96 being 1: the nearest whole
// multiple, a little early (a screen's size in whole millimetres puts 144 dpi as low as 143.4),
// so 2 from 140 dpi on, 3 from 236; within 1 .. max_scale (1 for a resolution nobody stated).
int scale_for_dpi(double dpi);

// The desktop's resolution: the Xft.dpi resource the desktop set on the server, else what the
// screen's size in millimetres gives; 0 when neither tells.
double desktop_dpi(_XDisplay* dpy, int screen);

}  // namespace display::x11_scale
