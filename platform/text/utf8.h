// UTF-8 both ways, for every library: characters to bytes, and bytes to characters with the
// sequences that encode none (overlong forms, surrogates, values beyond U+10FFFF) refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// Appends `ch` encoded; a surrogate or a value beyond U+10FFFF, which no character has, as U+FFFD.
void append(std::string& out, char32_t ch);

// What a byte begins: the continuation bytes that must follow it (0 for ASCII and for a byte
// that begins no sequence), and the range the first of them must lie in; the others lie in
// 0x80-0xBF.
struct Lead {
    uint8_t following = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};
Lead lead_of(uint8_t byte);

// The character `bytes` begin with and the bytes it takes. A size of 0 means they begin with no
// character: `cut` then tells a sequence so far valid that the end of `bytes` cut short (more may
// complete it) from one that is invalid where it stands.
struct Decoded {
    char32_t ch = 0;
    size_t size = 0;
    bool cut = false;
};
Decoded decode(std::string_view bytes);

}  // namespace utf8
