// UTF-8 both ways: the encoder, the table of lead bytes and the strict decoder built on it.
#include "platform/text/utf8.h"

namespace utf8 {

void append(std::string& out, char32_t ch) {
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ch = U'\uFFFD';
    }
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ch >> 18);
        out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

Lead lead_of(uint8_t byte) {
    // The narrowed ranges after E0, ED, F0 and F4 keep out overlong forms, surrogates and
    // values beyond U+10FFFF; C0, C1 and F5-FF lead only overlong or too large values.
    struct Range {
        uint8_t first, last;
        Lead lead;
    };
    static constexpr Range ranges[] = {
        {0xC2, 0xDF, {1, 0x80, 0xBF}}, {0xE0, 0xE0, {2, 0xA0, 0xBF}}, {0xE1, 0xEC, {2, 0x80, 0xBF}},
        {0xED, 0xED, {2, 0x80, 0x9F}}, {0xEE, 0xEF, {2, 0x80, 0xBF}}, {0xF0, 0xF0, {3, 0x90, 0xBF}},
        {0xF1, 0xF3, {3, 0x80, 0xBF}}, {0xF4, 0xF4, {3, 0x80, 0x8F}},
    };
    for (const Range& range : ranges) {
        if (byte >= range.first && byte <= range.last) {
            return range.lead;
        }
    }
    return Lead{};
}

Decoded decode(std::string_view bytes) {
    auto byte_at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.empty()) {
        return Decoded{0, 0, true};
    }
    uint8_t first = byte_at(0);
    if (first < 0x80) {
        return Decoded{first, 1, false};
    }
    Lead lead = lead_of(first);
    if (lead.following == 0) {
        return Decoded{};
    }
    char32_t ch = first & (0x3F >> lead.following);
    uint8_t low = lead.low;
    uint8_t high = lead.high;
    for (size_t i = 1; i <= lead.following; ++i, low = 0x80, high = 0xBF) {
        if (i == bytes.size()) {
            return Decoded{0, 0, true};
        }
        if (byte_at(i) < low || byte_at(i) > high) {
            return Decoded{};
        }
        ch = ch << 6 | (byte_at(i) & 0x3F);
    }
    return Decoded{ch, size_t{lead.following} + 1u, false};
}

}  // namespace utf8
