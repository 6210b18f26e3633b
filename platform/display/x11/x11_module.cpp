// The X11 display module's entry point and the note that carries its build identity.
#include "platform/display/x11/x11_module.h"

#include "platform/display/x11/x11.h"

namespace {
WRSH_BUILD_NOTE_SECTION constexpr auto build_note = display::build_note(WRSH_X11_MODULE_BUILD);
}  // namespace

extern "C" {

display::Display* wrsh_x11_display_create() {
    return display::make_x11().release();
}
}
