// The code pages' tables and the lookups both ways between bytes and characters.
#include "platform/text/codepage.h"

#include <algorithm>
#include <array>

namespace codepage {
namespace {

// Code page 437 as the OEM font draws it: 0x00 blank, 0x01-0x1F and 0x7F graphic glyphs,
// 0x20-0x7E ASCII, 0x80-0xFF the upper half.
constexpr std::array<char32_t, 32> oem_low = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr std::array<char32_t, 128> oem_high = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Windows-1252's 0x80-0x9F; 0xA0-0xFF are Latin-1. 0 marks a byte the page leaves undefined.
constexpr std::array<char32_t, 32> ansi_high = {
    U'\u20AC', 0,         U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', 0,         U'\u017D', 0,
    0,         U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', 0,         U'\u017E', U'\u0178'};

char32_t oem(uint8_t byte) {
    if (byte < 0x20) {
        return oem_low[byte];
    }
    if (byte == 0x7F) {
        return U'\u2302';
    }
    return byte < 0x80 ? byte : oem_high[byte - 0x80];
}

char32_t ansi(uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) {
        return placeholder;
    }
    if (byte >= 0x80 && byte < 0xA0) {
        char32_t ch = ansi_high[byte - 0x80];
        return ch != 0 ? ch : placeholder;
    }
    return byte;
}

std::array<char32_t, 256> table_of(char32_t (*map)(uint8_t)) {
    std::array<char32_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = map(static_cast<uint8_t>(byte));
    }
    return table;
}

}  // namespace

const std::array<char32_t, 256>& glyphs(Page page) {
    static const std::array<char32_t, 256> oem_table = table_of(oem);
    static const std::array<char32_t, 256> ansi_table = table_of(ansi);
    return page == Page::oem437 ? oem_table : ansi_table;
}

char32_t to_unicode(Page page, uint8_t byte) {
    return glyphs(page)[byte];
}

std::optional<uint8_t> from_unicode(Page page, char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F) {
        return static_cast<uint8_t>(ch);
    }
    if (page == Page::ansi1252 && ch >= 0xA0 && ch <= 0xFF) {
        return static_cast<uint8_t>(ch);
    }
    if (ch == placeholder) {
        return std::nullopt;
    }
    // Typed input is rare: a walk over the table is fast enough and keeps one source of truth.
    const std::array<char32_t, 256>& table = glyphs(page);
    auto found = std::find(table.begin() + 1, table.end(), ch);
    if (found == table.end()) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(found - table.begin());
}

}  // namespace codepage
