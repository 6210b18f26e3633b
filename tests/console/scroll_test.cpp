// Scrolling through the scroll-bar notifications and the cursor-movement keys, on an open console.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/internal.h"
#include "platform/testing/testing.h"
#include "tests/support/console_fixture.h"

namespace {

class ScrollTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        open();
    }

    // Line i's text, "L<i>". Appended rather than prepended: `"L" + std::to_string(i)` makes
    // GCC 12 warn of an overlapping copy that cannot happen (-Wrestrict) in optimised builds.
    static std::string line_text(int i) {
        std::string text = "L";
        text += std::to_string(i);
        return text;
    }
    // Lines "L0", "L1", ... "L<count-1>", the last without a line feed, in one write.
    void write_lines(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += i ? "\n" : "";
            text += line_text(i);
        }
        write(text);
    }
    // Repaints the whole window, as after writes made with auto-update off.
    static void repaint() {
        InvalidateRect(console.window, nullptr, TRUE);
        UpdateWindow(console.window);
    }
    void write(std::string_view bytes) {
        console_write(bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
    // A size notification that gives `columns` and `rows` whole cells.
    void size(int16_t columns, int16_t rows) {
        SendMessage(console.window, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(columns * 8 + console.vscroll_width),
                               static_cast<WORD>(rows * 16 + console.hscroll_height)));
    }
    LRESULT vscroll(WPARAM code, WORD thumb = 0) {
        return SendMessage(console.window, WM_VSCROLL, code, MAKELPARAM(thumb, 0));
    }
    LRESULT hscroll(WPARAM code, WORD thumb = 0) {
        return SendMessage(console.window, WM_HSCROLL, code, MAKELPARAM(thumb, 0));
    }
    // A key press from the display, taken and dispatched by the console's pump.
    void press(WPARAM key) {
        wintest::key(key);
        console_pump();
    }
    // The calls that change what the window shows.
    static std::vector<std::string> window_calls() {
        return wintest::calls({"ScrollWindow", "SetScrollPos", "SetScrollRange", "UpdateWindow",
                               "InvalidateRect", "BeginPaint", "TextOut", "SetCaretPos",
                               "ShowCaret", "HideCaret"});
    }
    // The line shown in the top row, read from the text at first_visible.
    static std::string top_text() { return console.first_visible; }
};

// Notifications and keys that cannot move the view: no effect and no platform call.
TEST_F(ScrollTest, NothingMovesWithoutAPlatformCall) {
    console_set_auto_update(0);
    write_lines(41);
    repaint();
    struct Case {
        const char* name;
        UINT message;
        WPARAM code;  // scroll code or virtual key
    };
    const Case cases[] = {
        {"vertical SB_ENDSCROLL", WM_VSCROLL, SB_ENDSCROLL},
        {"horizontal SB_ENDSCROLL", WM_HSCROLL, SB_ENDSCROLL},
        {"vertical SB_LINEUP at line 0", WM_VSCROLL, SB_LINEUP},
        {"horizontal SB_LINEUP at column 0", WM_HSCROLL, SB_LINEUP},
        {"vertical code 9", WM_VSCROLL, 9},
        {"horizontal code 9", WM_HSCROLL, 9},
        {"vertical code 65535", WM_VSCROLL, 65535},
        {"thumb at position 1 already", WM_VSCROLL, SB_THUMBPOSITION},
        {"Up at line 0", WM_KEYDOWN, VK_UP},
        {"Left at column 0", WM_KEYDOWN, VK_LEFT},
        {"Page Up at line 0", WM_KEYDOWN, VK_PRIOR},
        {"Space", WM_KEYDOWN, VK_SPACE},
        {"Delete", WM_KEYDOWN, VK_DELETE},
        {"Return", WM_KEYDOWN, VK_RETURN},
        {"0x29", WM_KEYDOWN, 0x29},
        {"0x0121, high byte set", WM_KEYDOWN, 0x0121},
    };
    const std::vector<std::string> screen = rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::clear_calls();
        LPARAM thumb = c.code == SB_THUMBPOSITION ? 1 : 0;
        EXPECT_EQ(SendMessage(console.window, c.message, c.code, thumb), 0);
        EXPECT_EQ(window_calls(), std::vector<std::string>{});
        EXPECT_EQ(console.top_line, 0);
        EXPECT_EQ(console.left_column, 0);
        EXPECT_EQ(console.first_visible, console.text);
        EXPECT_EQ(rows(), screen);
    }
}

TEST_F(ScrollTest, LineDownRunStopsWithTheLastLineInTheTopRow) {
    console_set_auto_update(0);
    write_lines(41);
    vscroll(SB_THUMBPOSITION, 36);
    ASSERT_EQ(console.top_line, 35);
    for (int step = 1; step <= 5; ++step) {
        vscroll(SB_LINEDOWN);
        EXPECT_EQ(console.top_line, 35 + step);
        EXPECT_EQ(top_text(), line_text(35 + step));
    }
    EXPECT_EQ(rows()[0], "L40");
    EXPECT_EQ(rows()[1], "");
    wintest::clear_calls();
    vscroll(SB_LINEDOWN);
    EXPECT_EQ(console.top_line, 40);
    EXPECT_EQ(window_calls(), std::vector<std::string>{});
}

TEST_F(ScrollTest, OneLineScrollShiftsPixelsMovesTheThumbAndPaintsTheStrip) {
    console_set_auto_update(0);
    write_lines(41);
    repaint();
    wintest::clear_calls();
    vscroll(SB_LINEDOWN);
    std::vector<std::string> calls =
        wintest::calls({"ScrollWindow", "SetScrollPos", "UpdateWindow", "BeginPaint", "EndPaint"});
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "ScrollWindow(1, 0, -16, NULL, NULL)");
    EXPECT_EQ(calls[1], "SetScrollPos(1, 1, 2, 1)");
    EXPECT_EQ(calls[2], "UpdateWindow(1)");
    EXPECT_EQ(calls[3].rfind("BeginPaint(1", 0), 0u);
    EXPECT_EQ(calls[4].rfind("EndPaint(1", 0), 0u);
    EXPECT_EQ(wintest::scroll_bar(console.window, SB_VERT).pos, 2);
    EXPECT_EQ(rows()[0], "L1");

    wintest::clear_calls();
    hscroll(SB_LINEDOWN);
    calls = wintest::calls({"ScrollWindow", "SetScrollPos", "UpdateWindow"});
    EXPECT_EQ(calls, (std::vector<std::string>{"ScrollWindow(1, -8, 0, NULL, NULL)",
                                               "SetScrollPos(1, 0, 2, 1)", "UpdateWindow(1)"}));
    EXPECT_EQ(rows()[0], "1");
    EXPECT_EQ(rows()[8], "9");
    EXPECT_EQ(rows()[9], "10");
}

// Thumb positions are 1-based signed 16-bit values, clamped to the range: 65535 and 60000 stand
// for -1 and -5536, before the start.
TEST_F(ScrollTest, ThumbPositionsAreClampedToTheRange) {
    console_set_auto_update(0);
    write_lines(41);
    struct Case {
        UINT message;
        WPARAM code;
        WORD thumb;
        int16_t line;
        int16_t column;
    };
    const Case cases[] = {
        {WM_HSCROLL, SB_THUMBPOSITION, 127, 0, 126}, {WM_HSCROLL, SB_THUMBTRACK, 1, 0, 0},
        {WM_HSCROLL, SB_THUMBTRACK, 200, 0, 126},    {WM_HSCROLL, SB_THUMBPOSITION, 0, 0, 0},
        {WM_HSCROLL, SB_THUMBTRACK, 127, 0, 126},    {WM_HSCROLL, SB_THUMBTRACK, 65535, 0, 0},
        {WM_VSCROLL, SB_THUMBTRACK, 30, 29, 0},      {WM_VSCROLL, SB_THUMBPOSITION, 1, 0, 0},
        {WM_VSCROLL, SB_THUMBTRACK, 41, 40, 0},      {WM_VSCROLL, SB_THUMBTRACK, 60000, 0, 0},
        {WM_VSCROLL, SB_THUMBTRACK, 32767, 40, 0},   {WM_VSCROLL, SB_THUMBTRACK, 65535, 0, 0},
        {WM_VSCROLL, SB_THUMBTRACK, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.message << " code " << c.code << " thumb " << c.thumb);
        // The high word is not read.
        SendMessage(console.window, c.message, c.code, MAKELPARAM(c.thumb, 0xFFFF));
        EXPECT_EQ(console.top_line, c.line);
        EXPECT_EQ(console.left_column, c.column);
        EXPECT_EQ(top_text(), line_text(c.line));
        EXPECT_EQ(wintest::scroll_bar(console.window, SB_VERT).pos, c.line + 1);
        EXPECT_EQ(wintest::scroll_bar(console.window, SB_HORZ).pos, c.column + 1);
    }
}

TEST_F(ScrollTest, PagesAreAWindowLessOneLineAndHalfAWindowAcross) {
    console_set_auto_update(0);
    write_lines(41);
    size(75, 20);
    press(VK_NEXT);
    EXPECT_EQ(console.top_line, 19);
    EXPECT_EQ(top_text(), "L19");
    press(VK_NEXT);
    EXPECT_EQ(console.top_line, 38);
    press(VK_NEXT);
    EXPECT_EQ(console.top_line, 40);
    press(VK_PRIOR);
    EXPECT_EQ(console.top_line, 21);
    EXPECT_EQ(top_text(), "L21");
    hscroll(SB_PAGEDOWN);
    EXPECT_EQ(console.left_column, 37);
    hscroll(SB_PAGEDOWN);
    hscroll(SB_PAGEDOWN);
    hscroll(SB_PAGEDOWN);
    EXPECT_EQ(console.left_column, 126);
    hscroll(SB_PAGEUP);
    EXPECT_EQ(console.left_column, 89);

    size(1, 1);
    wintest::clear_calls();
    press(VK_NEXT);
    press(VK_PRIOR);
    hscroll(SB_PAGEDOWN);
    hscroll(SB_PAGEUP);
    EXPECT_EQ(console.top_line, 21);
    EXPECT_EQ(console.left_column, 89);
    EXPECT_EQ(window_calls(), std::vector<std::string>{});
}

TEST_F(ScrollTest, HomeAndEndBeforeAnyWriteWithAutoUpdateMoveOneLine) {
    console_set_auto_update(0);
    write_lines(41);
    vscroll(SB_THUMBPOSITION, 13);
    hscroll(SB_THUMBPOSITION, 31);
    press(VK_HOME);
    EXPECT_EQ(console.top_line, 11);
    EXPECT_EQ(console.left_column, 0);
    press(VK_END);
    EXPECT_EQ(console.top_line, 12);
    EXPECT_EQ(top_text(), "L12");
}

TEST_F(ScrollTest, HomeAndEndAfterAWriteReachTheEnds) {
    write_lines(41);
    vscroll(SB_THUMBPOSITION, 13);
    hscroll(SB_THUMBPOSITION, 31);
    press(VK_HOME);
    EXPECT_EQ(console.top_line, 0);
    EXPECT_EQ(console.left_column, 0);
    EXPECT_EQ(top_text(), "L0");
    hscroll(SB_THUMBPOSITION, 31);
    wintest::clear_calls();
    press(VK_END);
    EXPECT_EQ(console.left_column, 0);
    EXPECT_EQ(console.top_line, 40);
    EXPECT_EQ(top_text(), "L40");
    EXPECT_EQ(rows()[0], "L40");
    // The horizontal scroll, repaint included, is complete before the vertical one starts.
    std::vector<std::string> calls = wintest::calls({"SendMessage", "ScrollWindow", "EndPaint"});
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "SendMessage(1, 276, 6, 0)");
    EXPECT_EQ(calls[1], "ScrollWindow(1, 240, 0, NULL, NULL)");
    EXPECT_EQ(calls[2].rfind("EndPaint", 0), 0u);
    EXPECT_EQ(calls[3], "SendMessage(1, 277, 7, 0)");
    EXPECT_EQ(calls[4], "ScrollWindow(1, 0, -640, NULL, NULL)");
    EXPECT_EQ(calls[5].rfind("EndPaint", 0), 0u);
}

// The bottom step stands in the same table as the thumb and no-op markers (10000 and 10001);
// End must still reach the last line at exactly those line counts.
TEST_F(ScrollTest, HomeAndEndReachTheEndsAtAnyLineCount) {
    for (int16_t last : {9999, 10000, 10001}) {
        SCOPED_TRACE(last);
        console_close_window();
        open();
        write(std::string(static_cast<size_t>(last), '\n'));
        ASSERT_EQ(console.current_line, last);
        press(VK_HOME);
        EXPECT_EQ(console.top_line, 0);
        EXPECT_EQ(console.first_visible, console.text);
        // From a line below the first, so that the bottom step is added to a non-zero position.
        press(VK_DOWN);
        press(VK_END);
        EXPECT_EQ(console.top_line, last);
        EXPECT_EQ(console.first_visible, console.text + last);
        press(VK_HOME);
        EXPECT_EQ(console.top_line, 0);
        EXPECT_EQ(console.first_visible, console.text);
    }
}

// A move of 4096 lines of 16 pixels is a shift of 65536 pixels, which wraps to 0 in 16 bits:
// the screen must still show the new lines.
TEST_F(ScrollTest, AJumpOfAWholeMultipleOf65536PixelsRedrawsTheWindow) {
    console_close_window();
    open(65535);
    console_set_auto_update(0);
    write_lines(4200);
    repaint();
    EXPECT_EQ(rows()[0], "L0");
    vscroll(SB_THUMBTRACK, 4097);
    EXPECT_EQ(console.top_line, 4096);
    EXPECT_EQ(rows()[0], "L4096");
    EXPECT_EQ(rows()[1], "L4097");
    vscroll(SB_THUMBTRACK, 1);
    EXPECT_EQ(rows()[0], "L0");
}

// Erasing back across automatic wraps while the last line is in the top row takes that row's line
// away; the view is placed on the lines still stored, and a scroll then walks those.
TEST_F(ScrollTest, ScrollingAfterErasingBackAcrossWrapsWalksTheStoredLines) {
    struct Case {
        const char* name;
        WPARAM code;
        WORD thumb;
        int16_t line;
        std::vector<std::string> rows;  // the top rows afterwards
    };
    const Case cases[] = {
        {"line down", SB_LINEDOWN, 0, 1, {"", "", ""}},
        {"thumb to the first line", SB_THUMBTRACK, 1, 0, {"a", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console_close_window();
        open();
        // Lines "a", 127 x, 127 y and "z", the last two each after an automatic wrap.
        write("a\n" + std::string(127, 'x') + std::string(127, 'y') + "z");
        press(VK_END);
        ASSERT_EQ(console.top_line, 3);
        write("\x1b");  // erases back to the line feed, across both wraps
        ASSERT_EQ(console.current_line, 1);
        ASSERT_LE(console.top_line, console.current_line);

        vscroll(c.code, c.thumb);

        EXPECT_EQ(console.top_line, c.line);
        EXPECT_EQ(console.first_visible, console.text + (c.line == 0 ? 0 : 2));
        std::vector<std::string> shown = rows();
        shown.resize(c.rows.size());
        EXPECT_EQ(shown, c.rows);
    }
}

// The window's own scroll bars: clicks on the arrows and page areas, and a dragged thumb.
TEST_F(ScrollTest, MouseOnTheScrollBarsMovesTheView) {
    console_set_auto_update(0);
    write_lines(41);
    size(40, 10);
    struct Case {
        int16_t bar;
        wintest::Part part;
        int16_t top_line;
        int16_t left_column;
    };
    const Case cases[] = {
        {SB_VERT, wintest::Part::arrow_down, 1, 0}, {SB_VERT, wintest::Part::page_down, 10, 0},
        {SB_VERT, wintest::Part::arrow_up, 9, 0},   {SB_VERT, wintest::Part::page_up, 0, 0},
        {SB_HORZ, wintest::Part::arrow_down, 0, 1}, {SB_HORZ, wintest::Part::page_down, 0, 21},
        {SB_HORZ, wintest::Part::arrow_up, 0, 20},  {SB_HORZ, wintest::Part::page_up, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "bar " << c.bar << " part " << static_cast<int>(c.part));
        wintest::click_scroll_bar(console.window, c.bar, c.part);
        console_pump();
        EXPECT_EQ(console.top_line, c.top_line);
        EXPECT_EQ(console.left_column, c.left_column);
    }
    wintest::drag_thumb(console.window, SB_VERT, 30);
    console_pump();
    EXPECT_EQ(console.top_line, 29);
    EXPECT_EQ(top_text(), "L29");
    EXPECT_EQ(rows()[0], "L29");
    EXPECT_EQ(wintest::scroll_bar(console.window, SB_VERT).pos, 30);
}

// The keys send their notifications through the window procedure, so a replacement scroll handler
// serves them too.
LRESULT record_vscroll(HWND window, UINT message, WPARAM code, LPARAM lparam);
std::vector<std::string> recorded;
LRESULT record_vscroll(HWND window, UINT message, WPARAM code, LPARAM lparam) {
    recorded.push_back(std::to_string(window) + " " + std::to_string(message) + " " +
                       std::to_string(code) + " " + std::to_string(lparam));
    return 0;
}

TEST_F(ScrollTest, KeysReachAReplacementScrollHandler) {
    write_lines(41);
    const int16_t top = console.top_line;
    recorded.clear();
    handler_set(WM_VSCROLL, record_vscroll);
    press(VK_DOWN);
    press(VK_END);
    press(VK_LEFT);
    EXPECT_EQ(recorded, (std::vector<std::string>{"1 277 1 0", "1 277 7 0"}));
    EXPECT_EQ(console.top_line, top);
}

// After lines are discarded while auto-update is off, scrolling starts from a view rebuilt within
// the stored text, never from the stale top line.
TEST_F(ScrollTest, ScrollingAfterADiscardWithAutoUpdateOffWalksTheStoredLines) {
    console_close_window();
    open(1024);
    console_set_auto_update(0);
    for (int i = 0; i < 300; ++i) {
        write(line_text(i) + "\n");
    }
    ASSERT_LT(console.current_line, 300);
    press(VK_UP);
    ASSERT_GE(console.top_line, 0);
    ASSERT_LE(console.top_line, console.current_line);
    // Every line is "L<n>", numbered from the first line still stored.
    const int first = std::stoi(console.text + 1);
    EXPECT_EQ(top_text(), line_text(first + console.top_line));
    vscroll(SB_THUMBTRACK, 1);
    EXPECT_EQ(console.first_visible, console.text);
    EXPECT_EQ(rows()[0], line_text(first));
}

}  // namespace
