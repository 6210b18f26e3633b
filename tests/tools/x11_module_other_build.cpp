// A module of the X11 display module's form from another build, for the test that the program
// refuses it by its version: its display call aborts, so a program that called it would not end
// with the refusal's exit code.
#include <cstdlib>

extern "C" {
__attribute__((visibility("default"))) extern const char wrsh_x11_module_version[];
const char wrsh_x11_module_version[] = "0.0.0 another build";

__attribute__((visibility("default"))) void* wrsh_x11_display_create() {
    std::abort();
}
}
