// The stock fonts' code pages: what bytes show, and typed characters back to bytes.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"

namespace {

using codepage::from_unicode;
using codepage::Page;
using codepage::placeholder;
using codepage::to_unicode;

TEST(CodePage, BytesShowTheirGlyphs) {
    struct Case {
        Page page;
        uint8_t byte;
        char32_t shown;
    };
    const Case cases[] = {
        {Page::oem437, 0x00, U' '},          {Page::oem437, 0x01, U'☺'},
        {Page::oem437, 0x1F, U'▼'},          {Page::oem437, 0x41, U'A'},
        {Page::oem437, 0x7F, U'⌂'},          {Page::oem437, 0x80, U'Ç'},
        {Page::oem437, 0xB3, U'│'},          {Page::oem437, 0xE1, U'ß'},
        {Page::oem437, 0xFF, U'\u00A0'},     {Page::ansi1252, 0x41, U'A'},
        {Page::ansi1252, 0x80, U'€'},        {Page::ansi1252, 0x81, placeholder},
        {Page::ansi1252, 0x9F, U'Ÿ'},        {Page::ansi1252, 0xE9, U'é'},
        {Page::ansi1252, 0x07, placeholder},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the byte as a number; a uint8_t would stream as a raw
        // character.
        EXPECT_EQ(to_unicode(c.page, c.byte), c.shown) << int(c.byte);
    }
}

TEST(CodePage, EveryGlyphTypesBackToItsByte) {
    for (Page page : {Page::oem437, Page::ansi1252}) {
        // Byte 0x00 is left out because oem437 shows it as a space, as it does 0x20, and a space
        // can type back to one byte only. The counter is an int since a uint8_t would wrap from
        // 0xFF to 0 and never end the loop.
        for (int byte = 0x01; byte < 0x100; ++byte) {
            char32_t ch = to_unicode(page, static_cast<uint8_t>(byte));
            // Several bytes share the placeholder, such as 0x07 and 0x81 in ansi1252, so it has no
            // single byte to go back to.
            if (ch == placeholder) {
                EXPECT_FALSE(from_unicode(page, ch).has_value());
                continue;
            }
            EXPECT_EQ(from_unicode(page, ch), std::optional<uint8_t>(byte)) << byte;
        }
    }
    // Each character exists in the other page only (€ is 0x80 in ansi1252, ☺ is 0x01 in oem437),
    // so the lookup must respect the page.
    EXPECT_FALSE(from_unicode(Page::oem437, U'€').has_value());
    EXPECT_FALSE(from_unicode(Page::ansi1252, U'☺').has_value());
}

}  // namespace
