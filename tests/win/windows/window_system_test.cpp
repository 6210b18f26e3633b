// The window system's core on the headless display, driven through its own small window
// procedure: synchronous delivery, the paint cycle, the default close chain, the caret, scroll
// bars, message boxes, failure injection and the call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/platform.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

using test_window::pump;

// What the test window procedure received, one entry per message: "name wparam lparam".
std::vector<std::string> received;
// Per-message behaviour; messages without an entry go to DefWindowProc.
std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> handlers;

// Turns a message into the word the expected lists use. A message absent from the table becomes
// its decimal number, so one that a test did not expect still appears in `received` and makes the
// comparison fail with something readable.
std::string name_of(UINT message) {
    static const std::map<UINT, std::string> names = {
        {WM_CREATE, "CREATE"},       {WM_DESTROY, "DESTROY"},
        {WM_SIZE, "SIZE"},           {WM_SETFOCUS, "SETFOCUS"},
        {WM_KILLFOCUS, "KILLFOCUS"}, {WM_PAINT, "PAINT"},
        {WM_CLOSE, "CLOSE"},         {WM_ERASEBKGND, "ERASEBKGND"},
        {WM_NCDESTROY, "NCDESTROY"}, {WM_KEYDOWN, "KEYDOWN"},
        {WM_CHAR, "CHAR"},           {WM_SYSKEYDOWN, "SYSKEYDOWN"},
        {WM_SYSCHAR, "SYSCHAR"},     {WM_SYSCOMMAND, "SYSCOMMAND"},
        {WM_USER, "USER"},           {WM_USER + 1, "USER+1"},
        {WM_VSCROLL, "VSCROLL"},     {WM_HSCROLL, "HSCROLL"},
    };
    auto it = names.find(message);
    return it != names.end() ? it->second : std::to_string(message);
}

// Logs the message first and acts on it second, so whatever a handler or the default processing
// sends in turn is listed after its cause: the erase that BeginPaint asks for stands after its
// "PAINT 0 0". The window handle is not logged, so a test with two windows tells them apart by the
// order of messages alone.
LRESULT CALLBACK_test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    received.push_back(name_of(message) + " " + std::to_string(wparam) + " " +
                       std::to_string(lparam));
    auto it = handlers.find(message);
    if (it != handlers.end()) {
        return it->second(window, wparam, lparam);
    }
    // This return value is the message's result, so a message without a handler behaves as in a
    // plain window: WM_CLOSE destroys it, WM_PAINT validates it and WM_ERASEBKGND is answered by
    // the class brush.
    return DefWindowProc(window, message, wparam, lparam);
}

// Paints by writing `text` at the top-left of the update rectangle, on every row it covers.
LRESULT paint_text(HWND window, const std::string& text, PAINTSTRUCT* seen = nullptr) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // Rows are 16 pixels high, so an update rectangle from 32 to 64 gets text at y 32 and 48. The
    // x is 0 even when the rectangle starts further right, which leaves it to the paint clip to
    // cut off what lies outside.
    for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; y += 16) {
        TextOut(dc, 0, static_cast<int16_t>(y), text.data(), static_cast<int16_t>(text.size()));
    }
    EndPaint(window, &ps);
    // Handlers that don't need the paint rectangle or the erase flag leave `seen` null. The copy
    // lets a test look at them after the handler has returned.
    if (seen != nullptr) {
        *seen = ps;
    }
    return 0;
}

// Gives each test a fresh 640 x 480 headless screen, the class "test_class" and empty globals.
// Tests install handlers, cause messages, and compare `received` or the `wintest` state with what
// they expect.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset has to come before the registration. It drops the registered classes, and
        // without that the second test would be refused the name "test_class".
        wintest::reset(640, 480);
        received.clear();
        // Some handlers hold references to local variables of the test that installed them, so
        // they must be gone before the next test's windows receive a message.
        handlers.clear();
        ASSERT_TRUE(
            test_window::register_class("test_class", CALLBACK_test_proc, CS_HREDRAW | CS_VREDRAW));
    }

    // A shown window 480 x 360 at (80, 60) with both scroll bars in its style, painted once,
    // with the received messages and the call log cleared.
    HWND open(DWORD style = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL) {
        HWND window = test_window::open_window("test_class", style, 80, 60, 480, 360);
        // An ASSERT macro returns without a value and can't be used in a function that returns
        // one, so a failed creation is recorded and the test goes on with handle 0.
        EXPECT_NE(window, 0);
        received.clear();
        wintest::clear_calls();
        return window;
    }

    // Measures the client area through the update region: invalidates all of it, reads the
    // resulting rectangle and validates again. Any update region the window had before is lost, so
    // don't call it while a test still depends on a pending paint.
    static RECT client_size(HWND window) {
        // The size WM_SIZE carries is the whole client area: what InvalidateRect(NULL) covers.
        InvalidateRect(window, nullptr, FALSE);
        RECT r = wintest::update_rect(window);
        test_window::validate(window);
        return r;
    }
};

// Follows one window from creation to destruction without pumping the queue. Each message has to
// be in `received` as soon as the call that causes it returns.
TEST_F(WindowTest, CreateShowUpdateDestroyDeliverSynchronously) {
    HWND window =
        CreateWindow("test_class", "Test", WS_OVERLAPPEDWINDOW, 80, 60, 480, 360, 0, 0, 1, nullptr);
    // Handles count up from 1 after a reset. Other tests rely on this when they write handles into
    // expected log lines.
    ASSERT_EQ(window, 1);
    EXPECT_EQ(received, std::vector<std::string>{}) << "no size notification during creation";

    ShowWindow(window, SW_SHOWNORMAL);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "SETFOCUS 0 0");
    RECT client = wintest::update_rect(window);
    // MAKELPARAM puts the width in the low word and the height in the high word, so the one number
    // checks both against the update rectangle. Showing the window has invalidated its whole
    // client area, which is why that rectangle can be read here without client_size.
    EXPECT_EQ(received[1], "SIZE 0 " + std::to_string(MAKELPARAM(client.right, client.bottom)));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_GT(client.right, 400);
    EXPECT_GT(client.bottom, 300);

    received.clear();
    handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) { return paint_text(w, "x"); };
    UpdateWindow(window);
    // The erase comes second because BeginPaint sends it from inside the paint handler. The second
    // UpdateWindow below finds an empty region, since EndPaint validated it, and sends nothing.
    EXPECT_EQ(received, (std::vector<std::string>{"PAINT 0 0", "ERASEBKGND 1 0"}));
    received.clear();
    UpdateWindow(window);
    EXPECT_EQ(received, std::vector<std::string>{}) << "nothing to paint";

    DestroyWindow(window);
    EXPECT_EQ(received,
              (std::vector<std::string>{"KILLFOCUS 0 0", "DESTROY 0 0", "NCDESTROY 0 0"}));
    EXPECT_FALSE(wintest::window_exists(window));
    // Destroying a handle that no longer names a window reports failure and does nothing else.
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowTest, SendMessageReturnsTheWholeResultAndFocusMovesOnDestroy) {
    HWND first = open();
    HWND second = open();
    EXPECT_EQ(second, 2);
    handlers[WM_USER] = [](HWND, WPARAM w, LPARAM l) { return static_cast<LRESULT>(l + w); };
    // The sum 0x12340002 needs more than 16 bits, so a result cut down to one word would come back
    // as 2 and fail.
    EXPECT_EQ(SendMessage(first, WM_USER, 2, 0x12340000), 0x12340002);
    // 305397760 is 0x12340000 in decimal, the lparam as it was sent.
    EXPECT_EQ(received, std::vector<std::string>{"USER 2 305397760"});

    received.clear();
    DestroyWindow(second);
    // The first three messages go to the window being destroyed. The last goes to `first`, which
    // gets the focus once the other is gone.
    EXPECT_EQ(received, (std::vector<std::string>{"KILLFOCUS 0 0", "DESTROY 0 0", "NCDESTROY 0 0",
                                                  "SETFOCUS 0 0"}));
}

TEST_F(WindowTest, PaintComesOnlyWhenNothingIsPosted) {
    wintest::paint_each(true);  // the queue's own paint message
    HWND window = open();
    PAINTSTRUCT seen{};
    handlers[WM_PAINT] = [&seen](HWND w, WPARAM, LPARAM) { return paint_text(w, "ab", &seen); };
    // Keeps the posted messages out of default processing. The return value is of no interest
    // here.
    handlers[WM_USER] = [](HWND, WPARAM, LPARAM) { return 0; };

    RECT band{16, 32, 100, 64};
    // The invalidation is made before the two posts, yet its paint is expected last: a paint is
    // produced when the queue has nothing posted left.
    InvalidateRect(window, &band, TRUE);
    PostMessage(window, WM_USER, 1, 0);
    PostMessage(window, WM_USER, 2, 0);
    pump();
    EXPECT_EQ(received,
              (std::vector<std::string>{"USER 1 0", "USER 2 0", "PAINT 0 0", "ERASEBKGND 1 0"}));
    EXPECT_EQ(seen.rcPaint.left, 16);
    EXPECT_EQ(seen.rcPaint.top, 32);
    EXPECT_EQ(seen.rcPaint.right, 100);
    EXPECT_EQ(seen.rcPaint.bottom, 64);
    // No handler is set for WM_ERASEBKGND, so DefWindowProc does the erasing and BeginPaint can
    // report that nothing is left for the program to erase.
    EXPECT_FALSE(seen.fErase) << "the class brush erased";
    RECT empty = wintest::update_rect(window);
    EXPECT_EQ(empty.right, 0) << "EndPaint validated";

    // Text went to rows 2 and 3 only, clipped to the region's cells (columns 2..12): TextOut at
    // x 0 wrote nothing left of column 2.
    std::vector<std::string> rows = wintest::client_rows(window);
    // The band runs from y 32 to 64 and covers rows 2 and 3, so rows 1 and 4 must stay blank. Row
    // 2 lies inside it but starts at column 2 (x 16), and the two letters at columns 0 and 1 are
    // clipped.
    EXPECT_EQ(rows[1].substr(0, 4), "    ");
    EXPECT_EQ(rows[2].substr(0, 4), "    ");
    EXPECT_EQ(rows[4].substr(0, 4), "    ");

    received.clear();
    MSG msg;
    // A validated window must not be offered its paint again, otherwise a program that loops on
    // PeekMessage would never go idle.
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(received, std::vector<std::string>{});
}

TEST_F(WindowTest, EraseOnlyWhenAnInvalidationAskedAndRegionIsTheBoundingBox) {
    wintest::paint_each(true);  // the queue's own paint message
    HWND window = open();
    PAINTSTRUCT seen{};
    handlers[WM_PAINT] = [&seen](HWND w, WPARAM, LPARAM) { return paint_text(w, "q", &seen); };
    // The two rectangles don't touch. The region kept is the smallest rectangle around both, from
    // (0, 0) to (96, 64), so the paint also covers pixels that nobody invalidated.
    RECT a{0, 0, 8, 16};
    RECT b{80, 48, 96, 64};
    InvalidateRect(window, &a, FALSE);
    InvalidateRect(window, &b, FALSE);
    pump();
    // Both invalidations passed FALSE, so BeginPaint sends no WM_ERASEBKGND. A single TRUE among
    // them would have added one.
    EXPECT_EQ(received, std::vector<std::string>{"PAINT 0 0"});
    EXPECT_EQ(seen.rcPaint.left, 0);
    EXPECT_EQ(seen.rcPaint.top, 0);
    EXPECT_EQ(seen.rcPaint.right, 96);
    EXPECT_EQ(seen.rcPaint.bottom, 64);
    EXPECT_EQ(wintest::client_rows(window)[0].substr(0, 2), "q ");

    // An invalidation made while painting is not lost to EndPaint's validation.
    handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        // Made between BeginPaint and EndPaint, this strip belongs to the next paint. EndPaint may
        // validate just what BeginPaint took.
        RECT later{0, 160, 8, 176};
        InvalidateRect(w, &later, TRUE);
        EndPaint(w, &ps);
        handlers.erase(WM_PAINT);
        return 0;
    };
    InvalidateRect(window, &a, FALSE);
    MSG msg;
    // Takes and dispatches one message by hand. pump() would go on to the second paint, whose
    // default processing validates the strip before it could be checked.
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_NE(wintest::update_rect(window).bottom, 0);
}

// With merged paints an invalidation inside the owed paint's region changes nothing; once that
// paint is delivered the region starts again, and what an earlier paint covered counts again.
// The same with the call log on, and off as in the program's own runs, which test the region
// first.
TEST_F(WindowTest, AnOwedPaintCoversWhatItHoldsUntilItIsDelivered) {
    // `invalidate` adds a rectangle, `peek` lets the queue find the paint without delivering it,
    // and `frame` presents the screen, which delivers the owed paint. The name `erasing` is the
    // flag that the invalidations below pass as TRUE.
    enum Step { invalidate, erasing, peek, frame };
    struct Case {
        Step step;
        RECT rect;
        RECT region;  // the update region after the step
    };
    const RECT none{0, 0, 0, 0};
    // The steps run in order on one window and build on each other. After the second `peek` the
    // region is {0,96,400,112}; adding {0,32,400,48} gives {0,32,400,112}, even though an earlier
    // paint already covered those upper rows, because that paint was delivered. The last step, one
    // pixel high, lies within the owed {8,16,16,32} and leaves it as it is.
    const std::vector<Case> cases = {
        {invalidate, {0, 32, 400, 48}, {0, 32, 400, 48}},
        {peek, none, {0, 32, 400, 48}},  // the paint is owed from here on
        {invalidate, {80, 32, 400, 48}, {0, 32, 400, 48}},
        {invalidate, {0, 32, 400, 64}, {0, 32, 400, 64}},
        {invalidate, {8, 48, 400, 64}, {0, 32, 400, 64}},
        {frame, none, none},
        {invalidate, {0, 96, 400, 112}, {0, 96, 400, 112}},
        {peek, none, {0, 96, 400, 112}},
        {invalidate, {0, 32, 400, 48}, {0, 32, 400, 112}},
        {frame, none, none},
        {invalidate, {8, 16, 16, 32}, {8, 16, 16, 32}},
        {peek, none, {8, 16, 16, 32}},
        {invalidate, {8, 16, 16, 17}, {8, 16, 16, 32}},
    };
    for (bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "call log on" : "call log off");
        // The second pass must not inherit the window, the region or the owed paint of the first,
        // so everything is set up again, including the class that the reset dropped.
        wintest::reset(640, 480);
        ASSERT_TRUE(test_window::register_class("test_class", CALLBACK_test_proc));
        HWND window = open(WS_OVERLAPPEDWINDOW);
        win::log::enabled = logged;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (c.step == invalidate) {
                InvalidateRect(window, &c.rect, TRUE);
            } else if (c.step == peek) {
                // Paints are merged here, so the pump finds the paint and leaves it owed. The
                // region must come out of this step unchanged.
                pump();
            } else {
                // Presenting delivers the owed paint. No paint handler is set, so default
                // processing validates the window and the region becomes empty.
                wintest::present_frame();
            }
            RECT r = wintest::update_rect(window);
            EXPECT_TRUE(r.left == c.region.left && r.top == c.region.top &&
                        r.right == c.region.right && r.bottom == c.region.bottom)
                << "step " << i << ": {" << r.left << "," << r.top << "," << r.right << ","
                << r.bottom << "}";
        }
        // A paint owed without erasing covers what does not ask for it, and not what does.
        wintest::present_frame();
        RECT cell{0, 0, 8, 16};
        InvalidateRect(window, &cell, FALSE);
        pump();
        InvalidateRect(window, &cell, FALSE);
        // The region already covers this cell, but the owed paint would not erase it. The call
        // must still count, and it turns the owed paint into one that erases; hence the single
        // PAINT followed by an ERASEBKGND below.
        InvalidateRect(window, &cell, TRUE);
        received.clear();
        wintest::present_frame();
        EXPECT_EQ(received, (std::vector<std::string>{"PAINT 0 0", "ERASEBKGND 1 0"}));

        // An empty rectangle inside an owed paint is no activity either: a program that peeks
        // and invalidates nothing goes idle.
        InvalidateRect(window, &cell, TRUE);
        pump();
        InvalidateRect(window, &cell, TRUE);
        int idle_waits = wintest::idle_waits();
        // Left and right are both 2, so the rectangle has no width although it is 4 pixels high.
        RECT empty{2, 4, 2, 8};
        MSG msg;
        // Stops at the first idle wait. The limit of 5000 turns a program that never goes idle
        // into a failed check instead of an endless loop.
        for (int i = 0; i < 5000 && wintest::idle_waits() == idle_waits; ++i) {
            InvalidateRect(window, &empty, TRUE);
            PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
        }
        EXPECT_GT(wintest::idle_waits(), idle_waits);
    }
}

// With merged paints, a window's owed paint reaches it before any call that observes the window
// (its messages, surface, shape or life; every window for a message box), and not before one that
// only changes what a later frame or dispatch shows.
TEST_F(WindowTest, AnOwedPaintComesBeforeWhateverObservesTheWindow) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can't capture anything and must do all
        // their work through the window they are given.
        void (*call)(HWND window);
        // True when the owed paint must arrive before anything else the call causes; false when
        // the call must not bring it about at all.
        bool observes;
    };
    const Case cases[] = {
        {"GetDC", [](HWND w) { ReleaseDC(w, GetDC(w)); }, true},
        {"ScrollWindow", [](HWND w) { ScrollWindow(w, 0, 16, nullptr, nullptr); }, true},
        {"SendMessage", [](HWND w) { SendMessage(w, WM_USER, 0, 0); }, true},
        {"DispatchMessage",
         [](HWND w) {
             // Built by hand so that the message is dispatched without passing through the queue,
             // where a peek would also take part.
             MSG msg{w, WM_USER, 0, 0, 0, POINT{0, 0}};
             DispatchMessage(&msg);
         },
         true},
        {"DefWindowProc of WM_CLOSE", [](HWND w) { DefWindowProc(w, WM_CLOSE, 0, 0); }, true},
        {"ShowWindow hiding it", [](HWND w) { ShowWindow(w, SW_HIDE); }, true},
        {"DestroyWindow", [](HWND w) { DestroyWindow(w); }, true},
        {"SetScrollRange showing a bar", [](HWND w) { SetScrollRange(w, SB_VERT, 0, 9, TRUE); },
         true},
        {"the frame moving it",
         [](HWND w) {
             win::set_window_rect(w, RECT{0, 0, 320, 240});
         },
         true},
        {"MessageBox", [](HWND) { MessageBox(0, "Sure?", "Question", MB_OK); }, true},
        {"SetScrollRange keeping a bar hidden",
         [](HWND w) { SetScrollRange(w, SB_VERT, 0, 0, TRUE); }, false},
        {"SetScrollPos", [](HWND w) { SetScrollPos(w, SB_VERT, 3, TRUE); }, false},
        {"SetWindowText", [](HWND w) { SetWindowText(w, "Retitled"); }, false},
        {"SetCaretPos",
         [](HWND w) {
             CreateCaret(w, 0, 8, 16);
             SetCaretPos(8, 16);
         },
         false},
        {"PostMessage", [](HWND w) { PostMessage(w, WM_USER, 0, 0); }, false},
        {"InvalidateRect", [](HWND w) { InvalidateRect(w, nullptr, TRUE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::reset(640, 480);
        // Selects merged paints, the mode in which a paint can be owed at all. With a paint per
        // message the pump below would deliver it and leave nothing to observe.
        wintest::paint_each(false);
        ASSERT_TRUE(test_window::register_class("test_class", CALLBACK_test_proc));
        HWND window = open();
        RECT cell{0, 0, 8, 16};
        InvalidateRect(window, &cell, TRUE);
        pump();  // finds the paint, which is owed from here on
        // Shows that the pump left the paint undelivered. Without this a later "PAINT 0 0" could
        // not be put down to the call under test.
        ASSERT_EQ(received, std::vector<std::string>{});
        c.call(window);
        // Two questions are asked, since one is not enough: a paint that arrives after the call's
        // own message is as wrong for an observing call as none. For the other calls even a late
        // paint is a failure. Both look at the log alone, because the call may have destroyed the
        // window.
        bool painted_first = !received.empty() && received.front() == "PAINT 0 0";
        bool painted = std::find(received.begin(), received.end(), "PAINT 0 0") != received.end();
        EXPECT_EQ(painted_first, c.observes);
        EXPECT_EQ(painted, c.observes);
    }
}

TEST_F(WindowTest, ScrollWindowMovesCellsAndInvalidatesTheUncoveredStrip) {
    HWND window = open(WS_OVERLAPPEDWINDOW);
    HDC dc = GetDC(window);
    for (int row = 0; row < 4; ++row) {
        std::string text = "row" + std::to_string(row);
        // Drawn at x 8, each text leaves column 0 blank, which makes a sideways move visible. The
        // length 4 is that of "row0" to "row3".
        TextOut(dc, 8, static_cast<int16_t>(row * 16), text.data(), 4);
    }
    ReleaseDC(window, dc);
    RECT client = client_size(window);
    // client_size has validated the window, so the regions read below come from scrolling alone.
    ASSERT_TRUE(wintest::update_rect(window).right == 0);

    struct Case {
        int16_t dx, dy;
        RECT strip;
        std::vector<std::string> rows;  // the first five rows' first 8 cells after the repaint
    };
    // Each case scrolls what the one before left. Up by 16 loses "row0" and brings "row1" to the
    // top; down by 32 puts "row1" on row 2; right by 16 moves the texts two columns, from column 1
    // to 3. The strip is always the side the content moved away from: after the move up, the
    // bottom 16 pixels.
    std::vector<Case> cases = {
        {0,
         -16,
         {0, static_cast<int16_t>(client.bottom - 16), client.right, client.bottom},
         {" row1   ", " row2   ", " row3   ", "        ", "        "}},
        {0,
         32,
         {0, 0, client.right, 32},
         {"        ", "        ", " row1   ", " row2   ", " row3   "}},
        {16,
         0,
         {0, 0, 16, client.bottom},
         {"        ", "        ", "   row1 ", "   row2 ", "   row3 "}},
    };
    for (const Case& c : cases) {
        ScrollWindow(window, c.dx, c.dy, nullptr, nullptr);
        RECT r = wintest::update_rect(window);
        EXPECT_EQ(r.left, c.strip.left) << c.dx << "," << c.dy;
        EXPECT_EQ(r.top, c.strip.top) << c.dx << "," << c.dy;
        EXPECT_EQ(r.right, c.strip.right) << c.dx << "," << c.dy;
        EXPECT_EQ(r.bottom, c.strip.bottom) << c.dx << "," << c.dy;
        // The repaint erases the strip (the test window draws nothing itself).
        received.clear();
        // Besides erasing, this empties the update region. Otherwise the next case's strip would
        // be joined with this one and the rectangle would come out too large.
        UpdateWindow(window);
        EXPECT_EQ(received, (std::vector<std::string>{"PAINT 0 0", "ERASEBKGND 1 0"}));
        std::vector<std::string> rows = wintest::client_rows(window);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(rows[i].substr(0, 8), c.rows[i]) << c.dx << "," << c.dy << " row " << i;
        }
    }
}

// A window is created wholly on the screen (640 x 480), whatever it was placed at: moved in,
// then shrunk if it is still larger.
TEST_F(WindowTest, AWindowIsCreatedWhollyOnTheScreen) {
    struct Case {
        RECT asked;  // x, y, width, height
        RECT made;   // left, top, right, bottom
    };
    // For the second case the right edge would be 600 + 480 = 1080, so the window moves left until
    // it ends at 640, giving a left of 160; likewise its top becomes 480 - 360 = 120. The fourth
    // is larger than the screen in both directions and ends up covering it exactly.
    const Case cases[] = {
        {{80, 60, 480, 360}, {80, 60, 560, 420}},    {{600, 400, 480, 360}, {160, 120, 640, 480}},
        {{-50, -20, 100, 100}, {0, 0, 100, 100}},    {{100, 75, 800, 600}, {0, 0, 640, 480}},
        {{700, 500, 100, 50}, {540, 430, 640, 480}},
    };
    for (const Case& c : cases) {
        HWND window = CreateWindow("test_class", "Test", WS_OVERLAPPEDWINDOW, c.asked.left,
                                   c.asked.top, c.asked.right, c.asked.bottom, 0, 0, 1, nullptr);
        // Refers to the window's own record, so it must be read before DestroyWindow below.
        const RECT& r = win::find_window(window)->rect;
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.made.left, c.made.top, c.made.right, c.made.bottom}))
            << c.asked.left << "," << c.asked.top << " " << c.asked.right << "x" << c.asked.bottom;
        DestroyWindow(window);
    }
}

// A maximised window on a screen one column wide has a client area 0 cells wide: drawing and
// scrolling in it, through a DC of the whole client or a paint clip, touch no cell.
TEST_F(WindowTest, DrawingOnASurfaceWithNoColumnsTouchesNothing) {
    // With cells of 8 x 16 pixels this is a screen of one column and ten rows.
    wintest::reset(8, 160);
    ASSERT_TRUE(test_window::register_class("narrow_class", CALLBACK_test_proc));
    HWND window = CreateWindow("narrow_class", "Test", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 8,
                               160, 0, 0, 1, nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    SetScrollRange(window, SB_VERT, 1, 10, FALSE);  // the bar takes the one column
    handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) { return paint_text(w, "text"); };
    pump();
    UpdateWindow(window);  // merged paints keep the region from before the bar showed
    ASSERT_EQ(client_size(window).right, 0);
    HDC dc = GetDC(window);
    // Drawing that is clipped away entirely still succeeds. The second call starts left of the
    // window, so that its "y" would fall on column 0 if there were one.
    EXPECT_TRUE(TextOut(dc, 0, 16, "x", 1));
    EXPECT_TRUE(TextOut(dc, -8, 0, "xy", 2));
    ReleaseDC(window, dc);
    // Wider than the client area on purpose: the paint clip has to be cut to a surface of width 0,
    // and the scroll has to cope with a distance larger than that surface.
    RECT column{0, 0, 8, 160};
    InvalidateRect(window, &column, TRUE);
    ScrollWindow(window, 8, 16, nullptr, nullptr);
    pump();
    for (const std::string& row : wintest::client_rows(window)) {
        // The rows still exist; each has no cells, so its text is empty.
        EXPECT_EQ(row, "");
    }
}

TEST_F(WindowTest, AltF4AndCloseRequestsEndInDestroy) {
    struct Case {
        const char* name;
        std::function<void()> input;
        std::vector<std::string> expected;
    };
    // The numbers are those of the messages: 115 is VK_F4, 61536 is SC_CLOSE, and 536870913 is
    // 0x20000001, a repeat count of 1 with the bit that says Alt is down. Both ways of closing
    // meet at WM_SYSCOMMAND and are the same from there on.
    std::vector<Case> cases = {
        {"Alt+F4",
         [] { wintest::key(VK_F4, -1, true); },
         {"SYSKEYDOWN 115 536870913", "SYSCOMMAND 61536 0", "CLOSE 0 0", "KILLFOCUS 0 0",
          "DESTROY 0 0", "NCDESTROY 0 0"}},
        {"close request",
         [] { wintest::close_request(); },
         {"SYSCOMMAND 61536 0", "CLOSE 0 0", "KILLFOCUS 0 0", "DESTROY 0 0", "NCDESTROY 0 0"}},
    };
    for (const Case& c : cases) {
        // Every case ends with its window destroyed, so each needs one of its own.
        HWND window = open();
        c.input();
        pump();
        EXPECT_EQ(received, c.expected) << c.name;
        EXPECT_FALSE(wintest::window_exists(window)) << c.name;
    }
}

TEST_F(WindowTest, KeysBecomeKeyDownThenCharacter) {
    HWND window = open();
    handlers[WM_KEYDOWN] = [](HWND, WPARAM, LPARAM) { return 0; };
    handlers[WM_CHAR] = [](HWND, WPARAM, LPARAM) { return 0; };
    wintest::type("a!\r");
    wintest::key(VK_PRIOR);
    wintest::key(0, 0xE9);  // é, a character beyond ASCII
    pump();
    std::vector<std::string> words;
    for (const std::string& r : received) {
        // Cuts off the last word, the lparam, which this test does not check.
        words.push_back(r.substr(0, r.rfind(' ')));
    }
    // The number 33 appears with two meanings: "CHAR 33" is the exclamation mark and "KEYDOWN 33"
    // is VK_PRIOR, a key that yields no character. "KEYDOWN 0" stands for a typed character
    // without a virtual key of its own, here "!" and é.
    EXPECT_EQ(words, (std::vector<std::string>{"KEYDOWN 65", "CHAR 97", "KEYDOWN 0", "CHAR 33",
                                               "KEYDOWN 13", "CHAR 13", "KEYDOWN 33", "KEYDOWN 0",
                                               "CHAR 233"}));
    static_cast<void>(window);
}

TEST_F(WindowTest, CaretCountsHides) {
    HWND window = open();
    // A new caret starts hidden, with a count of 1, so one ShowCaret is needed before it can be
    // seen.
    CreateCaret(window, 0, 2, 16);
    int during_paint = -1;
    handlers[WM_PAINT] = [&during_paint](HWND w, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        // Read between BeginPaint and EndPaint, where painting adds one hide of its own. EndPaint
        // takes it back, so the count after the paint is the one from before.
        during_paint = wintest::caret().hide_count;
        EndPaint(w, &ps);
        return 0;
    };
    struct Step {
        const char* call;
        int hide_count;
        int during_paint;  // -1: no paint
    };
    // The count does not go below 0: the second "show" changes nothing, so the next "hide" gives
    // 1. Two hides then need two shows. A paint at count 1 sees 2 inside, and at count 0 sees 1.
    const std::vector<Step> steps = {
        {"create", 1, -1}, {"show", 0, -1}, {"show", 0, -1}, {"hide", 1, -1}, {"hide", 2, -1},
        {"show", 1, -1},   {"paint", 1, 2}, {"show", 0, -1}, {"paint", 0, 1},
    };
    for (const Step& s : steps) {
        std::string call = s.call;
        // Set back before each step, so that a value left by an earlier paint can't pass for one
        // of this step.
        during_paint = -1;
        // "create" matches no branch: the caret was created before the loop, and that step just
        // checks the starting count.
        if (call == "show") {
            ShowCaret(window);
        } else if (call == "hide") {
            HideCaret(window);
        } else if (call == "paint") {
            InvalidateRect(window, nullptr, TRUE);
            UpdateWindow(window);
        }
        EXPECT_EQ(wintest::caret().hide_count, s.hide_count) << "after " << call;
        EXPECT_EQ(during_paint, s.during_paint) << "inside the paint of " << call;
    }
    SetCaretPos(16, 32);
    wintest::Caret caret = wintest::caret();
    EXPECT_TRUE(caret.exists);
    EXPECT_EQ(caret.owner, window);
    EXPECT_EQ(caret.x, 16);
    EXPECT_EQ(caret.y, 32);
    EXPECT_EQ(caret.width, 2);
    DestroyCaret();
    EXPECT_FALSE(wintest::caret().exists);
}

// The screen a display is given after the program has gone idle.
const display::Screen& presented_when_idle() {
    MSG msg;
    // Enough peeks that find nothing for the program to count as idle. The screen is presented
    // before the idle wait, so what is returned includes the latest drawing and caret changes.
    for (int i = 0; i < 1000; ++i) {
        PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    }
    // The cast to a reference throws if the current display is not the headless one, which ends
    // the test rather than reading a wrong object.
    return dynamic_cast<display::Headless&>(*win::current_display()).presented();
}

TEST_F(WindowTest, TheCaretIsTheCursorWhileShownInTheActiveWindow) {
    HWND window = open(WS_OVERLAPPEDWINDOW);
    CreateCaret(window, 0, 2, 16);
    SetCaretPos(24, 32);
    ShowCaret(window);
    const display::Screen& screen = presented_when_idle();
    ASSERT_TRUE(screen.cursor_visible);
    // The client rows of the screen hold the client surface: find the caret's cell by the text
    // written there.
    HDC dc = GetDC(window);
    TextOut(dc, 24, 32, "@", 1);
    ReleaseDC(window, dc);
    const display::Screen& again = presented_when_idle();
    ASSERT_TRUE(again.cursor_visible);
    // The cursor is given in screen cells and the caret in client pixels. Finding the "@" drawn at
    // the caret's position under the cursor compares the two without knowing how large the frame
    // is.
    EXPECT_EQ(again.at(again.cursor_col, again.cursor_row).ch, U'@');

    HideCaret(window);
    EXPECT_FALSE(presented_when_idle().cursor_visible) << "hidden";
    ShowCaret(window);
    // Opening a second window makes it the active one. The caret still exists and is not hidden,
    // but its owner is inactive, so no cursor may show.
    HWND other = open(WS_OVERLAPPEDWINDOW);
    EXPECT_FALSE(presented_when_idle().cursor_visible) << "its window is not the active one";
    DestroyWindow(other);
    EXPECT_TRUE(presented_when_idle().cursor_visible) << "active again";
}

TEST_F(WindowTest, MaximiseAndRestoreResizeThroughDefaultProcessing) {
    HWND window =
        CreateWindow("test_class", "Test", WS_OVERLAPPEDWINDOW, 80, 60, 480, 360, 0, 0, 1, nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    // The two entries are SETFOCUS and one SIZE. A window first sized normally and then maximised
    // would produce a second SIZE.
    ASSERT_EQ(received.size(), 2u) << "one size notification";
    RECT full = client_size(window);
    EXPECT_EQ(received[1], "SIZE 2 " + std::to_string(MAKELPARAM(full.right, full.bottom)));
    EXPECT_GT(full.right, 480);

    struct Step {
        WPARAM command;
        WPARAM kind;
        bool larger;
    };
    for (const Step& s :
         {Step{SC_RESTORE, SIZE_RESTORED, false}, Step{SC_MAXIMIZE, SIZE_MAXIMIZED, true},
          Step{SC_RESTORE, SIZE_RESTORED, false}}) {
        received.clear();
        // Goes through DefWindowProc, as no handler is set, which is the path a choice in the
        // system menu takes.
        SendMessage(window, WM_SYSCOMMAND, s.command, 0);
        RECT client = client_size(window);
        ASSERT_EQ(received.size(), 3u) << s.command;
        EXPECT_EQ(received[1], "SIZE " + std::to_string(s.kind) + " " +
                                   std::to_string(MAKELPARAM(client.right, client.bottom)));
        EXPECT_EQ(client.right == full.right, s.larger) << s.command;
        // Upper limits, exclusive: a maximised client area can be no wider than the 640-pixel
        // screen, a restored one no wider than the 480 the window was created with.
        EXPECT_LT(client.right, s.larger ? 641 : 481) << s.command;
    }
}

TEST_F(WindowTest, ScrollBarsShowHideResizeAndClamp) {
    HWND window = open();
    // The style includes both bars, but neither shows until it has a range, so this is the width
    // without a vertical bar.
    RECT before = client_size(window);
    received.clear();
    SetScrollRange(window, SB_VERT, 1, 41, FALSE);
    ASSERT_EQ(received.size(), 1u) << "showing the bar resizes the client area";
    RECT narrower = client_size(window);
    // A vertical bar is one column, 8 pixels, wide and takes it from the client area.
    EXPECT_EQ(narrower.right, before.right - 8);
    EXPECT_EQ(received[0], "SIZE 0 " + std::to_string(MAKELPARAM(narrower.right, narrower.bottom)));

    received.clear();
    SetScrollRange(window, SB_VERT, 1, 50, FALSE);
    EXPECT_EQ(received, std::vector<std::string>{}) << "still shown: no size change";
    // SetScrollPos returns the previous position. That is 1 here because the range starts at 1.
    // The next calls show clamping: 99 is stored as 50, which the call after it returns, and -3 is
    // stored as 1.
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 11, TRUE), 1);
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 99, TRUE), 11);
    EXPECT_EQ(wintest::scroll_bar(window, SB_VERT), (wintest::ScrollBar{1, 50, 50, true}));
    EXPECT_EQ(SetScrollPos(window, SB_VERT, -3, TRUE), 50);
    EXPECT_EQ(wintest::scroll_bar(window, SB_VERT), (wintest::ScrollBar{1, 50, 1, true}));

    // A range whose ends are equal hides the bar, and the client area gets its 8 pixels back.
    SetScrollRange(window, SB_VERT, 1, 1, FALSE);
    EXPECT_FALSE(wintest::scroll_bar(window, SB_VERT).visible);
    EXPECT_EQ(client_size(window).right, before.right);
}

TEST_F(WindowTest, MessageBoxPaintsOtherWindowsAndReturnsTheScriptedAnswer) {
    HWND window = open();
    handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) { return paint_text(w, "painted"); };
    InvalidateRect(window, nullptr, TRUE);
    // Must be set before the box opens, since MessageBox returns only with an answer. The list
    // holds one, so the second box below falls back to the default.
    wintest::answer_boxes({IDCANCEL});
    EXPECT_EQ(MessageBox(0, "Sure?", "Question", MB_OKCANCEL), IDCANCEL);
    // Nothing pumps or updates here, so the text can be there only because MessageBox had the
    // window painted.
    EXPECT_EQ(wintest::client_rows(window)[0].substr(0, 7), "painted");
    EXPECT_EQ(MessageBox(0, "Again", "Question", MB_OK), IDOK) << "unscripted boxes take OK";
    ASSERT_EQ(wintest::boxes().size(), 2u);
    EXPECT_EQ(wintest::boxes()[0].caption, "Question");
    EXPECT_EQ(wintest::boxes()[0].text, "Sure?");
    EXPECT_EQ(wintest::boxes()[0].type, MB_OKCANCEL);
    EXPECT_EQ(wintest::boxes()[0].answer, IDCANCEL);
}

TEST_F(WindowTest, AScreenResizeReachesMetricsAndMaximisedWindows) {
    HWND window =
        CreateWindow("test_class", "Test", WS_OVERLAPPEDWINDOW, 80, 60, 480, 360, 0, 0, 1, nullptr);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    RECT before = client_size(window);
    received.clear();
    wintest::resize_screen(800, 600);
    pump();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    RECT after = client_size(window);
    // The screen grew from 640 to 800 pixels. A maximised window passes on the whole difference of
    // 160 to its client area.
    EXPECT_EQ(after.right - before.right, 160);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0], "SIZE 2 " + std::to_string(MAKELPARAM(after.right, after.bottom)));
    // 600 / 16 is 37.5, and half a row can't be shown, so 37 remain.
    EXPECT_EQ(wintest::screen_rows().size(), 37u);
    EXPECT_GE(wintest::screen_rows()[0].size(), 100u) << "100 cells, some of them wider in UTF-8";
}

TEST_F(WindowTest, InjectedFailuresAndRefusals) {
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_test_proc;
    wc.lpszClassName = "other_class";
    // Without a count, one call fails. The failed attempt must not leave the name registered, or
    // the retry would be refused as the third call is.
    wintest::fail_next(wintest::Call::RegisterClass);
    EXPECT_FALSE(RegisterClass(&wc));
    EXPECT_TRUE(RegisterClass(&wc));
    EXPECT_FALSE(RegisterClass(&wc)) << "a name already registered";

    // Two creations fail and the third gets handle 1, so a failed creation uses up no handle.
    wintest::fail_next(wintest::Call::CreateWindow, 2);
    EXPECT_EQ(CreateWindow("test_class", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(CreateWindow("test_class", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(CreateWindow("test_class", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr), 1);
    EXPECT_EQ(CreateWindow("no_class", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr), 0);

    EXPECT_EQ(LoadIcon(1, "diduv_icon"), 0);
    EXPECT_NE(LoadCursor(0, IDC_ARROW), 0);
}

TEST_F(WindowTest, MetricsFollowTheScreenAndOverrides) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 8);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 16);
    wintest::set_metric(SM_CYCAPTION, 20);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
    // A reset drops the overridden metric along with the old screen size, so the caption height is
    // 16 again below.
    wintest::reset(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 16);

    TEXTMETRIC tm{};
    HDC dc = GetDC(0);
    EXPECT_EQ(dc, 0) << "no window, no context";
    WNDCLASS wc{};
    wc.lpfnWndProc = CALLBACK_test_proc;
    // The reset above also dropped "test_class", so the window created here needs a class
    // registered afterwards.
    wc.lpszClassName = "c";
    RegisterClass(&wc);
    HWND window = CreateWindow("c", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr);
    dc = GetDC(window);
    // The stock fonts share one cell size, which is what lets text be placed by multiples of 8 and
    // 16 whichever font is selected.
    for (int16_t font : {OEM_FIXED_FONT, ANSI_FIXED_FONT, SYSTEM_FIXED_FONT}) {
        SelectObject(dc, GetStockObject(font));
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_EQ(tm.tmAveCharWidth, 8);
        EXPECT_EQ(tm.tmHeight, 16);
        EXPECT_EQ(tm.tmExternalLeading, 0);
    }
    ReleaseDC(window, dc);
}

TEST_F(WindowTest, FontsShowBytesThroughTheirCodePages) {
    HWND window = open(WS_OVERLAPPEDWINDOW);
    // The same six bytes are drawn in each font. In the OEM font 0x80 shows as Ç, in the other two
    // as €. Bytes a font's page has no character for show as U+FFFD.
    const char bytes[] = "\x01\x7F\x80\xB3\xE9\x81";
    struct Case {
        int16_t font;
        std::string shown;
    };
    std::vector<Case> cases = {
        {OEM_FIXED_FONT, "☺⌂Ç│Θü"},
        {ANSI_FIXED_FONT, "\uFFFD\uFFFD€³é\uFFFD"},
        {SYSTEM_FIXED_FONT, "\uFFFD\uFFFD€³é\uFFFD"},
    };
    int16_t y = 0;
    for (const Case& c : cases) {
        HDC dc = GetDC(window);
        // The font is chosen anew for each DC, so no case depends on what the one before selected.
        SelectObject(dc, GetStockObject(c.font));
        TextOut(dc, 0, y, bytes, 6);
        ReleaseDC(window, dc);
        std::string row = wintest::client_rows(window)[y / 16];
        // `shown` is UTF-8, where a character may take several bytes, so the row is compared over
        // the byte length of `shown` and not over six.
        EXPECT_EQ(row.substr(0, c.shown.size()), c.shown) << "font " << c.font;
        y = static_cast<int16_t>(y + 16);
    }
}

TEST_F(WindowTest, LongTextShowsEachByteAsAloneInEveryFont) {
    // Runs of 16 printable ASCII bytes take a quicker copy; a control, DEL or high byte in a run,
    // a run's ragged end and the surface's right edge must show as the bytes drawn one by one.
    HWND window = open(WS_OVERLAPPEDWINDOW);
    // Literals are split after a hex escape because an escape takes in all the hex digits that
    // follow: "\xE9AB" would be read as one number, not as the byte 0xE9 and the letters A and B.
    const std::vector<std::string> texts = {
        " !09AZaz~}|{`_^@abc\x09"
        "defghijklmnopqrstuvwxyz\x7F"
        "01\xE9"
        "AB",                                       // stops in each block
        "0123456789abcdefghijklmnopqrstuvwxyzABC",  // 16, 16 and 7
        std::string(100, 'x'),                      // past the right edge
        "\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3"
        "ab",  // high bytes only
    };
    for (int16_t font : {OEM_FIXED_FONT, ANSI_FIXED_FONT, SYSTEM_FIXED_FONT}) {
        HDC dc = GetDC(window);
        SelectObject(dc, GetStockObject(font));
        for (size_t t = 0; t < texts.size(); ++t) {
            const std::string& text = texts[t];
            // Each text has two rows, 32 pixels: the upper is drawn in one call, the lower byte by
            // byte. Text 2 therefore uses rows 4 and 5.
            auto y = static_cast<int16_t>(32 * t);
            TextOut(dc, 8, y, text.data(), static_cast<int16_t>(text.size()));
            for (size_t i = 0; i < text.size(); ++i) {
                // For the text of 100 bytes the last x is 8 + 8 * 99 = 800, well past the client
                // area. Those single letters are clipped away just as the end of the long run must
                // be.
                TextOut(dc, static_cast<int16_t>(8 + 8 * i), static_cast<int16_t>(y + 16), &text[i],
                        1);
            }
        }
        ReleaseDC(window, dc);
        std::vector<std::string> rows = wintest::client_rows(window);
        for (size_t t = 0; t < texts.size(); ++t) {
            EXPECT_EQ(rows[2 * t], rows[2 * t + 1]) << "font " << font << ", text " << t;
        }
    }
}

TEST_F(WindowTest, CallLogShowsTheCallersCallsOnly) {
    HWND window = open();
    // Reaches beyond the right edge of the window. The log must show 648 as the caller passed it,
    // not a value clipped to the client area.
    RECT band{24, 80, 648, 96};
    InvalidateRect(window, &band, TRUE);
    InvalidateRect(window, nullptr, TRUE);
    SetScrollRange(window, SB_VERT, 1, 41, FALSE);
    HDC dc = GetDC(window);
    TextOut(dc, 16, 0, "a\"b\n\x01", 5);
    ReleaseDC(window, dc);
    MessageBox(0, "Could not create class", "ERROR", MB_OK);
    RegisterClass(nullptr);
    // Returns the logged calls with these names in the order they were made, so GetDC and
    // ReleaseDC don't appear. Strings are logged with escapes: the five bytes of the TextOut come
    // out with the quote, the newline and the byte 0x01 spelled out. A null pointer is logged as
    // NULL.
    EXPECT_EQ(wintest::calls(
                  {"InvalidateRect", "SetScrollRange", "TextOut", "MessageBox", "RegisterClass"}),
              (std::vector<std::string>{
                  "InvalidateRect(1, {24,80,648,96}, 1)",
                  "InvalidateRect(1, NULL, 1)",
                  "SetScrollRange(1, 1, 1, 41, 0)",
                  "TextOut(1, 16, 0, \"a\\\"b\\n\\x01\", 5)",
                  "MessageBox(0, \"Could not create class\", \"ERROR\", 0)",
                  "RegisterClass(NULL)",
              }));

    // DefWindowProc's own DestroyWindow is the window system's, not the caller's.
    wintest::clear_calls();
    // The request runs through WM_SYSCOMMAND and WM_CLOSE to a real DestroyWindow, made inside
    // default processing. An empty list therefore shows that inner calls are left out, not that
    // nothing happened.
    wintest::close_request();
    pump();
    EXPECT_EQ(wintest::calls({"DestroyWindow", "SendMessage"}), std::vector<std::string>{});
}

}  // namespace
