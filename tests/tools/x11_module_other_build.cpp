// A module of the X11 display module's form from another build, for the tests that the program
// refuses it by its build identity before loading it: loading it runs its initialiser, which
// aborts, so a program that loaded it would not end with the refusal's exit code. Built with
// X11_MODULE_NO_BUILD it carries no identity at all, as a module from before identities.
#include <cstdlib>

#include "platform/display/x11/x11_module.h"

namespace {
#ifndef X11_MODULE_NO_BUILD
WRSH_BUILD_NOTE_SECTION constexpr auto build_note = display::build_note("1.0.0 another build");
#endif

[[gnu::constructor]] void on_load() {
    std::abort();
}
}  // namespace

extern "C" display::Display* wrsh_x11_display_create() {
    std::abort();
}
