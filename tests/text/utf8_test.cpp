// UTF-8 both ways: characters to bytes, and what the strict decoder makes of valid, invalid and
// cut-short sequences.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, CharactersBecomeUtf8) {
    const struct {
        char32_t ch;
        std::string utf8;
    } cases[] = {
        {U'a', "a"},
        {U'é', "\xC3\xA9"},
        {U'€', "\xE2\x82\xAC"},
        {U'░', "\xE2\x96\x91"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},  // a lone surrogate is no character
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        utf8::append(out, c.ch);
        EXPECT_EQ(out, c.utf8) << static_cast<uint32_t>(c.ch);
    }
}

TEST(Utf8, DecodesTheFirstCharacterOnly) {
    const struct {
        std::string bytes;
        char32_t ch;
        size_t size;
        bool cut;
    } cases[] = {
        {"a", U'a', 1, false},
        {"\xC3\xA9tc", U'é', 2, false},
        {"\xE2\x82\xAC", U'€', 3, false},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4, false},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, false},
        {"\x80", 0, 0, false},              // a continuation byte leads nothing
        {"\xC0\xAF", 0, 0, false},          // overlong
        {"\xE0\x80\xAF", 0, 0, false},      // overlong
        {"\xED\xA0\x80", 0, 0, false},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0, false},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0, false},
        {"\xE2\x28\xA1", 0, 0, false},  // broken by a byte that does not continue it
        {"\xE2\x82", 0, 0, true},       // more may complete it
        {"\xF0\x9F", 0, 0, true},
        {"\xED", 0, 0, true},
    };
    for (const auto& c : cases) {
        utf8::Decoded decoded = utf8::decode(c.bytes);
        EXPECT_EQ(decoded.ch, c.ch) << c.bytes;
        EXPECT_EQ(decoded.size, c.size) << c.bytes;
        EXPECT_EQ(decoded.cut, c.cut) << c.bytes;
    }
}

}  // namespace
