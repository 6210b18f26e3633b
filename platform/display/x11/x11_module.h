// What the program and the X11 display's module (wrsh-x11.so) share: the module's two C symbols,
// its version and its place relative to the program. The program loads the module only when the
// X11 display is asked for, so that the program itself links no X library.
//
// Both are built together from the same sources with the same compiler, so the display crosses
// the boundary as the C++ object it is (its virtual calls, std::string and std::vector arguments);
// a module from any other build is refused by its version before anything of it is called. The
// program has the C++ run-time linked in and the module the shared one: what one allocates and
// the other frees goes through malloc in both, and no exception is caught on either side.
#pragma once

#include "platform/display/display.h"

namespace display {

// This build's version ("VERSION COMPILER COMPILER-VERSION"), which the module's must equal.
inline constexpr char x11_module_version[] = WRSH_X11_MODULE_VERSION;
// The module's path from the directory of the program, as installing places them (and the build
// tree mirrors): "../lib/wrsh/wrsh-x11.so" for bin/ and lib/.
inline constexpr char x11_module_from_program[] = WRSH_X11_MODULE_FROM_PROGRAM;

}  // namespace display

// The module exports these two symbols only; the rest of it is hidden when it is linked.
extern "C" {
// The module's version, read before anything of it is called.
__attribute__((visibility("default"))) extern const char wrsh_x11_module_version[];
// A new X11 display; the caller owns and deletes it.
__attribute__((visibility("default"))) display::Display* wrsh_x11_display_create();
}
