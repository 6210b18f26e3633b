// The two code pages of the stock fonts: bytes to the characters they show, and characters back
// to bytes (for typed input). Our own tables: the C library's converters differ in the graphic
// glyphs of code page 437 and in the undefined bytes of Windows-1252.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace codepage {

enum class Page : uint8_t {
    oem437,   // OEM_FIXED_FONT: box drawing, and graphic glyphs for 0x01-0x1F and 0x7F
    ansi1252  // ANSI_FIXED_FONT and SYSTEM_FIXED_FONT
};

// What Windows-1252 shows for a byte it does not define or a control byte.
constexpr char32_t placeholder = U'\uFFFD';

char32_t to_unicode(Page page, uint8_t byte);
// All 256 characters of a page, indexed by byte, for drawing text a byte at a time.
const std::array<char32_t, 256>& glyphs(Page page);
// The byte that shows `ch`, if the page has one.
std::optional<uint8_t> from_unicode(Page page, char32_t ch);

}  // namespace codepage
