// The text settings: the values WRSH_CHARSET and WRSH_ESCAPES take, and the filter they turn on,
// fed each input whole, cut in two at every place and a byte at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tolk/text_filter.h"
#include "platform/tolk/text_settings.h"

namespace {

using namespace std::string_literals;
using tolk::TextSettings;

constexpr TextSettings utf8{true, false};
constexpr TextSettings skip{false, true};
constexpr TextSettings both{true, true};

// The output of the filter for `input` fed in the pieces that `cuts` (offsets, ascending) make,
// with the end of the stream after the last.
std::string filtered(TextSettings settings, const std::string& input,
                     const std::vector<size_t>& cuts) {
    tolk::TextFilter filter;
    filter.settings = settings;
    std::string out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t to : ends) {
        std::vector<char> block(to - from + tolk::text_held_most);
        size_t n = tolk::filter_text(filter, input.data() + from, to - from, block.data());
        out.append(block.data(), n);
        from = to;
    }
    char rest[tolk::text_held_most];
    out.append(rest, tolk::finish_text(filter, rest));
    return out;
}

TEST(TextFilter, BytesAsTheConsoleIsGivenThem) {
    const struct {
        const char* name;
        TextSettings settings;
        std::string input;
        std::string expected;
    } cases[] = {
        // UTF-8 into Windows-1252, one byte a character.
        {"two-byte character", utf8, "caf\xC3\xA9", "caf\xE9"},
        {"three-byte character of the page's 0x80-0x9F", utf8, "\xE2\x82\xAC 5", "\x80 5"},
        {"no-break space", utf8, "\xC2\xA0", "\xA0"},
        {"characters the page lacks", utf8, "\xE6\x97\xA5\xF0\x9F\x98\x80|\xEF\xBF\xBD", "??|?"},
        {"a C1 control is no character of the page", utf8, "\xC2\x85", "?"},
        {"ASCII and control bytes", utf8, "a\tb\r\n\x1B[0m\0\x7F"s, "a\tb\r\n\x1B[0m\0\x7F"s},
        // Bytes that are not valid UTF-8 where they stand pass unchanged.
        {"lone continuation and bytes that lead nothing", utf8, "\x80\xC0\xC1\xF5\xFF",
         "\x80\xC0\xC1\xF5\xFF"},
        {"overlong forms", utf8, "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
         "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF"},
        {"surrogate and past U+10FFFF", utf8, "\xED\xA0\x80\xF4\x90\x80\x80",
         "\xED\xA0\x80\xF4\x90\x80\x80"},
        {"a sequence broken by ASCII", utf8,
         "\xE2\x82"
         "A",
         "\xE2\x82"
         "A"},
        {"a sequence broken by a new lead", utf8, "\xC3\xC3\xA9", "\xC3\xE9"},
        {"a sequence broken by the end", utf8, "caf\xE2\x82", "caf\xE2\x82"},
        // Control sequences dropped.
        {"colour", skip, "caf\xC3\xA9 \x1B[1;31mred\x1B[0m after", "caf\xC3\xA9 red after"},
        {"erase in line, a private mode, an intermediate", skip, "a\x1B[K\x1B[?25l\x1B[2 qb", "ab"},
        {"title ended by BEL", skip, "\x1B]0;t\xC3\xA9tle\x07text", "text"},
        {"title ended by ST", skip, "\x1B]2;title\x1B\\text", "text"},
        {"device control string", skip, "\x1BPq#0;2;0;0;0\x1B\\ok", "ok"},
        {"two-byte and character set sequences", skip,
         "\x1B"
         "7a\x1B=b\x1B(Bc\x1B"
         "8",
         "abc"},
        {"an ESC that starts no sequence", skip, "a\x1B\nb\x1B\x80", "a\nb\x80"},
        {"a sequence broken by a line feed", skip, "\x1B[1\nx", "\nx"},
        {"a sequence broken by the next one", skip, "\x1B[1\x1B[2mz", "z"},
        {"a sequence broken by the end", skip, "a\x1B[3", "a"},
        {"other bytes", skip, "\b\a\t\r\0\x7F\x9B\xFF"s, "\b\a\t\r\0\x7F\x9B\xFF"s},
        // Both: a grep match in colour, and a sequence that breaks a character.
        {"grep's colours around a character", both,
         "caf\x1B[01;31m\x1B[K\xC3\xA9\x1B[m\x1B[K au lait\n", "caf\xE9 au lait\n"},
        {"ls's colours around a name", both, "\x1B[0m\x1B[01;34m\xE6\x97\xA5\x1B[0m\n", "?\n"},
        {"a sequence inside a character", both, "\xC3\x1B[m\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filtered(c.settings, c.input, {}), c.expected) << "whole";
        for (size_t cut = 1; cut < c.input.size(); ++cut) {
            EXPECT_EQ(filtered(c.settings, c.input, {cut}), c.expected) << "cut at " << cut;
        }
        std::vector<size_t> every;
        for (size_t cut = 1; cut < c.input.size(); ++cut) {
            every.push_back(cut);
        }
        EXPECT_EQ(filtered(c.settings, c.input, every), c.expected) << "a byte at a time";
    }
}

// A sequence begun in one block and broken in the next gives back more than that block's size,
// never more than the room the header promises.
TEST(TextFilter, HeldBytesFitTheRoomPromised) {
    tolk::TextFilter filter;
    filter.settings = utf8;
    char out[1 + tolk::text_held_most];
    EXPECT_EQ(tolk::filter_text(filter, "\xF0\x9F\x98", 3, out), 0u);
    ASSERT_EQ(tolk::filter_text(filter, "A", 1, out), 4u);
    EXPECT_EQ(std::string(out, 4),
              "\xF0\x9F\x98"
              "A");
}

TEST(TextSettings, ValuesOfTheEnvironment) {
    const struct {
        const char* charset;  // null: unset
        const char* escapes;
        bool accepted;
        bool decode_utf8;
        bool skip_escapes;
        std::string why;
    } cases[] = {
        {nullptr, nullptr, true, false, false, ""},
        {"", "", true, false, false, ""},
        {"utf-8", nullptr, true, true, false, ""},
        {"UTF-8", "skip", true, true, true, ""},
        {"utf8", nullptr, true, true, false, ""},
        {nullptr, "skip", true, false, true, ""},
        {"latin1", nullptr, false, false, false,
         "unknown character set \"latin1\" in WRSH_CHARSET (utf-8)"},
        {"utf-8", "strip", false, false, false,
         "unknown escape handling \"strip\" in WRSH_ESCAPES (skip)"},
    };
    auto put = [](const char* name, const char* value) {
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset ? c.charset : "(unset)") + " " +
                     (c.escapes ? c.escapes : "(unset)"));
        std::string reset_why;
        put("WRSH_CHARSET", nullptr);
        put("WRSH_ESCAPES", nullptr);
        ASSERT_TRUE(tolk::read_text_settings(reset_why));
        put("WRSH_CHARSET", c.charset);
        put("WRSH_ESCAPES", c.escapes);
        std::string why;
        EXPECT_EQ(tolk::read_text_settings(why), c.accepted);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(tolk::text_settings().decode_utf8, c.decode_utf8);
        EXPECT_EQ(tolk::text_settings().skip_escapes, c.skip_escapes);
    }
    put("WRSH_CHARSET", nullptr);
    put("WRSH_ESCAPES", nullptr);
    std::string why;
    tolk::read_text_settings(why);
}

}  // namespace
