// The X11 display's scale from its setting or from the desktop's resolution.
#include "platform/display/x11/x11_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace display::x11_scale {

// Works out how many screen pixels a font pixel takes, from the setting's text or from the
// resolution the X server reports. read_setting leaves 0 both for an unset setting and for a bad
// one, so its result must be checked before the 0 is taken to mean the desktop's resolution, which
// desktop_dpi finds and scale_for_dpi turns into a whole scale.
bool read_setting(const char* text, int& scale, std::string& why) {
    scale = 0;
    if (text == nullptr) {
        return true;
    }
    std::string_view digits(text);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        value < 1 || value > max_scale) {
        why = "invalid scale \"" + std::string(digits) +
              "\" in WRSH_SCALE (a whole number from 1 to " + std::to_string(max_scale) + ")";
        return false;
    }
    scale = value;
    return true;
}

int scale_for_dpi(double dpi) {
    // Negated so that NaN gives 1 too.
    if (!(dpi > 0)) {
        return 1;
    }
    // 120 dpi gives 172 / 96 = 1.79, so 1; 144 gives 2.04, so 2. Clamping before the cast keeps
    // huge values within int.
    return static_cast<int>(std::clamp(std::floor((dpi + 52) / 96), 1.0, double{max_scale}));
}

namespace {

// Xft.dpi from the resources the desktop keeps on the server's root window (RESOURCE_MANAGER).
double resource_dpi(::Display* dpy) {
    const char* resources = XResourceManagerString(dpy);
    if (resources == nullptr) {
        return 0;
    }
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        char* end = nullptr;
        dpi = std::strtod(value.addr, &end);
        if (end == value.addr) {
            dpi = 0;
        }
    }
    // The value points into the database, so it must be parsed before this.
    XrmDestroyDatabase(database);
    return dpi;
}

}  // namespace

double desktop_dpi(::Display* dpy, int screen) {
    if (double dpi = resource_dpi(dpy); dpi > 0) {
        return dpi;
    }
    int millimetres = DisplayWidthMM(dpy, screen);
    return millimetres > 0 ? DisplayWidth(dpy, screen) * 25.4 / millimetres : 0;
}

}  // namespace display::x11_scale
