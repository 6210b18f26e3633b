// The record of the one caret: its owner, place, size and hide count, which tests read back.
#pragma once

#include <cstdint>

#include "platform/win.h"

namespace win::core {

struct Caret {
    bool exists = false;
    HWND owner = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int hide_count = 1;  // visible when 0
};

}  // namespace win::core
