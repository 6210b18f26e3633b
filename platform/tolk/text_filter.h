// The text settings' filter from the host's bytes to the bytes the program reads: ECMA-48 control
// sequences dropped, UTF-8 decoded into the code page of the console's font. It keeps its place
// from one block to the next, so a sequence split between two reads is still taken whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolk {

struct TextSettings {
    bool decode_utf8 = false;   // WRSH_CHARSET=utf-8
    bool skip_escapes = false;  // WRSH_ESCAPES=skip
};

struct TextFilter {
    TextSettings settings;
    // Where the escape skipper is: outside any sequence, after ESC, among the intermediates of
    // an escape sequence, inside a control sequence (CSI), or inside a control string (OSC, DCS,
    // SOS, PM, APC).
    enum class Escape : uint8_t { none, escape, intermediate, csi, string } escape = Escape::none;
    // The UTF-8 sequence begun and not yet complete, as received, and what its next byte must be.
    uint8_t held[3] = {};
    uint8_t held_count = 0;
    uint8_t needed = 0;  // continuation bytes still to come
    uint8_t low = 0x80;  // the range of the next continuation byte
    uint8_t high = 0xBF;
    char32_t code = 0;  // the character decoded so far
};

// The most bytes one call can write beyond the count it was given: a UTF-8 sequence begun in an
// earlier block and broken in this one passes as it was received.
constexpr size_t text_held_most = 3;

inline bool filtering(const TextFilter& filter) {
    return filter.settings.decode_utf8 || filter.settings.skip_escapes;
}

// Filters `size` bytes of `in` into `out`, which has room for `size` + text_held_most bytes, and
// returns how many it wrote.
size_t filter_text(TextFilter& filter, const char* in, size_t size, char* out);

// At the end of the stream: a UTF-8 sequence that the end broke passes as it was received (into
// `out`, room for text_held_most bytes); a control sequence the end broke stays dropped. Returns
// how many bytes it wrote.
size_t finish_text(TextFilter& filter, char* out);

}  // namespace tolk
