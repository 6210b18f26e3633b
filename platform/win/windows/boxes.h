// The record of a message box shown: its caption, text, type and answer, kept while calls are
// logged, for tests to read back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

namespace win::core {

struct Box {
    std::string caption;
    std::string text;
    UINT type;
    int16_t answer;
};

}  // namespace win::core
