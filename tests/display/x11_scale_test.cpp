// The X11 display's scale: the WRSH_SCALE setting and the rule from the desktop's resolution.
#include "platform/display/x11/x11_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using display::x11_scale::read_setting;
using display::x11_scale::scale_for_dpi;

TEST(X11Scale, TheSettingIsAWholeNumberFromOneToEightOrUnset) {
    const struct {
        const char* text;
        bool valid;
        // 0 stands for both unset and refused, so a caller needs the return value to tell them
        // apart.
        int scale;
    } cases[] = {
        {nullptr, true, 0},  // unset: follow the desktop
        {"1", true, 1},
        {"2", true, 2},
        {"8", true, 8},
        {"0", false, 0},
        {"9", false, 0},
        {"-1", false, 0},
        {"2x", false, 0},
        {" 2", false, 0},
        {"", false, 0},
        {"1.5", false, 0},
        {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1, which no case expects, proves that read_setting stores a scale even
        // when it refuses the text.
        int scale = -1;
        std::string why;
        std::string name = c.text != nullptr ? c.text : "(unset)";
        EXPECT_EQ(read_setting(c.text, scale, why), c.valid) << name;
        EXPECT_EQ(scale, c.scale) << name;
        if (!c.valid) {
            EXPECT_EQ(why,
                      "invalid scale \"" + name + "\" in WRSH_SCALE (a whole number from 1 to 8)");
        }
    }
}

TEST(X11Scale, TheDesktopsResolutionGivesTheNearestMultipleOf96FromALittleBelowTheHalf) {
    const struct {
        // The step up comes 4 dpi before the halfway point: 140 instead of 144, and 236 instead of
        // 240. Zero, negative and NaN resolutions fall back to 1, and 10000, about 104 times 96,
        // is held at 8.
        double dpi;
        int scale;
    } cases[] = {
        {0, 1},     {-96, 1}, {NAN, 1}, {72, 1},    {96, 1},  {120, 1}, {139.9, 1}, {140, 2},
        {143.4, 2}, {144, 2}, {192, 2}, {235.9, 2}, {236, 3}, {288, 3}, {10000, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_for_dpi(c.dpi), c.scale) << c.dpi << " dpi";
    }
}

}  // namespace
