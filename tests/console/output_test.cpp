// The output operations: results, following the write position, invalidation, the scroll bars,
// the step entries for Home and End, message boxes and the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/internal.h"
#include "tests/support/console_fixture.h"

namespace {

// Checks what the output operations return and what they do to the text store, the view and the
// logged window calls. OutputTest opens a roomy store, SmallStoreTest one so small that writing
// soon discards old lines, and the closed-console and message-box tests open no window. Many tests
// clear the call log just before the step they check, so earlier calls do not count. line_start
// walks from the start of the store, which gives the pointer that first_visible must equal for a
// given top_line.
char* line_start(int16_t line) {
    char* p = console.text;
    for (int16_t i = 0; i < line; ++i) {
        p = text_next_line(p);
    }
    return p;
}

// Pixels in the order left, top, right, bottom; the final 1 asks for the background to be erased.
// The window is fixed as 1, so the console's handle must be 1 in tests that use this.
std::string rect(int left, int top, int right, int bottom) {
    return "InvalidateRect(1, {" + std::to_string(left) + "," + std::to_string(top) + "," +
           std::to_string(right) + "," + std::to_string(bottom) + "}, 1)";
}

const std::string whole_window = "InvalidateRect(1, NULL, 1)";

class OutputTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Holds the 10002 line feeds of the Home and End test without a discard, which would lower
        // the line numbers it checks.
        open(16384);
    }
    // The client rows down to the last one that shows anything.
    std::vector<std::string> text_rows() const {
        std::vector<std::string> shown = rows();
        while (!shown.empty() && shown.back().empty()) {
            shown.pop_back();
        }
        return shown;
    }
};

TEST(ConsoleStateTest, StartsWithItsInitialValues) {
    console_state fresh;
    EXPECT_EQ(fresh.active, 0);
    EXPECT_EQ(fresh.buffer_size, 8192u);
    EXPECT_EQ(fresh.typeahead_size, 256u);
    EXPECT_EQ(fresh.font, SYSTEM_FIXED_FONT);
    EXPECT_EQ(fresh.auto_update, 1);
    EXPECT_EQ(fresh.exit_on_destroy, 1);
    EXPECT_STREQ(fresh.title, "Console I/O");
    // With floor 0, backspace can erase back to the start of the text until a line feed raises the
    // floor; NO_FLOOR would forbid erasing.
    EXPECT_EQ(fresh.edit_floor, 0);
    // Indexed by the SB_ request codes 0 to 8, so entries 6 and 7 belong to SB_TOP and SB_BOTTOM.
    // Across they are 127, the widest a line gets; down they start at 1 and writes with
    // auto-update on replace them.
    const int16_t h[9] = {-1, 1, -1, 1, STEP_THUMB, STEP_THUMB, -127, 127, STEP_NONE};
    const int16_t v[9] = {-1, 1, -1, 1, STEP_THUMB, STEP_THUMB, -1, 1, STEP_NONE};
    EXPECT_EQ(memcmp(fresh.hscroll_steps, h, sizeof h), 0);
    EXPECT_EQ(memcmp(fresh.vscroll_steps, v, sizeof v), 0);
    EXPECT_EQ(fresh.scroll_keys[VK_END - VK_PRIOR][0], SB_TOP);
    EXPECT_EQ(fresh.scroll_keys[VK_END - VK_PRIOR][1], SB_BOTTOM);
    EXPECT_EQ(fresh.scroll_keys[VK_LEFT - VK_PRIOR][1], STEP_NONE);
}

TEST_F(OutputTest, PutcharReturnsTheCharacterExceptAfterALineFeed) {
    struct Case {
        int16_t ch;
        // A line feed clears just the low byte of the result: 10 gives 0 and 0x010A gives 0x0100.
        // The store takes the low byte alone, so 0x0141 is stored as A but returned whole.
        int16_t result;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {65, 65, "A"},
        {9, 9, "        "},
        {10, 0, "|"},
        {static_cast<int16_t>(0xFFE9), static_cast<int16_t>(0xFFE9), "\xE9"},  // sign-extended
        {0x0141, 0x0141, "A"},
        {0x010A, 0x0100, "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        // Puts the column back to 0; after the A of the case before, the tab would give seven
        // spaces instead of eight.
        console_clear();
        EXPECT_EQ(console_putchar(c.ch), c.result);
        EXPECT_EQ(stored(), c.stored);
    }
}

TEST_F(OutputTest, PutsWritesTheTextAndALineFeed) {
    EXPECT_EQ(console_puts(""), 0);
    EXPECT_EQ(stored(), "|");
    EXPECT_EQ(console_puts("ab"), 0);
    EXPECT_EQ(stored(), "|ab|");
    EXPECT_EQ(rows().at(1), "ab");
}

TEST_F(OutputTest, PrintfReturnsTheFormattedLength) {
    EXPECT_EQ(console_printf("no conversions"), 14);
    EXPECT_EQ(console_printf(" %d-%s", 42, "x"), 5);
    EXPECT_EQ(stored(), "no conversions 42-x");
    EXPECT_EQ(rows().at(0), "no conversions 42-x");
}

TEST_F(OutputTest, PrintfLongerThanThePrintBufferWritesAllOfIt) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(console_printf("%s", text.c_str()), 3000);
    std::string kept = stored();
    kept.erase(std::remove(kept.begin(), kept.end(), '|'), kept.end());
    EXPECT_EQ(kept, text);
    EXPECT_EQ(console.current_line, 3000 / 127);
    EXPECT_EQ(console.current_column, 3000 % 127);
}

TEST_F(OutputTest, PrintfLongerThanOneWriteKeepsTheNewestLines) {
    std::string text;
    // The total is beyond 65535, more than a 16-bit length can count. Starting at 10000 keeps each
    // line at 10 characters, so nothing wraps and every | in the store is a real line feed.
    for (int i = 0; text.size() < 70000; ++i) {
        text += "line " + std::to_string(10000 + i) + "\n";
    }
    console_printf("%s", text.c_str());
    std::string kept = stored();
    std::replace(kept.begin(), kept.end(), '|', '\n');
    ASSERT_GT(kept.size(), 8000u);
    // What stays must be an unbroken tail of the text, and the next check shows that it was cut at
    // the start of a line.
    EXPECT_EQ(kept, text.substr(text.size() - kept.size()));
    EXPECT_EQ(kept.substr(0, 5), "line ");
}

TEST(ClosedConsoleTest, OperationsReturnZeroAndTouchNothing) {
    wintest::reset();
    console = console_state{};
    EXPECT_EQ(console_putchar(65), 0);
    EXPECT_EQ(console_putchar(10), 0);
    EXPECT_EQ(console_puts("abc"), 0);
    EXPECT_EQ(console_printf("abc%d", 1), 0);
    // Auto-update is on in the fresh state, so this 0 is the closed console's answer and not the
    // previous setting.
    EXPECT_EQ(console_set_auto_update(0), 0);
    EXPECT_EQ(console.auto_update, 1);
    EXPECT_EQ(console.text_length, 0);
    EXPECT_EQ(console.print_buffer[0], 0) << "nothing was formatted";
    console_set_title("stored only");
    EXPECT_STREQ(console.title, "stored only");
    EXPECT_TRUE(wintest::calls().empty());
}

TEST(ClosedConsoleTest, TitleKeepsAtMost127Characters) {
    wintest::reset();
    console = console_state{};
    std::string long_title(200, 't');
    console_set_title(long_title.c_str());
    EXPECT_EQ(std::string(console.title), long_title.substr(0, 127));
    console_set_title("short");
    // Compares all 128 bytes, 5 letters and 123 zeros: the rest of the longer title must be
    // cleared, not just cut off by a terminator.
    EXPECT_EQ(std::string(console.title, 128), "short" + std::string(123, '\0'));
}

TEST_F(OutputTest, TitleSetsTheWindowText) {
    console_set_title("My title");
    EXPECT_EQ(wintest::calls({"SetWindowText"}),
              std::vector<std::string>{"SetWindowText(1, \"My title\")"});
}

TEST(MessageBoxTest, ShowsTheFormattedTextWithTheTitleAndReturnsOk) {
    struct Case {
        int16_t confirm;
        int16_t answer;
        UINT type;
        // 1 only for IDOK. MessageBox returns 0 when it fails, so a box that never appeared counts
        // as a refusal.
        int16_t result;
    };
    const std::vector<Case> cases = {
        {1, IDOK, MB_OKCANCEL, 1},
        {1, IDCANCEL, MB_OKCANCEL, 0},
        {0, IDOK, MB_OK, 1},
        {1, 0, MB_OKCANCEL, 0},  // a box that failed to appear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirm * 10 + c.answer);
        wintest::reset();
        console = console_state{};
        console_set_title("Box title");
        wintest::answer_boxes({c.answer});
        EXPECT_EQ(console_message_box(c.confirm, "n=%d %s", 7, "x"), c.result);
        ASSERT_EQ(wintest::boxes().size(), 1u);
        EXPECT_EQ(wintest::boxes()[0].caption, "Box title");
        EXPECT_EQ(wintest::boxes()[0].text, "n=7 x");
        EXPECT_EQ(wintest::boxes()[0].type, c.type);
    }
}

TEST(MessageBoxTest, ShowsATextLongerThanItsBufferWhole) {
    wintest::reset();
    console = console_state{};
    std::string text(600, 'm');
    console_message_box(0, "%s!", text.c_str());
    ASSERT_EQ(wintest::boxes().size(), 1u);
    EXPECT_EQ(wintest::boxes()[0].text, text + "!");
}

TEST(MessageBoxTest, ErrorBoxHasTheErrorCaptionAndReturnsZero) {
    for (int16_t answer : {IDOK, IDCANCEL}) {
        wintest::reset();
        wintest::answer_boxes({answer});
        EXPECT_EQ(console_error_box("Could not create class"), 0);
        EXPECT_EQ(
            wintest::calls({"MessageBox"}),
            std::vector<std::string>{"MessageBox(0, \"Could not create class\", \"ERROR\", 0)"});
    }
}

// console_follow_cursor on a store of `lines` line feeds and `column` printable bytes, with the
// view at (top, left), 24 rows and 80 columns.
TEST_F(OutputTest, FollowRecentresWhenTheWritePositionLeavesTheView) {
    // Recentring puts the write position near the middle: 95 + (-1 - 24) / 2 = 95 - 12 = 83 for
    // the line, 81 + (-1 - 80) / 2 = 81 - 40 = 41 for the column. Column 5 would give -35 and is
    // held at 0.
    struct Case {
        const char* name;
        int16_t lines, column, top, left;
        int16_t new_top, new_left;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"line 95 is below rows 70-94", 95, 0, 70, 0, 83, 0, true},
        {"line 94 stays: 70 + 24 is not below it", 94, 0, 70, 0, 70, 0, false},
        {"column 81 is right of columns 0-80", 0, 81, 0, 0, 0, 41, true},
        {"column 80 stays", 0, 80, 0, 0, 0, 0, false},
        {"column 5 is left of column 10", 0, 5, 0, 10, 0, 0, true},
        {"the view a discard left", 95, 81, VIEW_STALE, VIEW_STALE, 83, 41, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console_clear();
        append(std::string(c.lines, '\n') + std::string(c.column, 'x'));
        console.visible_rows = 24;
        console.visible_columns = 80;
        console.top_line = c.top;
        console.left_column = c.left;
        console.first_visible = c.top == VIEW_STALE ? console.text + 3 : line_start(c.top);
        // With the previous write position equal to the current one, an unmoved view invalidates a
        // band one line high, which cannot be mistaken for the whole window.
        console.last_line = console.current_line;
        console.last_column = console.current_column;
        wintest::clear_calls();
        console_follow_cursor();
        EXPECT_EQ(console.top_line, c.new_top);
        EXPECT_EQ(console.first_visible, line_start(c.new_top));
        EXPECT_EQ(console.left_column, c.new_left);
        std::vector<std::string> calls = wintest::calls({"InvalidateRect"});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0] == whole_window, c.whole) << calls[0];
    }
}

TEST_F(OutputTest, InvalidatesTheBandFromThePreviousWritePosition) {
    console_printf("\n\n\n\n\nabc");
    ASSERT_EQ(console.last_line, 5);
    ASSERT_EQ(console.last_column, 3);
    ASSERT_GT(console.visible_rows, 6);
    const int right = (console.visible_columns + 1) * 8;
    wintest::clear_calls();
    console_printf("def");
    EXPECT_EQ(wintest::calls({"InvalidateRect", "SetScrollRange", "SetScrollPos"}),
              std::vector<std::string>{rect(3 * 8, 5 * 16, right, 6 * 16)});
    wintest::clear_calls();
    console_printf("\b\b");
    EXPECT_EQ(wintest::calls({"InvalidateRect"}),
              std::vector<std::string>{rect(4 * 8, 5 * 16, right, 6 * 16)})
        << "from the leftmost column, so erased text is repainted";
    wintest::clear_calls();
    console_printf("\n");
    EXPECT_EQ(wintest::calls({"InvalidateRect", "SetScrollRange", "SetScrollPos"}),
              (std::vector<std::string>{"SetScrollRange(1, 1, 1, 7, 0)",
                                        rect(0, 5 * 16, right, 7 * 16)}));
    EXPECT_EQ(rows().at(5), "abcd");
}

TEST_F(OutputTest, MovesTheThumbsOnlyWhenTheViewMoves) {
    const int16_t rows = console.visible_rows;
    ASSERT_GT(rows, 2);
    console_putchar('\n');  // the vertical bar appears, and the size handler sets both bars
    int moves = 0;
    for (int i = 0; i < 3 * rows; ++i) {
        int16_t top = console.top_line;
        wintest::clear_calls();
        console_putchar('\n');
        std::vector<std::string> expected = {"SetScrollRange(1, 1, 1, " +
                                             std::to_string(console.current_line + 1) + ", 0)"};
        if (console.top_line != top) {
            expected.push_back("SetScrollPos(1, 1, " + std::to_string(console.top_line + 1) +
                               ", 1)");
            ++moves;
        }
        EXPECT_EQ(wintest::calls({"SetScrollRange", "SetScrollPos"}), expected) << i;
    }
    EXPECT_GE(moves, 2);
    wintest::clear_calls();
    // Writes visible_columns + 1 characters, one more than the view takes without moving, so the
    // horizontal thumb moves once. The line stays the same, so no range call is due.
    for (int i = 0; i <= console.visible_columns; ++i) {
        console_putchar('x');
    }
    EXPECT_EQ(wintest::calls({"SetScrollRange", "SetScrollPos"}),
              std::vector<std::string>{"SetScrollPos(1, 0, " +
                                       std::to_string(console.left_column + 1) + ", 1)"});
    EXPECT_GT(console.left_column, 0);
}

TEST_F(OutputTest, HomeAndEndStepsNeverTakeASpecialValue) {
    struct Case {
        // The step table also holds the markers STEP_THUMB and STEP_NONE, and a true distance of
        // 10000 or 10001 would be taken for one. 32767 stands in for it, more than any line number
        // in this store; the negative steps clash with neither.
        int16_t lines;  // after the write
        int16_t top_step, bottom_step;
    };
    const std::vector<Case> cases = {
        {5, -5, 5},
        {9999, -9999, 9999},
        {10000, -10000, 32767},
        {10001, -10001, 32767},
        {10002, -10002, 10002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        console_clear();
        // The last line feed is left to console_putchar, because the steps are set as part of a
        // full write.
        append(std::string(c.lines - 1, '\n'));
        console_putchar('\n');
        ASSERT_EQ(console.current_line, c.lines);
        EXPECT_EQ(console.vscroll_steps[SB_TOP], c.top_step);
        EXPECT_EQ(console.vscroll_steps[SB_BOTTOM], c.bottom_step);
    }
}

TEST_F(OutputTest, WithAutoUpdateOffOnlyTheStoreAndTheRangeChange) {
    console_putchar('\n');
    EXPECT_EQ(console_set_auto_update(0), 1);
    wintest::clear_calls();
    console_printf("abc\n");
    EXPECT_EQ(wintest::calls({"InvalidateRect", "SetScrollRange", "SetScrollPos"}),
              std::vector<std::string>{"SetScrollRange(1, 1, 1, 3, 0)"});
    EXPECT_EQ(console.vscroll_steps[SB_BOTTOM], 1) << "kept from the last write with auto-update";
    EXPECT_EQ(stored(), "|abc|");
    EXPECT_EQ(rows().at(1), "");
    wintest::clear_calls();
    // The result is the previous setting, hence 0 and then 1. Both calls invalidate the whole
    // window, even the second, which changes nothing.
    EXPECT_EQ(console_set_auto_update(1), 0);
    EXPECT_EQ(console_set_auto_update(1), 1);
    EXPECT_EQ(wintest::calls({"InvalidateRect", "SetScrollRange", "SetScrollPos"}),
              (std::vector<std::string>{whole_window, whole_window}));
    console_pump();
    EXPECT_EQ(rows().at(1), "abc");
}

class SmallStoreTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        open(1024);
    }
};

TEST_F(SmallStoreTest, ADiscardWithAutoUpdateOffLeavesAViewThatIsRepairedBeforeUse) {
    console_set_auto_update(0);
    // Each line takes 49 bytes, 1960 in all, so the 1024-byte store must discard on the way.
    for (int i = 0; i < 40; ++i) {
        console_printf("line %02d %s\n", i, std::string(40, '.').c_str());
    }
    EXPECT_EQ(console.top_line, VIEW_STALE);
    EXPECT_EQ(console.left_column, VIEW_STALE);
    EXPECT_NE(wintest::calls({"InvalidateRect"}), std::vector<std::string>{});
    wintest::clear_calls();
    console_repair_view();
    int16_t target = static_cast<int16_t>(console.current_line - (console.visible_rows + 1) / 2);
    EXPECT_EQ(console.top_line, target > 0 ? target : 0);
    EXPECT_EQ(console.first_visible, line_start(console.top_line));
    EXPECT_EQ(console.left_column, 0);
    EXPECT_EQ(wintest::calls({"SetScrollPos"}),
              (std::vector<std::string>{
                  "SetScrollPos(1, 1, " + std::to_string(console.top_line + 1) + ", 1)",
                  "SetScrollPos(1, 0, 1, 1)"}));
    wintest::clear_calls();
    console_repair_view();
    EXPECT_TRUE(wintest::calls().empty()) << "a valid view is left alone";
    console_pump();
    std::vector<std::string> shown = rows();
    std::string last = "line 39 " + std::string(40, '.');
    EXPECT_NE(std::find(shown.begin(), shown.end(), last), shown.end())
        << ::testing::PrintToString(shown);
}

TEST_F(SmallStoreTest, TheFirstWriteAfterARepairedViewIsPainted) {
    const std::string dots(40, '.');
    // 20 lines of 49 bytes make 980 and still fit in 1024. The next line does not, so the discard
    // falls while auto-update is off.
    for (int i = 0; i < 20; ++i) {
        console_printf("line %02d %s\n", i, dots.c_str());
    }
    // 20, in the numbering from before the discard. The write of ZZ happens on a lower line number
    // and must still fall inside what is invalidated.
    int16_t last_line = console.last_line;
    console_set_auto_update(0);
    for (int i = 20; i < 23; ++i) {
        console_printf("line %02d %s\n", i, dots.c_str());
    }
    ASSERT_LT(console.current_line, last_line) << "the discard renumbered the lines";
    console_pump();  // painting repairs the view
    console_set_auto_update(1);
    console_pump();
    console_printf("ZZ");
    std::vector<std::string> shown = rows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "ZZ"), shown.end())
        << ::testing::PrintToString(shown);
}

LRESULT close_console(HWND, UINT, WPARAM, LPARAM) {
    console_close_window();
    return 0;
}

TEST_F(OutputTest, PutsStopsWhenItsFirstWriteClosedTheConsole) {
    handler_set(WM_TIMER, close_console);
    // Posted rather than sent, so the handler runs only when console_puts lets messages through
    // after its first write.
    PostMessage(console.window, WM_TIMER, 0, 0);
    wintest::clear_calls();
    EXPECT_EQ(console_puts("abc"), 0);
    EXPECT_EQ(console.active, 0);
    // abc stays on its line and makes no range call, so one in the log could only come from the
    // closing line feed.
    EXPECT_TRUE(wintest::calls({"SetScrollRange"}).empty()) << "the line feed was not written";
}

}  // namespace

// Erasing back across automatic wraps takes away lines the view and the last write's band were
// built on: the view comes back onto the text and the rows the erase emptied are repainted.
TEST_F(OutputTest, ErasingAcrossWrapsKeepsTheViewOnTheText) {
    console_printf("a\n%s", std::string(128, 'x').c_str());
    SendMessage(console.window, WM_KEYDOWN, VK_END, 0);
    ASSERT_EQ(console.top_line, 2);
    console_printf("\b\b\b\b\b");
    EXPECT_LE(console.top_line, console.current_line);
    EXPECT_LE(console.first_visible, console.text + console.text_length);
    EXPECT_EQ(console.first_visible, line_start(console.top_line));
    console_printf("\nabcd");
    EXPECT_EQ(console.first_visible, line_start(console.top_line));
    std::vector<std::string> shown = text_rows();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "a");
    EXPECT_EQ(shown[1].find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(shown[2], "abcd");
    EXPECT_EQ(wintest::caret().y, 2 * console.line_height);
}

TEST_F(OutputTest, ErasingBackAcrossAWrapRepaintsTheRowsItEmptied) {
    console_printf("a\n%s", std::string(130, 'x').c_str());
    ASSERT_EQ(console.top_line, 0);
    ASSERT_EQ(console.left_column, 0);
    wintest::clear_calls();
    console_printf("\x1b");
    int16_t right = static_cast<int16_t>((console.visible_columns + 1) * console.char_width);
    EXPECT_EQ(wintest::calls({"InvalidateRect"}), std::vector<std::string>{rect(0, 16, right, 48)});
    EXPECT_EQ(text_rows(), std::vector<std::string>{"a"});
}

// A size notification whose height gives a row count far below zero must not send the view
// past the last line.
TEST_F(OutputTest, ANegativeRowCountKeepsTheViewOnTheText) {
    SendMessage(console.window, WM_SIZE, 0, MAKELPARAM(200, 0x8010));
    ASSERT_LT(console.visible_rows, -2);
    console_printf("abc");
    EXPECT_EQ(console.top_line, 0);
    EXPECT_EQ(console.first_visible, console.text);
}
