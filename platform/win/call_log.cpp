// The call log's storage and formatting.
#include "platform/win/call_log.h"

#include <cstdio>
#include <vector>

namespace win::log {
namespace {

// A test that loops millions of times must not grow the log without end: past this many entries
// the oldest half is dropped.
constexpr size_t max_entries = 1 << 18;

// Oldest first, so a test can check the order of calls as well as their arguments.
std::vector<std::string> entries;

// Goes by count and not by a terminator, so a zero byte inside the text is shown as \x00 and does
// not end it.
void append_quoted(std::string& out, const char* text, size_t count) {
    out += '"';
    for (size_t i = 0; i < count; ++i) {
        // Where char is signed, byte 0xE9 would be negative and print as \xFFFFFFE9; as unsigned
        // it gives \xE9.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace

void append(std::string& out, long long value) {
    out += std::to_string(value);
}

void append(std::string& out, const RECT* rect) {
    if (rect == nullptr) {
        out += "NULL";
        return;
    }
    out += '{' + std::to_string(rect->left) + ',' + std::to_string(rect->top) + ',' +
           std::to_string(rect->right) + ',' + std::to_string(rect->bottom) + '}';
}

void append(std::string& out, const char* text) {
    uintptr_t address = reinterpret_cast<uintptr_t>(text);
    if (text == nullptr) {
        out += "NULL";
    } else if (address <= 0xFFFF) {
        // This must be settled before the length is measured, which would read memory at the
        // resource number. IDC_ARROW is logged as 32512.
        out += std::to_string(address);
    } else {
        append_quoted(out, text, std::char_traits<char>::length(text));
    }
}

void append(std::string& out, Bytes bytes) {
    if (bytes.text == nullptr) {
        out += "NULL";
        return;
    }
    // TextOut logs its call before refusing a negative count, so one can arrive here. It is shown
    // as empty quotes; cast directly, it would become a huge length.
    append_quoted(out, bytes.text, bytes.count > 0 ? static_cast<size_t>(bytes.count) : 0);
}

void append(std::string& out, const WNDCLASS* wc) {
    if (wc == nullptr) {
        out += "NULL";
        return;
    }
    out += '{';
    append(out, static_cast<long long>(wc->style));
    out += ", ";
    // A function pointer does not convert to const void* by itself; the cast selects the overload
    // that writes "ptr".
    append(out, reinterpret_cast<const void*>(wc->lpfnWndProc));
    for (long long value :
         {static_cast<long long>(wc->cbClsExtra), static_cast<long long>(wc->cbWndExtra),
          static_cast<long long>(wc->hInstance), static_cast<long long>(wc->hIcon),
          static_cast<long long>(wc->hCursor), static_cast<long long>(wc->hbrBackground)}) {
        out += ", ";
        append(out, value);
    }
    out += ", ";
    append(out, wc->lpszMenuName);
    out += ", ";
    append(out, wc->lpszClassName);
    out += '}';
}

void append(std::string& out, const void* pointer) {
    out += pointer == nullptr ? "NULL" : "ptr";
}

void record(std::string entry) {
    if (entries.size() >= max_entries) {
        // At 262144 entries the first 131072 go, leaving 131073 after the new one is added.
        // Positions noted earlier then no longer match, and dropping half at once keeps the costly
        // move of the remainder rare.
        entries.erase(entries.begin(), entries.begin() + max_entries / 2);
    }
    entries.push_back(std::move(entry));
}

void clear() {
    entries.clear();
}

// This is the live log, not a copy: a later record or clear changes it and can invalidate
// references to its entries.
const std::vector<std::string>& all() {
    return entries;
}

}  // namespace win::log
