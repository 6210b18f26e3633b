// The start-up's words: splitting a command line, quoting words back into one, and argc/argv.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/runtime/words.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    std::string line;
    Words words;
};

TEST(Split, FollowsTheQuotingAndBackslashRules) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {" \t  ", {}},
        {"host user ls -l", {"host", "user", "ls", "-l"}},
        {"  a\t\tb  ", {"a", "b"}},
        // Quotes toggle quoting, are not stored, and touching stretches form one word.
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"a\tb\"", {"a\tb"}},
        {"\"unterminated  quote", {"unterminated  quote"}},
        // Empty words: a pair of quotes standing alone.
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"\" \"\"", {"", ""}},
        // Inside quotes a quote always ends quoting: "" there ends and restarts it.
        {"\"a\"\"b c\"", {"ab c"}},
        {"\"a\"\"\" b", {"a", "b"}},
        // n backslashes before a quote: n/2 stored; odd n stores the quote, even n toggles.
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b c", {"a\\\"b", "c"}},
        {"\"a\\\"b c\"", {"a\"b c"}},
        {"\\\\\\\\\"x y\"", {"\\\\x y"}},
        // Backslashes not followed by a quote are stored unchanged.
        {"C:\\dir\\ \\\\server\\share\\\\", {"C:\\dir\\", "\\\\server\\share\\\\"}},
        {"\"a\\b\\\\\"", {"a\\b\\"}},
        // The line ends at the first carriage return or zero byte.
        {"a b\rc d", {"a", "b"}},
        {"\"a \r b\"", {"a "}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(runtime::split_command_line(c.line), c.words) << "line: [" << c.line << "]";
    }
}

TEST(Quote, LeavesPlainWordsAlone) {
    EXPECT_EQ(runtime::quote_word("ls"), "ls");
    EXPECT_EQ(runtime::quote_word("C:\\dir\\"), "C:\\dir\\");
    EXPECT_EQ(runtime::quote_word(""), "\"\"");
    EXPECT_EQ(runtime::quote_word("a b\\"), "\"a b\\\\\"");
    EXPECT_EQ(runtime::quote_word("say \"hi\""), "\"say \\\"hi\\\"\"");
}

// Random words over the characters the rules treat specially: quoting them and splitting the
// line gives the same words back.
TEST(Quote, RoundTripsRandomWords) {
    const std::string alphabet = "ab \t\"\\\\\"x%'";
    std::mt19937 random(20261222);
    for (int round = 0; round < 5000; ++round) {
        Words words(random() % 6);
        for (std::string& word : words) {
            size_t length = random() % 9;
            for (size_t i = 0; i < length; ++i) {
                word += alphabet[random() % alphabet.size()];
            }
        }
        std::vector<const char*> pointers;
        for (const std::string& word : words) {
            pointers.push_back(word.c_str());
        }
        std::string line;
        std::string why;
        ASSERT_TRUE(runtime::join_command_line(pointers, line, why));
        ASSERT_EQ(runtime::split_command_line(line), words) << "line: [" << line << "]";
    }
}

TEST(Quote, RefusesACarriageReturnInAWord) {
    std::vector<const char*> words = {"host", "user", "echo a\rb"};
    std::string line;
    std::string why;
    EXPECT_FALSE(runtime::join_command_line(words, line, why));
    EXPECT_NE(why.find("carriage return"), std::string::npos);
}

TEST(SetWords, FillsArgcAndArgvWithWordZeroAndANullEnd) {
    runtime::set_words("/usr/bin/wrsh", "host user \"ls -l\"");
    ASSERT_EQ(runtime::argc, 4);
    EXPECT_STREQ(runtime::argv[0], "/usr/bin/wrsh");
    EXPECT_STREQ(runtime::argv[1], "host");
    EXPECT_STREQ(runtime::argv[2], "user");
    EXPECT_STREQ(runtime::argv[3], "ls -l");
    EXPECT_EQ(runtime::argv[4], nullptr);

    runtime::set_words("/usr/bin/wrsh", "");
    EXPECT_EQ(runtime::argc, 1);
    EXPECT_EQ(runtime::argv[1], nullptr);
}

// argc is 16 bits: 32767 words in all fit, word 0 included; of more, the first 32766 after
// word 0 are handed over, the last one in its place.
TEST(SetWords, HandsOverAsManyWordsAsTheCountHolds) {
    std::string fits;
    for (int i = 0; i < 32766; ++i) {
        fits += "w ";
    }
    for (const std::string& line : {fits, fits + "extra words"}) {
        runtime::set_words("wrsh", line);
        ASSERT_EQ(runtime::argc, 32767);
        EXPECT_STREQ(runtime::argv[32766], "w");
        EXPECT_EQ(runtime::argv[32767], nullptr);
    }
}

}  // namespace
