// The X11 display module's entry points: its version and the call that makes the display.
#include "platform/display/x11/x11_module.h"

#include "platform/display/x11/x11.h"

extern "C" {

const char wrsh_x11_module_version[] = WRSH_X11_MODULE_VERSION;

display::Display* wrsh_x11_display_create() {
    return display::make_x11().release();
}
}
