// The ordered log of the calls the program makes through platform/win.h, read back by tests
// (wintest::calls). Recording is on only while a test drives the headless display in test mode;
// everywhere else a call costs one test of `enabled`.
//
// Each entry reads like the call: `Name(arg, arg, ...)`, handles and numbers in decimal,
// rectangles as {left,top,right,bottom}, null pointers as NULL, strings quoted with escapes for
// newline, quote, backslash and other bytes outside printable ASCII (\xNN). Only the caller's calls
// are logged, never the window system's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win.h"

namespace win::log {

inline bool enabled = false;

// `count` bytes shown as a quoted string (TextOut's text, which has no terminating zero).
struct Bytes {
    const char* text;
    int count;
};

void append(std::string& out, long long value);
void append(std::string& out, const RECT* rect);
// A quoted string, NULL for a null pointer, or the number of a resource given by number.
void append(std::string& out, const char* text);
void append(std::string& out, Bytes bytes);
// A class record: its fields in their order in braces, the procedure as "ptr"; NULL for none.
void append(std::string& out, const WNDCLASS* wc);
// Any other pointer: NULL, or "ptr" (addresses differ from run to run).
void append(std::string& out, const void* pointer);

void record(std::string entry);
void clear();
const std::vector<std::string>& all();

// Appends `name(args...)` to the log. Out of line: inlined, its string work would make every
// call of the API save registers and set up a frame, logging on or off.
template <typename... Args>
[[gnu::noinline]] void record_call(std::string_view name, Args... args) {
    std::string entry(name);
    entry += '(';
    bool first = true;
    auto one = [&](const auto& arg) {
        if (!first) {
            entry += ", ";
        }
        first = false;
        using T = std::decay_t<decltype(arg)>;
        if constexpr (std::is_integral_v<T>) {
            append(entry, static_cast<long long>(arg));
        } else {
            append(entry, arg);
        }
    };
    (one(args), ...);
    static_cast<void>(one);  // calls without arguments
    entry += ')';
    record(std::move(entry));
}

// Appends `name(args...)` to the log when logging is on. Every call of the API comes through
// here, so the test of `enabled` is all that is inlined into it.
template <typename... Args>
inline void call(std::string_view name, Args... args) {
    if (enabled) {
        record_call(name, args...);
    }
}

}  // namespace win::log
