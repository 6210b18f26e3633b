// Painting, size changes, the caret and the font, on an open console driven by window messages.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/internal.h"
#include "platform/testing/testing.h"
#include "tests/support/console_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Each test drives the open console with direct writes and window messages and then reads back
// three things: the console's own state, the log of platform calls and the cells on the screen.
// Writes leave the screen alone until a test paints, because auto-update is off from the start.
// The usual order is write_lines, then size or view, then paint, then the checks; text_outs and
// names trim the logged calls so that they can be compared with literals.
class PaintTest : public ConsoleTest {
  protected:
    // Auto-update goes off only after the window is open. A test that wants writes to paint by
    // themselves turns it on again.
    void SetUp() override {
        ConsoleTest::SetUp();
        open();
        console_set_auto_update(0);
    }

    // Writes `lines` as the whole text, the last without a line feed.
    static void write_lines(const Lines& lines) {
        // The lines are joined into one buffer and sent in a single write, so their total length
        // must fit in 16 bits. As no line feed follows the last line, the write position stays at
        // that line's end, which the caret tests count on. An empty list writes zero bytes.
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += (i ? "\n" : "") + lines[i];
        }
        console_write(text.data(), static_cast<uint16_t>(text.size()));
    }
    // Places the view with the scroll bars' thumbs.
    static void view(int16_t top_line, int16_t left_column) {
        // Thumb positions count from 1 while lines and columns count from 0, hence the added 1:
        // view(10, 3) sends 11 and 4.
        SendMessage(console.window, WM_VSCROLL, SB_THUMBPOSITION,
                    MAKELPARAM(static_cast<WORD>(top_line + 1), 0));
        SendMessage(console.window, WM_HSCROLL, SB_THUMBPOSITION,
                    MAKELPARAM(static_cast<WORD>(left_column + 1), 0));
    }
    // A size notification that gives `columns` and `rows` whole cells.
    static void size(int16_t columns, int16_t rows) {
        // The cell is taken as 8 x 16 and the room for both scroll bars is added, since the
        // console takes it off again. With bars of 8 and 16, size(20, 20) sends 168 x 336.
        SendMessage(console.window, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(columns * 8 + console.vscroll_width),
                               static_cast<WORD>(rows * 16 + console.hscroll_height)));
    }
    static RECT client() { return {0, 0, console.client_width, console.client_height}; }
    // Blanks the client area (default processing erases and draws nothing), then has exactly
    // `area` painted.
    static void paint(const RECT& area) {
        // With the console's painter out of the way, the first update uses up any region still
        // waiting, which would otherwise be merged with `area`. The painter must be back before
        // the second InvalidateRect, and the log is cleared in between so that it holds the calls
        // of the second paint alone.
        message_handler painter = handler_set(WM_PAINT, nullptr);
        InvalidateRect(console.window, nullptr, TRUE);
        UpdateWindow(console.window);
        handler_set(WM_PAINT, painter);
        wintest::clear_calls();
        InvalidateRect(console.window, &area, TRUE);
        UpdateWindow(console.window);
    }
    // The TextOut calls of the log without their device context, e.g. TextOut(16, 0, "abc", 3).
    static std::vector<std::string> text_outs() {
        std::vector<std::string> calls = wintest::calls({"TextOut"});
        for (std::string& call : calls) {
            // Cuts from behind the bracket through the first comma and blank: in "TextOut(1, 16,
            // 0, ..." the comma is at 9, so 9 + 2 - 8 = 3 characters, "1, ", go.
            call.erase(std::string_view("TextOut(").size(),
                       call.find(", ") + 2 - std::string_view("TextOut(").size());
        }
        return calls;
    }
    static std::vector<std::string> names(const std::vector<std::string>& calls) {
        std::vector<std::string> result;
        for (const std::string& call : calls) {
            result.push_back(call.substr(0, call.find('(')));
        }
        return result;
    }
};

// One text, view and rectangle, with the calls and the screen that must come of them. The two
// expectations differ on purpose: a call may reach past the rectangle, while the rows show what
// was left after clipping.
struct PaintCase {
    const char* name;
    Lines lines;
    int16_t top_line;
    int16_t left_column;
    RECT area;  // a right or bottom edge of -1 stands for the client area's
    std::vector<std::string> text_outs;
    Lines rows;  // the client rows afterwards, trailing blanks and rows removed
};

// The expected x is that of the first touched column, 20 / 8 = 2, so 16. A line that ends before
// that column gets an empty call at its own end: "abc" with left column 5 gives (3 - 5) * 8 = -16.
// The drawn text may run on past the right edge: ten characters are passed for the edge at 80, and
// eight of them show.
TEST_F(PaintTest, DrawsExactlyTheInvalidRectangle) {
    const PaintCase cases[] = {
        {"20 to 80 pixels across",
         {"abcdefghijklmnop", "0123456789ABCDEFGH", "xyz"},
         0,
         0,
         {20, 0, 80, 48},
         {R"(TextOut(16, 0, "cdefghijkl", 10))", R"(TextOut(16, 16, "23456789AB", 10))",
          R"(TextOut(16, 32, "z", 1))"},
         {"  cdefghij", "  23456789", "  z"}},
        {"rows shorter than the first column",
         {"abcdefghij", "a", "", "abcdefghij"},
         0,
         0,
         {20, 0, 80, 64},
         {R"(TextOut(16, 0, "cdefghij", 8))", R"(TextOut(8, 16, "", 0))",
          R"(TextOut(0, 32, "", 0))", R"(TextOut(16, 48, "cdefghij", 8))"},
         {"  cdefghij", "", "", "  cdefghij"}},
        {"left column 5, whole window",
         {"0123456789", "abc", "ABCDEFG"},
         0,
         5,
         {0, 0, -1, -1},
         {R"(TextOut(0, 0, "56789", 5))", R"(TextOut(-16, 16, "", 0))",
          R"(TextOut(0, 32, "FG", 2))"},
         {"56789", "", "FG"}},
        {"rectangle below the last line", {"a", "b"}, 0, 0, {0, 64, 80, 96}, {}, {}},
        {"first row is the row after the last line", {"a", "b"}, 0, 0, {0, 32, 80, 48}, {}, {}},
        {"empty store", {}, 0, 0, {0, 0, -1, -1}, {R"(TextOut(0, 0, "", 0))"}, {}},
        {"rows in the middle of a scrolled view",
         {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7"},
         2,
         0,
         {0, 16, 80, 48},
         {R"(TextOut(0, 16, "L3", 2))", R"(TextOut(0, 32, "L4", 2))", R"(TextOut(0, 48, "L5", 2))"},
         {"", "L3", "L4"}},  // row 3 lies outside the update region
        {"part of one cell",
         {"abcdef", "ghijkl"},
         0,
         0,
         {4, 4, 12, 12},
         {R"(TextOut(0, 0, "abc", 3))"},
         {"ab"}},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty store, so no text of the case before can pass for its
        // own.
        console_clear();
        write_lines(c.lines);
        view(c.top_line, c.left_column);
        RECT area = c.area;
        // The table is written without knowing the client size, so an edge of -1 is filled in here
        // from the open window.
        if (area.right < 0) {
            area.right = console.client_width;
        }
        if (area.bottom < 0) {
            area.bottom = console.client_height;
        }
        paint(area);
        EXPECT_EQ(text_outs(), c.text_outs);
        // Only blank rows at the end are dropped; a blank row above text stays in the list, as in
        // the scrolled case that expects "", "L3", "L4".
        Lines shown = rows();
        while (!shown.empty() && shown.back().empty()) {
            shown.pop_back();
        }
        EXPECT_EQ(shown, c.rows);
        // The paint always ends and puts the caret after the text.
        EXPECT_EQ(names(wintest::calls({"BeginPaint", "EndPaint"})),
                  (std::vector<std::string>{"BeginPaint", "EndPaint"}));
    }
}

// The paint's cells come from a division by the cell size; a size that is no power of two
// (the platform's fonts are 8 x 16) divides as well as one that is.
TEST_F(PaintTest, CellsOfTheRectangleForACellSizeThatIsNoPowerOfTwo) {
    write_lines({"abcdefghij", "0123456789"});
    console.char_width = 12;
    console.line_height = 20;
    paint(RECT{24, 20, 60, 40});
    EXPECT_EQ(text_outs(), std::vector<std::string>{R"(TextOut(24, 20, "23456", 5))"});
}

TEST_F(PaintTest, PaintSelectsTheFontThenDrawsThenMovesTheCaret) {
    write_lines({"abc", "de"});
    paint(client());
    std::vector<std::string> calls = wintest::calls(
        {"BeginPaint", "GetStockObject", "SelectObject", "TextOut", "EndPaint", "SetCaretPos"});
    EXPECT_EQ(names(calls),
              (std::vector<std::string>{"BeginPaint", "GetStockObject", "SelectObject", "TextOut",
                                        "TextOut", "EndPaint", "SetCaretPos"}));
    EXPECT_EQ(calls[1], "GetStockObject(16)");
    EXPECT_EQ(calls.back(), "SetCaretPos(16, 16)");
}

// x and y are client pixels and are compared only where `shown` is true; hidden cases leave them
// 0.
struct CaretCase {
    const char* name;
    int16_t top_line;
    int16_t left_column;
    int16_t columns;  // visible_columns
    int16_t rows;     // visible_rows
    bool shown;
    int16_t x;
    int16_t y;
};

// The write position is line 29, column 10.
TEST_F(PaintTest, CaretFollowsTheRuleOfItsThreeConditions) {
    const CaretCase cases[] = {
        {"all three hold", 10, 0, 20, 20, true, 80, 304},
        {"last line one row below the visible rows", 9, 0, 20, 20, true, 80, 320},
        {"last line further below", 8, 0, 20, 20, false, 0, 0},
        {"column just at the visible width", 0, 0, 10, 40, true, 80, 464},
        {"column past the visible width", 0, 0, 9, 40, false, 0, 0},
        {"left column at the write column", 20, 10, 20, 20, true, 0, 144},
        {"left column past the write column", 20, 11, 20, 20, false, 0, 0},
    };
    Lines lines(29, "x");
    lines.push_back("0123456789");
    write_lines(lines);
    for (const CaretCase& c : cases) {
        SCOPED_TRACE(c.name);
        size(c.columns, c.rows);
        view(c.top_line, c.left_column);
        paint(client());
        wintest::Caret caret = wintest::caret();
        EXPECT_TRUE(caret.exists);
        EXPECT_EQ(console.caret_shown, c.shown ? 1 : 0);
        // The count must be exactly 0 or 1. Hide calls add up, so a second hide without a show
        // between would leave the caret invisible after the next show.
        EXPECT_EQ(caret.hide_count, c.shown ? 0 : 1);
        if (c.shown) {
            EXPECT_EQ(caret.x, c.x);
            EXPECT_EQ(caret.y, c.y);
        }
    }
}

// The caret is taken out of view first vertically, then horizontally, and brought back each time.
// This test needs auto-update on, because it never calls paint itself.
TEST_F(PaintTest, CaretReturnsToItsCellWhenTheViewScrollsBack) {
    console_set_auto_update(1);
    Lines lines(29, "x");
    lines.push_back("0123456789");
    size(20, 20);
    write_lines(lines);
    ASSERT_EQ(wintest::caret().hide_count, 0);

    SendMessage(console.window, WM_KEYDOWN, VK_PRIOR, 0);
    SendMessage(console.window, WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(console.caret_shown, 0);
    EXPECT_EQ(wintest::caret().hide_count, 1);
    SendMessage(console.window, WM_KEYDOWN, VK_END, 0);
    // The end key puts the last line at the top of the view, so the caret comes back in row 0 with
    // its column unchanged, 10 * 8 = 80.
    EXPECT_EQ(console.top_line, 29);
    EXPECT_EQ(wintest::caret().hide_count, 0);
    EXPECT_EQ(wintest::caret().x, 80);
    EXPECT_EQ(wintest::caret().y, 0);

    // Position 13 means left column 12, two past the write column. The first step left reaches 11
    // and the caret stays hidden; the second reaches 10 and shows it at x 0. That is why two steps
    // log a single ShowCaret.
    SendMessage(console.window, WM_HSCROLL, SB_THUMBPOSITION, 13);
    EXPECT_EQ(wintest::caret().hide_count, 1);
    wintest::clear_calls();
    SendMessage(console.window, WM_HSCROLL, SB_LINEUP, 0);
    SendMessage(console.window, WM_HSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(wintest::caret().hide_count, 0);
    EXPECT_EQ(wintest::caret().x, 0);
    // One show undoes the one hide; nothing else touches the count.
    EXPECT_EQ(wintest::calls({"ShowCaret", "HideCaret"}),
              (std::vector<std::string>{"ShowCaret(1)"}));
}

// The caret exists only while the window has the focus. A visible one is hidden before it is
// destroyed, and on return it is created, placed and then shown. One that is out of view, with
// left column 5 past write column 3, is already hidden, so it is just destroyed and later created
// without a show.
TEST_F(PaintTest, FocusCreatesAndDestroysTheCaret) {
    struct Case {
        const char* name;
        int16_t left_column;
        std::vector<std::string> on_kill;
        std::vector<std::string> on_set;
    };
    const Case cases[] = {
        {"caret in view",
         0,
         {"HideCaret(1)", "DestroyCaret()"},
         {"CreateCaret(1, 0, 2, 16)", "SetCaretPos(24, 16)", "ShowCaret(1)"}},
        {"caret scrolled out of view", 5, {"DestroyCaret()"}, {"CreateCaret(1, 0, 2, 16)"}},
    };
    auto caret_calls = [] {
        return wintest::calls(
            {"CreateCaret", "DestroyCaret", "SetCaretPos", "ShowCaret", "HideCaret"});
    };
    write_lines({"L", "abc"});
    size(20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view(0, c.left_column);
        paint(client());
        wintest::clear_calls();
        SendMessage(console.window, WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(caret_calls(), c.on_kill);
        EXPECT_FALSE(wintest::caret().exists);
        EXPECT_EQ(console.caret_shown, 0);
        wintest::clear_calls();
        SendMessage(console.window, WM_SETFOCUS, 0, 0);
        EXPECT_EQ(caret_calls(), c.on_set);
        EXPECT_TRUE(wintest::caret().exists);
        // More than one expected call means the caret was also placed and shown; a lone
        // CreateCaret leaves it with its first hide count of 1.
        EXPECT_EQ(wintest::caret().hide_count, c.on_set.size() > 1 ? 0 : 1);
    }
}

// A page across is half the visible columns and a page down is one row less than the visible rows,
// both rounded down. For 608 x 336 that is (608 - 8) / 8 = 75 columns with step 37 and (336 - 16)
// / 16 = 20 rows with step 19. The size 615 x 351 adds 7 and 15 pixels, just short of another
// cell, and must change nothing. A single cell gives steps of 0.
TEST_F(PaintTest, SizeChangesSetThePageSteps) {
    struct Case {
        WORD width;
        WORD height;
        int16_t columns;
        int16_t rows;
        // The page-up step comes first and is negative, then the page-down step, in both arrays.
        int16_t hsteps[2];
        int16_t vsteps[2];
    };
    // The scroll bars' sizes (8 and 16) are taken off the client size.
    const Case cases[] = {
        {608, 336, 75, 20, {-37, 37}, {-19, 19}}, {615, 351, 75, 20, {-37, 37}, {-19, 19}},
        {16, 32, 1, 1, {0, 0}, {0, 0}},           {24, 48, 2, 2, {-1, 1}, {-1, 1}},
        {32, 64, 3, 3, {-1, 1}, {-2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        SendMessage(console.window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(c.width, c.height));
        EXPECT_EQ(console.client_width, c.width);
        EXPECT_EQ(console.client_height, c.height);
        EXPECT_EQ(console.visible_columns, c.columns);
        EXPECT_EQ(console.visible_rows, c.rows);
        EXPECT_EQ(console.hscroll_steps[SB_PAGEUP], c.hsteps[0]);
        EXPECT_EQ(console.hscroll_steps[SB_PAGEDOWN], c.hsteps[1]);
        EXPECT_EQ(console.vscroll_steps[SB_PAGEUP], c.vsteps[0]);
        EXPECT_EQ(console.vscroll_steps[SB_PAGEDOWN], c.vsteps[1]);
    }
}

TEST_F(PaintTest, SizeChangesSetBothScrollBars) {
    write_lines(Lines(41, "line"));
    view(10, 3);
    wintest::clear_calls();
    size(40, 20);
    EXPECT_EQ(
        wintest::calls({"SetScrollRange", "SetScrollPos"}),
        (std::vector<std::string>{"SetScrollRange(1, 0, 1, 127, 0)", "SetScrollPos(1, 0, 4, 1)",
                                  "SetScrollRange(1, 1, 1, 41, 0)", "SetScrollPos(1, 1, 11, 1)"}));
    EXPECT_EQ(wintest::scroll_bar(console.window, SB_HORZ), (wintest::ScrollBar{1, 127, 4, true}));
    EXPECT_EQ(wintest::scroll_bar(console.window, SB_VERT), (wintest::ScrollBar{1, 41, 11, true}));
}

// Refused ids must make no platform call and keep the font chosen before; 12 and 17 lie directly
// after accepted ids. An accepted id is measured through a device context that is released again,
// and the window is invalidated only when auto-update is on.
TEST_F(PaintTest, FontChoiceAcceptsTheThreeFixedFonts) {
    write_lines({"abc"});
    struct Case {
        int16_t id;
        uint16_t auto_update;
        int16_t result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {12, 1, 0, {}},
        {0, 1, 0, {}},
        {-1, 1, 0, {}},
        {17, 1, 0, {}},
        {OEM_FIXED_FONT,
         1,
         1,
         {"GetDC", "GetStockObject", "SelectObject", "GetTextMetrics", "ReleaseDC",
          "InvalidateRect"}},
        {ANSI_FIXED_FONT,
         0,
         1,
         {"GetDC", "GetStockObject", "SelectObject", "GetTextMetrics", "ReleaseDC"}},
        {SYSTEM_FIXED_FONT,
         1,
         1,
         {"GetDC", "GetStockObject", "SelectObject", "GetTextMetrics", "ReleaseDC",
          "InvalidateRect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        console.auto_update = c.auto_update;
        const uint16_t before = console.font;
        wintest::clear_calls();
        EXPECT_EQ(console_set_font(c.id), c.result);
        EXPECT_EQ(console.font, c.result ? c.id : before);
        std::vector<std::string> calls = wintest::calls();
        EXPECT_EQ(names(calls), c.calls);
        if (c.result) {
            EXPECT_EQ(calls[1], "GetStockObject(" + std::to_string(c.id) + ")");
            EXPECT_EQ(console.char_width, 8);
            EXPECT_EQ(console.line_height, 16);
        }
        // The invalidation must be the last call, after the new cell size is known. The text
        // reaches the screen only when the pump delivers the paint.
        if (c.auto_update && c.result) {
            EXPECT_EQ(calls.back(), "InvalidateRect(1, NULL, 1)");
            console_pump();
            EXPECT_EQ(rows()[0], "abc");
        }
    }
}

// With no window there is nothing to measure, so the choice must be stored without a single
// platform call. The id is still checked: 12 is refused and the stored one stays.
TEST_F(PaintTest, FontChoiceWithoutAWindowOnlyStoresTheId) {
    console_close_window();
    wintest::clear_calls();
    EXPECT_EQ(console_set_font(OEM_FIXED_FONT), 1);
    EXPECT_EQ(console.font, OEM_FIXED_FONT);
    EXPECT_EQ(console_set_font(12), 0);
    EXPECT_EQ(console.font, OEM_FIXED_FONT);
    EXPECT_EQ(wintest::calls(), std::vector<std::string>{});
}

// A discard with auto-update off leaves the view stale and the window invalid; the paint that
// follows shows stored lines from a rebuilt view.
TEST_F(PaintTest, PaintAfterADiscardWithAutoUpdateOffShowsTheStoredLines) {
    // The window from SetUp is closed first so that the console can be opened again with a store
    // of 1024 bytes.
    console_close_window();
    paint_each = true;  // the view is checked right after the pump's paint
    open(1024);
    console_set_auto_update(0);
    // The lines "L0" to "L299" with their line feeds come to 30 + 360 + 1000 = 1390 bytes, more
    // than the store holds, so older lines have to be discarded.
    for (int i = 0; i < 300; ++i) {
        std::string line = "L";
        line += std::to_string(i) + "\n";
        console_write(line.data(), static_cast<uint16_t>(line.size()));
    }
    ASSERT_LT(console.current_line, 300);
    console_pump();
    ASSERT_GE(console.top_line, 0);
    ASSERT_LE(console.top_line, console.current_line);
    Lines stored;
    // Stored lines end in a zero byte, so each is read as a C string and the next starts one byte
    // behind its end. The empty line after the final line feed has no zero byte of its own to find
    // here and is added after the loop.
    for (const char* p = console.text; p < console.text + console.text_length;
         p += stored.back().size() + 1) {
        stored.emplace_back(p);
    }
    stored.emplace_back("");
    Lines shown = rows();
    for (size_t r = 0; r < shown.size(); ++r) {
        // Screen row r shows stored line top_line + r, and rows past the last stored line must be
        // blank.
        size_t line = static_cast<size_t>(console.top_line) + r;
        EXPECT_EQ(shown[r], line < stored.size() ? stored[line] : "") << "row " << r;
    }
}

// A size notification that arrives before the font was measured keeps the counts instead of
// dividing by a zero cell size.
TEST_F(PaintTest, SizeBeforeTheFontIsMeasuredKeepsTheCounts) {
    // The counts 7 and 5 fit neither the old nor the new size, so they survive only if the message
    // leaves them alone. The client size must be taken over all the same, because measuring the
    // font later works the counts out from it: (600 - 8) / 8 = 74 and (400 - 16) / 16 = 24.
    console.char_width = 0;
    console.line_height = 0;
    console.visible_columns = 7;
    console.visible_rows = 5;
    SendMessage(console.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 400));
    EXPECT_EQ(console.client_width, 600);
    EXPECT_EQ(console.client_height, 400);
    EXPECT_EQ(console.visible_columns, 7);
    EXPECT_EQ(console.visible_rows, 5);
    console_measure_font();
    EXPECT_EQ(console.visible_columns, 74);
    EXPECT_EQ(console.visible_rows, 24);
}

}  // namespace
