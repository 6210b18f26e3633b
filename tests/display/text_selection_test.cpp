// The text selection of the X11 display: what presses, clicks, drags and frames select, the text
// it copies, how it follows the view across scrolls and when other text under it drops it.
#include "platform/display/x11/text_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using display::text_selection::Client;
using display::text_selection::Marked;
using display::text_selection::Selection;

// The number itself carries no meaning. The tests use `window + 1` as a window that holds no
// selection, so the two must stay different.
constexpr uint32_t window = 7;
// One more than the longest line below, which has 19 characters, so a row of text ends in at least
// one blank cell and a drag to the row's end has trailing blanks to drop.
constexpr int cols = 20;

// A view of rows of text, `cols` wide with a scroll-bar column beside them, its first row showing
// line `top`.
struct View {
    std::vector<display::Cell> cells;
    // Points into `cells`. Moving a View hands over the vector's buffer, so `shown = view_at(...)`
    // leaves this pointer good; a copy would still point at the cells of the View it was copied
    // from.
    Client client;
    // Lays the rows out one after another with a stride of 21: columns 0 to 19 hold text and
    // column 20 the scroll bar, so the cell at row 1, column 3 is index 24.
    View(const std::vector<std::u32string>& rows, int top) {
        int stride = cols + 1;
        cells.assign(static_cast<size_t>(stride) * rows.size(), display::Cell{});
        for (size_t r = 0; r < rows.size(); ++r) {
            // Characters past `cols` are cut, so a long row can't run into the bar's column. Cells
            // after a short row's end keep the default Cell.
            for (size_t c = 0; c < rows[r].size() && c < static_cast<size_t>(cols); ++c) {
                cells[r * stride + c].ch = rows[r][c];
            }
            // Something visible beside the text: a selection that read `stride` columns instead of
            // `cols` would copy this character and fail the comparisons.
            cells[r * stride + cols].ch = U'░';
        }
        client = Client{cells.data(), stride, cols, static_cast<int>(rows.size()), top};
    }
};

// Lines of a text; a view shows four of them from `top`.
const std::vector<std::u32string> text = {
    U"alpha beta_1 café €",  // 0
    U"ls /usr/lib.so -l",    // 1
    U"──── box ────",        // 2
    U"line three   x",       // 3
    U"line four",            // 4
    U"line five",            // 5
    U"line six",             // 6
};
// `top` may be 0 to 3: there are seven lines and four are taken, so a larger value would run past
// the end of `text`.
View view_at(int top) {
    return View(std::vector<std::u32string>(text.begin() + top, text.begin() + top + 4), top);
}

// One gesture or frame. Columns and rows are cells of the view, not of the text, and a drag's may
// lie outside it, such as row 9 or -2. Fields left out are 0, so presses without a time all happen
// at time 0.
struct Step {
    enum Op { press, shift_press, drag, release, show } op;
    int col = 0;
    int row = 0;
    uint32_t time = 0;  // of a press; for show, the view's top line
};

// The expected texts count both end cells. A press at column 3 of row 1 dragged back to column 13
// of row 0 gives "café €" from columns 13 to 18, then "ls /" from columns 0 to 3. For repeated
// clicks, a gap of 200 counts as a double click and one of 600 does not.
TEST(TextSelection, GesturesSelectTextInReadingOrder) {
    using S = Step;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::string text;
        // Kept apart from the text because the two can differ: a double click on blanks selects
        // them, though the copied text is empty.
        bool selected = true;
    } cases[] = {
        {"a drag in a row takes both end cells", {{S::press, 6, 0}, {S::drag, 11, 0}}, "beta_1"},
        {"a drag backwards across rows",
         {{S::press, 3, 1}, {S::drag, 13, 0}, {S::release}},
         "café €\nls /"},
        {"a drag past the right edge takes the row to its end, trailing blanks dropped",
         {{S::press, 5, 3}, {S::drag, 40, 3}},
         "three   x"},
        {"the last row's trailing blanks go too", {{S::press, 5, 3}, {S::drag, 12, 3}}, "three"},
        {"a click alone selects nothing", {{S::press, 6, 0}, {S::release}}, "", false},
        {"a drag back to its start cell selects nothing",
         {{S::press, 6, 0}, {S::drag, 9, 0}, {S::drag, 6, 0}},
         "",
         false},
        {"a double click takes a word", {{S::press, 8, 0, 100}, {S::press, 8, 0, 300}}, "beta_1"},
        {"a path is one word",
         {{S::press, 5, 1, 100}, {S::press, 5, 1, 300}, {S::release}},
         "/usr/lib.so"},
        {"a word of letters beyond ASCII",
         {{S::press, 14, 0, 100}, {S::press, 14, 0, 300}},
         "café"},
        {"a run of one line-drawing character",
         {{S::press, 1, 2, 100}, {S::press, 1, 2, 300}},
         "────"},
        {"a double click on blanks takes them, and copies nothing",
         {{S::press, 11, 3, 100}, {S::press, 11, 3, 300}},
         ""},
        {"presses too far apart in time are two clicks",
         {{S::press, 8, 0, 100}, {S::press, 8, 0, 700}},
         "",
         false},
        {"presses on two cells are two clicks",
         {{S::press, 8, 0, 100}, {S::press, 9, 0, 200}},
         "",
         false},
        {"a triple click takes the line",
         {{S::press, 8, 0, 100}, {S::press, 8, 0, 200}, {S::press, 8, 0, 300}},
         "alpha beta_1 café €"},
        {"a fourth click starts over",
         {{S::press, 8, 0, 100},
          {S::press, 8, 0, 200},
          {S::press, 8, 0, 300},
          {S::press, 8, 0, 400}},
         "",
         false},
        {"a double click dragged extends by words",
         {{S::press, 8, 0, 100}, {S::press, 8, 0, 200}, {S::drag, 1, 1}},
         "beta_1 café €\nls"},
        {"a triple click dragged upwards extends by lines",
         {{S::press, 2, 3, 100}, {S::press, 2, 3, 200}, {S::press, 2, 3, 300}, {S::drag, 5, 2}},
         "──── box ────\nline three   x"},
        {"Shift+click moves the selection's end",
         {{S::press, 0, 0}, {S::drag, 4, 0}, {S::release}, {S::shift_press, 1, 1}, {S::release}},
         "alpha beta_1 café €\nls"},
        {"Shift+click after a plain click selects from the click",
         {{S::press, 6, 0}, {S::release}, {S::shift_press, 11, 0}, {S::release}},
         "beta_1"},
        {"and backwards, across a scroll between them",
         {{S::press, 3, 3}, {S::release}, {S::show, 0, 0, 2}, {S::shift_press, 0, 0}},
         "──── box ────\nline"},
        {"Shift+click without a click before it is a click",
         {{S::shift_press, 1, 1}, {S::release}},
         "",
         false},
        {"a drag past the bottom edge takes the last row to its end",
         {{S::press, 2, 2}, {S::drag, 3, 9}},
         "── box ────\nline three   x"},
        {"a drag past the top edge takes the first row from its start",
         {{S::press, 2, 1}, {S::drag, 3, -2}},
         "alpha beta_1 café €\nls"},
        {"the view scrolled under a drag: its end moves with the text",
         {{S::press, 0, 2}, {S::drag, 4, 3}, {S::show, 0, 0, 2}, {S::release}},
         "──── box ────\nline three   x\nline four\nline"},
        {"the view scrolled under a drag held past the bottom",
         {{S::press, 0, 3}, {S::drag, 0, 4}, {S::show, 0, 0, 1}, {S::show, 0, 0, 3}},
         "line three   x\nline four\nline five\nline six"},
        {"a scroll after the release leaves the selection on its text",
         {{S::press, 0, 3}, {S::drag, 3, 3}, {S::release}, {S::show, 0, 0, 3}},
         "line"},
    };
    for (const auto& c : cases) {
        // A new selection for each case, as an earlier case's last press could otherwise count
        // towards a double click or serve as the anchor of a Shift+click.
        Selection selection;
        View shown = view_at(0);
        for (const Step& s : c.steps) {
            switch (s.op) {
                case Step::press:
                case Step::shift_press:
                    selection.press(window, shown.client, s.col, s.row, s.time,
                                    s.op == Step::shift_press);
                    break;
                case Step::drag:
                    selection.drag(s.col, s.row);
                    break;
                case Step::release:
                    selection.release();
                    break;
                case Step::show:
                    shown = view_at(static_cast<int>(s.time));
                    selection.show(window, shown.client);
                    break;
            }
        }
        EXPECT_EQ(selection.text(), c.text) << c.name;
        EXPECT_EQ(selection.selected(), c.selected) << c.name;
    }
}

TEST(TextSelection, ItIsMarkedWhereItsTextIsShownAndDroppedWhenThatTextChanges) {
    Selection selection;
    View first = view_at(0);
    selection.press(window, first.client, 4, 1, 0, false);
    selection.drag(2, 2);
    EXPECT_TRUE(selection.release());
    EXPECT_EQ(selection.marked(window, 0), Marked{});
    EXPECT_EQ(selection.marked(window, 1), (Marked{4, cols}));
    EXPECT_EQ(selection.marked(window, 2), (Marked{0, 3}));
    EXPECT_EQ(selection.marked(window + 1, 1), Marked{}) << "only in its window";

    View scrolled = view_at(1);
    selection.show(window, scrolled.client);
    EXPECT_EQ(selection.marked(window, 0), (Marked{4, cols})) << "it moves with the text";
    EXPECT_EQ(selection.marked(window, 1), (Marked{0, 3}));

    View elsewhere = view_at(1);
    elsewhere.cells[1 * (cols + 1) + 3].ch = U'X';  // beside the selection: it stays
    elsewhere.cells[3 * (cols + 1) + 0].ch = U'Y';
    selection.show(window, elsewhere.client);
    EXPECT_TRUE(selection.selected());
    EXPECT_EQ(selection.text(), "usr/lib.so -l\n───") << "the rows shown last";

    View under = view_at(1);
    under.cells[1 * (cols + 1) + 2].ch = U'Z';
    selection.show(window, under.client);
    EXPECT_FALSE(selection.selected()) << "a cell under it changed";
    EXPECT_EQ(selection.marked(window, 1), Marked{});

    // A click's anchor goes the same way: a Shift+click after it is a click of its own.
    const struct {
        int col;
        std::string text;
    } changes[] = {{5, "beta_1"}, {6, ""}};  // beside the click's cell, and on it
    // All these presses carry time 0, yet no two in succession hit the same cell, so none turns
    // into a double click. With column 5 changed the anchor at column 6 holds and columns 6 to 11
    // give "beta_1"; with column 6 changed there is no anchor left.
    for (const auto& c : changes) {
        selection.press(window, first.client, 6, 0, 0, false);
        selection.release();
        View changed = view_at(0);
        changed.cells[static_cast<size_t>(c.col)].ch = U'X';
        selection.show(window, changed.client);
        selection.press(window, changed.client, 11, 0, 0, true);
        EXPECT_EQ(selection.text(), c.text) << "a change in column " << c.col;
    }
}

TEST(TextSelection, OnlyTheClientAreaIsMarked) {
    Selection selection;
    View first = view_at(0);
    selection.press(window, first.client, 0, 1, 0, false);
    selection.drag(0, 9);
    View scrolled = view_at(3);
    selection.show(window, scrolled.client);
    EXPECT_TRUE(selection.release());
    EXPECT_EQ(selection.marked(window, -1), Marked{}) << "line 2, above the client area";
    selection.show(window, first.client);
    EXPECT_EQ(selection.text(),
              "ls /usr/lib.so -l\n──── box ────\nline three   x\nline four\nline five\nline six");
    EXPECT_EQ(selection.marked(window, 3), (Marked{0, cols}));
    EXPECT_EQ(selection.marked(window, 4), Marked{}) << "line 4, on the bar below the client area";
}

TEST(TextSelection, AResizeOrTheWindowGoingDropsIt) {
    Selection selection;
    View shown = view_at(0);
    selection.press(window, shown.client, 0, 0, 0, false);
    selection.drag(3, 0);
    selection.release();
    View wider = view_at(0);
    // Only the width given to the selection changes, from 20 to 19. Cells and stride stay the
    // same, so no changed cell can be what drops it.
    wider.client.cols = cols - 1;
    selection.show(window, wider.client);
    EXPECT_FALSE(selection.selected()) << "a client area of another width";

    selection.press(window, shown.client, 0, 0, 0, false);
    selection.drag(3, 0);
    // There is no release before this, so the window goes while the drag is still on.
    selection.forget(window + 1);
    EXPECT_TRUE(selection.selected()) << "another window went";
    selection.forget(window);
    EXPECT_FALSE(selection.selected());
}

// The time is passed in, so the test needs no sleeping. `scroll_due` answers -1, 0 or 1 and is
// more than a query: a nonzero answer counts as a scroll made, and the next waits both for a
// `show` and for `edge_scroll_ms` to pass.
TEST(TextSelection, HeldPastAnEdgeAScrollIsDueOnceShownAndPaced) {
    using display::text_selection::edge_scroll_ms;
    Selection selection;
    View shown = view_at(0);
    selection.press(window, shown.client, 0, 1, 0, false);
    EXPECT_EQ(selection.scroll_due(1000), 0) << "inside the client area";
    EXPECT_EQ(selection.wait_limit(1000, -1), -1);
    // Rows 0 to 3 are the client area, so row 4 is the first one past the bottom edge.
    selection.drag(0, 4);
    EXPECT_EQ(selection.scroll_due(1000), 1) << "past the bottom edge: at once";
    EXPECT_EQ(selection.window(), window);
    EXPECT_EQ(selection.scroll_due(1000 + edge_scroll_ms), 0) << "not before it was shown";
    EXPECT_EQ(selection.wait_limit(1000, -1), -1) << "the frame comes without a wake";
    View scrolled = view_at(1);
    selection.show(window, scrolled.client);
    // The pause counts from the scroll at 1000, not from the frame that showed it, so 10 of it are
    // gone at 1010. The second argument is the caller's own limit, -1 for none, and the shorter
    // wait wins.
    EXPECT_EQ(selection.wait_limit(1010, -1), static_cast<int>(edge_scroll_ms) - 10);
    EXPECT_EQ(selection.wait_limit(1010, 5), 5);
    EXPECT_EQ(selection.scroll_due(1010), 0) << "shown, but too soon";
    EXPECT_EQ(selection.scroll_due(1000 + edge_scroll_ms), 1);
    // Shows the scroll just reported; without it the next one would be held back whatever the
    // time.
    selection.show(window, scrolled.client);
    selection.drag(0, -1);
    EXPECT_EQ(selection.scroll_due(2000), -1) << "past the top edge";
    // Shown before the release, so that the 0 that follows comes from the release and not from a
    // scroll still waiting for its frame.
    selection.show(window, scrolled.client);
    selection.release();
    EXPECT_EQ(selection.scroll_due(3000), 0) << "released";
}

}  // namespace
