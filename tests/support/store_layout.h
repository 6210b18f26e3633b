// The text store's layout rules, checked on the open console: the leading and final zero bytes,
// the length within the block, the line count and column of the write position, the edit floor.
#pragma once

#include <string.h>

#include <algorithm>
#include <string>

#include "console/internal.h"

namespace store_layout {

// What breaks the layout, or an empty string when it holds.
inline std::string fault() {
    const char* text = console.text;
    uint16_t length = console.text_length;
    if (text[-1] != 0) {
        return "the leading zero byte is gone";
    }
    if (length > console.buffer_size - 2) {
        return "text_length " + std::to_string(length) + " past the block";
    }
    if (text[length] != 0) {
        return "no final zero at text_length " + std::to_string(length);
    }
    auto lines = static_cast<int16_t>(std::count(text, text + length, '\0'));
    if (lines != console.current_line) {
        return "current_line " + std::to_string(console.current_line) + ", separators " +
               std::to_string(lines);
    }
    const char* last = static_cast<const char*>(memrchr(text - 1, 0, length + 1u));
    auto column = static_cast<int16_t>(text + length - (last + 1));
    if (column != console.current_column) {
        return "current_column " + std::to_string(console.current_column) + ", last line " +
               std::to_string(column);
    }
    if (console.edit_floor != NO_FLOOR && console.edit_floor > length) {
        return "edit_floor " + std::to_string(console.edit_floor) + " above text_length " +
               std::to_string(length);
    }
    return "";
}

}  // namespace store_layout
