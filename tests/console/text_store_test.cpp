// The text store: control characters, the wrap, erasing, discards, clearing and line stepping,
// driven through the store routines on an open console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/internal.h"
#include "tests/support/console_fixture.h"

namespace {

// Bytes with embedded zeros, from a literal.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// Opens a 16384-byte store, large enough that the short inputs of most tests never start a
// discard, so offsets counted from the start of the text stay valid. The test that fills the store
// before clearing it writes 17000 bytes and does go past that size.
class TextStoreTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        open(16384);
    }
};

// One input and the state it must leave. The line and column count from 0 and give the place of
// the next byte to be stored, so 127 printables end with column 127, and a tab can leave column
// 128.
struct AppendCase {
    const char* name;
    std::string input;
    std::string expected;  // separators as '|'
    int16_t line;
    int16_t column;
    // Backspace and escape erase back to this offset at most. The default of 0 lets them empty the
    // store, while NO_FLOOR turns erasing off.
    uint16_t floor = 0;  // the floor before the input
};

TEST_F(TextStoreTest, AppliesControlCharactersAndWraps) {
    std::string dropped;
    for (int b = 0; b <= 26; ++b) {
        // Bytes 7 to 10 (bell, backspace, tab, line feed) have effects of their own and get their
        // own cases. Byte 13 stays in the set because a carriage return is dropped too, and the
        // loop ends before 27, which erases.
        if (b < 7 || b > 10) {
            dropped += static_cast<char>(b);
        }
    }
    // A printable byte wraps first once the column has reached 127. A tab at column 126 goes to
    // the next multiple of 8, 128, without wrapping: two blanks are stored and the wrap waits for
    // the next printable.
    const std::string x126 = repeat('x', 126);
    const std::string x127 = repeat('x', 127);
    const std::vector<AppendCase> cases = {
        {"carriage return and line feed", "ab\r\ncd", "ab|cd", 1, 2},
        {"zero, 1-6 and 11-26 dropped", "a" + dropped + "b", "ab", 0, 2},
        {"bell stores nothing", "ab\a", "ab", 0, 2},
        {"tab at column 0", "\t", repeat(' ', 8), 0, 8},
        {"tab at column 5", "abcde\t", "abcde   ", 0, 8},
        {"tab at column 126, no wrap", x126 + "\t", x126 + "  ", 0, 128},
        {"printable after a long tab wraps first", x126 + "\ty", x126 + "  |y", 1, 1},
        {"127 printables fill a line", x127, x127, 0, 127},
        {"the 128th printable wraps", x127 + "y", x127 + "|y", 1, 1},
        {"line feed after 127 printables", x127 + "\n", x127 + "|", 1, 0},
        {"bytes 128-255 are printable", "\x80\xff", "\x80\xff", 0, 2},
        {"backspace at the floor", "ab\n\b", "ab|", 1, 0},
        {"backspace with no floor", "ab\b", "ab", 0, 2, NO_FLOOR},
        {"backspace after a tab removes one blank", "\t\b", repeat(' ', 7), 0, 7},
        {"backspace down to the initial floor", "ab\b\b\b", "", 0, 0},
        {"escape erases to the floor", "ab\ncd\x1b", "ab|", 1, 0},
        {"escape right after a line feed", "ab\n\x1b", "ab|", 1, 0},
        {"escape with the initial floor", "abc\x1b", "", 0, 0},
        {"escape with no floor", "abc\x1b", "abc", 0, 3, NO_FLOOR},
        // Erasing a wrap's separator makes the line before it the last line again.
        {"backspace across a wrap", x127 + "y\b\b", x127, 0, 127},
        {"write after erasing a wrap wraps again", x127 + "y\b\bz", x127 + "|z", 1, 1},
        {"backspace across a wrap after a tab", x126 + "\ty\b\b", x126 + "  ", 0, 128},
        {"escape across wraps", "ab\n" + repeat('x', 300) + "\x1b", "ab|", 1, 0},
        {"escape across wraps to the initial floor", repeat('x', 300) + "\x1b", "", 0, 0},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        console_clear();
        // This has to follow the clear, which itself moves a floor left over from the case before.
        console.edit_floor = c.floor;
        append(c.input);
        EXPECT_EQ(stored(), c.expected);
        EXPECT_EQ(console.current_line, c.line);
        EXPECT_EQ(console.current_column, c.column);
        // The byte behind the text must be zero after erasing as well, since it closes the last
        // line for the routines that step between lines.
        EXPECT_EQ(console.text[console.text_length], 0);
    }
}

TEST_F(TextStoreTest, EscapeAfterAWrapRestoresTheColumnOfTheFloorLine) {
    console.edit_floor = NO_FLOOR;
    append("abc");
    console.edit_floor = console.text_length;  // as a line input starting mid-line does
    // The floor is 3. Of the 200 bytes, 124 fill the first line up to column 127 and 76 go on the
    // next, with a separator between them. The escape removes all 201 bytes and must find the
    // column again from the start of the floor's line, giving 3 and not 0.
    append(repeat('x', 200) + "\x1b");
    EXPECT_EQ(stored(), "abc");
    EXPECT_EQ(console.current_line, 0);
    EXPECT_EQ(console.current_column, 3);
}

TEST_F(TextStoreTest, BellBeepsAndChangesNothing) {
    append("ab");
    int before = wintest::beeps();
    append("\a");
    EXPECT_EQ(wintest::beeps(), before + 1);
    EXPECT_EQ(console.text_length, 2);
    EXPECT_EQ(console.current_column, 2);
}

TEST_F(TextStoreTest, LineFeedMovesTheFloor) {
    append("ab\ncd");
    // The line feed is stored as a zero at offset 2 and the floor moves just behind it, so later
    // erasing cannot reach into a finished line. A wrap leaves the floor where it was, which is
    // why escape can cross one.
    EXPECT_EQ(console.edit_floor, 3);
}

TEST_F(TextStoreTest, StepsBetweenLines) {
    // The lines start at offsets 0, 3 (empty), 4 and 7, and the text is 8 bytes long.
    append("ab\n\ncd\ne");
    char* t = console.text;
    EXPECT_EQ(text_next_line(t), t + 3);
    EXPECT_EQ(text_next_line(t + 3), t + 4) << "from an empty line";
    // The step from the last line lands behind the final zero, at offset 9, outside the text. A
    // caller has to bound its walk by the line count.
    EXPECT_EQ(text_next_line(t + 7), t + console.text_length + 1) << "from the last line";
    EXPECT_EQ(text_previous_line(t + 3), t) << "from the second line";
    EXPECT_EQ(text_previous_line(t + 4), t + 3) << "from the line after an empty line";
    EXPECT_EQ(text_previous_line(t + 7), t + 4);
}

TEST_F(TextStoreTest, PreviousLineOfASecondLineAfterAnEmptyFirstLine) {
    append("\nab");
    // The separator of the empty line is at offset 0, directly before the starting point. The
    // block also holds a zero before the text, so the first line is preceded by a zero like the
    // others.
    EXPECT_EQ(text_previous_line(console.text + 1), console.text);
}

// A 1024-byte store holding ten lines of 100 bytes, each with its separator, and "bbbbb": 1015
// bytes, so that one more byte and the reserve of 8 reach the block's size.
class DiscardTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        open(1024);
        console_set_auto_update(0);
        fill();
    }
    // Tests call this again in mid-run, because a discard shortens the text. The last line feed
    // leaves the floor at 1010, the start of "bbbbb", and the log is emptied last so that a test
    // sees its own calls alone.
    void fill() {
        console_clear();
        for (int i = 0; i < 10; ++i) {
            append(repeat(static_cast<char>('a' + i), 100) + "\n");
        }
        append("bbbbb");
        ASSERT_EQ(console.text_length, 1015);
        wintest::clear_calls();
    }
};

TEST_F(DiscardTest, DiscardsTheLinesUpToTheOneHoldingOffset256) {
    uint16_t floor = console.edit_floor;
    ASSERT_EQ(floor, 1010);
    text_make_room(1);
    // The lines start at 0, 101, 202 and 303. Offset 256 falls in the third, so three whole lines
    // go, 3 * 101 = 303 bytes, and the text now starts with the 'd' line.
    EXPECT_EQ(console.text_length, 1015 - 303);
    EXPECT_EQ(console.current_line, 10 - 3);
    EXPECT_EQ(console.current_column, 5);
    EXPECT_EQ(std::string(console.text, 100), repeat('d', 100));
    EXPECT_EQ(console.edit_floor, floor - 303);
    // A discard does not work out a new view position. It marks both coordinates stale and
    // invalidates the whole window.
    EXPECT_EQ(console.top_line, VIEW_STALE);
    EXPECT_EQ(console.left_column, VIEW_STALE);
    EXPECT_EQ(wintest::calls({"InvalidateRect"}),
              std::vector<std::string>{"InvalidateRect(1, NULL, 1)"});
    EXPECT_EQ(std::string(console.text + console.text_length, 304), std::string(304, '\0'))
        << "the vacated bytes and the final zero";
}

TEST_F(DiscardTest, AWriteThatDiscardsSetsTheNewScrollRange) {
    console_putchar('c');
    EXPECT_EQ(console.current_line, 7);
    // The bar, hidden since the store was cleared, reappears; the size handler's calls follow.
    std::vector<std::string> calls = wintest::calls({"SetScrollRange", "InvalidateRect"});
    // Calls after the first two come from the size handler and are cut off. The range ends at 8
    // because the current line, 7, counts from 0 and the scroll range from 1.
    calls.resize(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"InvalidateRect(1, NULL, 1)",
                                               "SetScrollRange(1, 1, 1, 8, 0)"}));
    EXPECT_EQ(stored().substr(stored().size() - 7), "|bbbbbc");
}

TEST_F(DiscardTest, MakesRoomOnlyWhenTheWriteAndReserveReachTheBlockSize) {
    struct Case {
        uint16_t count;
        bool discards;
    };
    // 1015 + count + 8 against 1024; the last count wraps a 16-bit sum round to 12.
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{65530, true}}) {
        SCOPED_TRACE(c.count);
        fill();
        // Counts 0 and 1 give 1023 and 1024, either side of the limit. For 65530 the sum is 66553,
        // which in 16 bits would read as 1017 and seem to fit, so it has to be formed in a wider
        // type.
        text_make_room(c.count);
        EXPECT_EQ(console.text_length < 1015, c.discards);
    }
    fill();
    // The backspace works because the floor, 1010, lies below the end of the text. Then 1014 + 1 +
    // 8 = 1023, which still fits.
    append("\b");  // 1014 bytes: one byte short of a discard
    text_make_room(1);
    EXPECT_EQ(console.text_length, 1014);
}

TEST_F(DiscardTest, MovesAFloorInsideTheDiscardedLinesToTheStart) {
    struct Case {
        uint16_t before;
        uint16_t after;
    };
    // With 303 bytes discarded, a floor at 100 or 303 becomes 0 and one at 304 becomes 1. NO_FLOOR
    // is a marker and not an offset, so it must not be shifted.
    for (Case c : {Case{100, 0}, Case{303, 0}, Case{304, 1}, Case{NO_FLOOR, NO_FLOOR}}) {
        SCOPED_TRACE(c.before);
        fill();
        console.edit_floor = c.before;
        text_make_room(1);
        EXPECT_EQ(console.edit_floor, c.after);
    }
}

TEST_F(DiscardTest, ALastLineHoldingOffsetKTakesTheWholeText) {
    console_clear();
    append("ab\n");
    for (int i = 0; i < 126; ++i) {
        append("\t");  // one line of 1008 blanks
    }
    ASSERT_EQ(console.text_length, 3 + 1008);
    // 1011 + 8 + 8 = 1027 calls for a discard. The line holding offset 256 starts at 3 and runs to
    // the end of the text, since tabs do not wrap, so no separator follows at which to stop and
    // everything goes.
    text_make_room(8);
    EXPECT_EQ(console.text_length, 0);
    EXPECT_EQ(console.current_line, 0);
    EXPECT_EQ(console.current_column, 0);
    EXPECT_EQ(console.edit_floor, 0);
    EXPECT_EQ(std::string(console.text, 1023), std::string(1023, '\0'));
}

TEST_F(DiscardTest, TabsBeyondTheReserveStayInsideTheBlock) {
    // Eight tabs store 64 bytes where the room test allowed for 8 + 7.
    console_clear();
    for (int i = 0; i < 9; ++i) {
        append(repeat(static_cast<char>('a' + i), 100) + "\n");
    }
    append(repeat('j', 96));
    ASSERT_EQ(console.text_length, 1005);
    std::string tabs(8, '\t');
    text_make_room(8);
    ASSERT_EQ(console.text_length, 1005) << "no discard for a count of 8";
    // Column 96 is a multiple of 8, so each tab stores 8 blanks. Two tabs bring the text to 1021
    // bytes and a third would pass the end of the block, so the discard has to happen while the
    // tabs are being stored. The last line is not among the discarded ones and keeps its column
    // count, 160.
    append(tabs);
    EXPECT_EQ(console.text_length, 1005 + 64 - 303);
    EXPECT_EQ(console.text[console.text_length], 0);
    EXPECT_EQ(console.current_line, 9 - 3);
    EXPECT_EQ(console.current_column, 96 + 64);
    EXPECT_EQ(stored().substr(0, 101), repeat('d', 100) + "|");
    EXPECT_EQ(stored().substr(console.text_length - 160), repeat('j', 96) + repeat(' ', 64));
}

TEST_F(DiscardTest, AWriteLargerThanTheStoreKeepsItsNewestBytes) {
    std::string input;
    for (int i = 0; i < 600; ++i) {
        // Numbers from 1000 keep each line at 10 bytes with its line feed, so the input is 6000
        // bytes and the length of the kept text divided by 10 gives the line number.
        input += "line " + std::to_string(1000 + i) + "\n";
    }
    console_write(input.data(), static_cast<uint16_t>(input.size()));
    std::string text(console.text, console.text_length);
    for (char& c : text) {
        c = c == 0 ? '\n' : c;
    }
    // Without a lower bound an empty store would pass the comparison with the end of the input.
    ASSERT_GE(text.size(), 500u);
    EXPECT_EQ(input.substr(input.size() - text.size()), text);
    EXPECT_EQ(text.substr(0, 5), "line ") << "whole lines were discarded";
    EXPECT_EQ(console.current_line, static_cast<int16_t>(text.size() / 10));
    EXPECT_EQ(console.current_column, 0);
}

TEST_F(TextStoreTest, ClearEmptiesTheStoreAndTheView) {
    for (int i = 0; i < 1000; ++i) {
        append("0123456789abcdef\n");
    }
    console.edit_floor = 40;
    console.top_line = 3;
    console.left_column = 2;
    wintest::clear_calls();
    console_clear();
    EXPECT_EQ(console.text_length, 0);
    EXPECT_EQ(console.current_line, 0);
    EXPECT_EQ(console.current_column, 0);
    EXPECT_EQ(console.top_line, 0);
    EXPECT_EQ(console.left_column, 0);
    EXPECT_EQ(console.edit_floor, 0) << "the floor's position went with the text";
    EXPECT_EQ(console.first_visible, console.text);
    // The block starts one byte before the text, so this covers all 16384 bytes of it, the leading
    // zero included.
    EXPECT_EQ(std::string(console.text - 1, 16384), std::string(16384, '\0'));
    EXPECT_EQ(wintest::calls({"SetScrollRange", "SetScrollPos", "InvalidateRect"}),
              (std::vector<std::string>{
                  "SetScrollRange(1, 1, 1, 1, 0)",
                  "SetScrollPos(1, 1, 1, 1)",
                  "SetScrollPos(1, 0, 1, 1)",
                  "InvalidateRect(1, NULL, 1)",
              }));
}

TEST_F(TextStoreTest, ClearOnAnOpenWindowRepaintsTheFirstRowAfterIt) {
    for (int i = 0; i < 5; ++i) {
        console_puts("some line of text");
    }
    console_clear();
    console_pump();  // a repaint before the next write, as a wait for a key gives
    console_putchar('a');
    console_putchar('b');
    // The pump has already painted the empty store, so both characters show only if the writes
    // after it are painted too.
    EXPECT_EQ(rows().at(0), "ab");
    EXPECT_EQ(rows().at(1), "");
}

}  // namespace

TEST(TextStoreClosedTest, ClearWithTheWindowClosedMakesNoScrollBarCalls) {
    wintest::reset();
    console = console_state{};
    std::vector<char> block(1024, 'x');
    block[0] = 0;
    // The size includes the leading zero byte, which leaves 1023 bytes from the text pointer to
    // the end of the block.
    console.buffer_size = 1024;
    console.text = block.data() + 1;
    console_clear();
    EXPECT_EQ(std::string(block.data(), 1024), std::string(1024, '\0'));
    EXPECT_TRUE(wintest::calls({"SetScrollRange", "SetScrollPos", "InvalidateRect"}).empty());
}
