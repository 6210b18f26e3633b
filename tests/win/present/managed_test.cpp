// The window system on a display with a window manager: each window's inner area presented as a
// view of its own (scroll bars, client cells, caret), and the events such a display reports of
// one window (mouse in its cells, resizes in whole cells, focus, the manager's close).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/platform.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

// Shows windows of its own; keeps what it was last given and hands over queued events.
class ManagedDisplay final : public display::Display, public display::WindowOutput {
  public:
    bool start(std::string&) override { return true; }
    void stop() override {}
    int cols() const override { return 80; }
    int rows() const override { return 30; }
    display::WindowOutput* shown_windows() override { return this; }
    std::string screen_identity() const override { return "managed test"; }
    bool take_events(std::vector<display::Event>& out) override {
        out.insert(out.end(), events.begin(), events.end());
        bool any = !events.empty();
        events.clear();
        return any;
    }
    void wait(int, std::span<pollfd>, display::Waiting) override {}
    void present(std::span<const display::View> windows) override {
        shown.assign(windows.begin(), windows.end());
        for (const display::View& v : windows) {
            take_damage(v);
            if (v.message_box && box.cells.empty()) {
                box = v;
                // Answered once it was seen.
                events.push_back(display::Event{display::Event::Kind::key, VK_RETURN, 13});
            }
        }
    }
    void beep() override {}
    bool draws_scroll_bars() const override { return bars; }

    // Each view's cells as a display that takes only the damaged rows holds them.
    void take_damage(const display::View& v) {
        display::View& held = held_views[v.id];
        if (held.cols != v.cols || held.rows != v.rows) {
            held = v;
            return;
        }
        for (int r = 0; r < v.rows; ++r) {
            if (v.damage.row(r)) {
                std::copy_n(v.cells.begin() + r * v.cols, v.cols, held.cells.begin() + r * v.cols);
            }
        }
    }

    bool bars = false;  // draws the scroll bars itself
    std::deque<display::Event> events;
    std::vector<display::View> shown;
    display::View box;  // the first message box presented
    std::map<uint32_t, display::View> held_views;
};

std::vector<std::string> received;

// UTF-8 text as characters.
std::u32string decode(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            ch = ch << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += ch;
        i += static_cast<size_t>(length);
    }
    return out;
}

LRESULT managed_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            received.push_back("SIZE " + std::to_string(LOWORD(lparam)) + "x" +
                               std::to_string(HIWORD(lparam)));
            break;
        case WM_VSCROLL:
        case WM_HSCROLL: {
            std::string entry = (message == WM_VSCROLL ? "V " : "H ") + std::to_string(wparam);
            if (wparam == SB_THUMBTRACK || wparam == SB_THUMBPOSITION) {
                entry += " @" + std::to_string(LOWORD(lparam));
            }
            received.push_back(entry);
            return 0;
        }
        case WM_SETFOCUS:
            received.push_back("SETFOCUS");
            CreateCaret(window, 0, 2, 16);
            SetCaretPos(24, 32);
            ShowCaret(window);
            return 0;
        case WM_KILLFOCUS:
            received.push_back("KILLFOCUS");
            DestroyCaret();
            return 0;
        case WM_SYSCOMMAND:
            received.push_back("SYS " + std::to_string(wparam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            TextOut(dc, 8, 16, "hi", 2);
            EndPaint(window, &ps);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

class ManagedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A registry of running instances of this test's own.
        char dir[] = "/tmp/managed_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime_dir = dir;
        setenv("XDG_RUNTIME_DIR", dir, 1);
        auto owned = std::make_unique<ManagedDisplay>();
        owned->bars = desktop_bars;
        display = owned.get();
        std::string why;
        ASSERT_TRUE(win::start(std::move(owned), why)) << why;
        received.clear();
        ASSERT_TRUE(test_window::register_class("managed", managed_proc));
        // 80,60 480x360: inner area (inside caption and border) 58 x 22 cells, both bars shown.
        window = CreateWindow("managed", "Managed", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                              80, 60, 480, 360, 0, 0, win::this_instance(), nullptr);
        SetScrollRange(window, SB_VERT, 1, 41, FALSE);
        SetScrollRange(window, SB_HORZ, 1, 127, FALSE);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        settle();
        received.clear();
    }
    void TearDown() override {
        win::stop();
        std::string rm = "rm -rf " + runtime_dir;
        ASSERT_EQ(system(rm.c_str()), 0);
    }

    // Delivers `event` of the window, pumps, and lets the window system present.
    void deliver(display::Event event) {
        event.window = static_cast<uint32_t>(window);
        display->events.push_back(event);
        settle();
    }
    // Pumps until the window system went idle twice: the first wait may be what takes a
    // delivered event, and going idle again then follows its messages and presents the screen.
    void settle() {
        int waits = wintest::idle_waits();
        for (int i = 0; i < 10000 && wintest::idle_waits() < waits + 2; ++i) {
            test_window::pump();
        }
        ASSERT_GE(wintest::idle_waits(), waits + 2);
    }
    const display::View& view() {
        EXPECT_EQ(display->shown.size(), 1u);
        return display->shown.at(0);
    }
    std::u32string row(int r) {
        std::u32string text;
        for (int c = 0; c < view().cols; ++c) {
            text += view().cells[static_cast<size_t>(r) * view().cols + c].ch;
        }
        return text;
    }

    bool desktop_bars = false;
    // Seeded changes of the window; after each, the view as held by damage is checked against
    // the window's inner area on the screen composed afresh.
    void run_seeded_changes() {
        using Kind = display::Event::Kind;
        std::mt19937 random(7);
        auto pick = [&random](int count) { return static_cast<int>(random() % count); };
        for (int step = 0; step < 400; ++step) {
            switch (pick(8)) {
                case 0: {
                    HDC dc = GetDC(window);
                    std::string text(static_cast<size_t>(1 + pick(20)),
                                     static_cast<char>('a' + pick(26)));
                    TextOut(dc, static_cast<int16_t>(pick(40) * 8),
                            static_cast<int16_t>(pick(20) * 16), text.data(),
                            static_cast<int16_t>(text.size()));
                    ReleaseDC(window, dc);
                    break;
                }
                case 1:
                    InvalidateRect(window, nullptr, TRUE);
                    break;
                case 2:
                    ScrollWindow(window, 0, static_cast<int16_t>((pick(5) - 2) * 16), nullptr,
                                 nullptr);
                    break;
                case 3:
                    SetScrollPos(window, SB_VERT, static_cast<int16_t>(1 + pick(41)), TRUE);
                    break;
                case 4:
                    SetScrollRange(window, SB_HORZ, 1, static_cast<int16_t>(pick(2) * 127), TRUE);
                    break;
                case 5:
                    deliver({pick(2) ? Kind::focus_in : Kind::focus_out});
                    break;
                case 6:
                    deliver({Kind::resize, 0, -1, false, 0, 0, 20 + pick(40), 5 + pick(18)});
                    break;
                default:
                    SetWindowText(window, pick(2) ? "Managed" : "Retitled");
                    break;
            }
            settle();
            const display::View& v = view();
            const display::View& held = display->held_views[v.id];
            win::frame::CellRect inner = win::frame::inner_cells(*win::find_window(window));
            std::vector<std::string> screen = wintest::screen_rows();
            for (int r = 0; r < v.rows; ++r) {
                std::u32string shown;
                for (int c = 0; c < v.cols; ++c) {
                    shown += held.cells[static_cast<size_t>(r * v.cols + c)].ch;
                }
                std::u32string composed = decode(screen[static_cast<size_t>(inner.top + r)]);
                ASSERT_EQ(shown, composed.substr(static_cast<size_t>(inner.left), v.cols))
                    << "step " << step << ", row " << r;
            }
        }
    }

    std::string runtime_dir;
    ManagedDisplay* display = nullptr;
    HWND window = 0;
};

TEST_F(ManagedTest, TheViewIsTheInnerAreaWithBarsClientCellsAndTheCaret) {
    const display::View& v = view();
    EXPECT_EQ(v.id, window);
    EXPECT_EQ(v.title, "Managed");
    EXPECT_FALSE(v.message_box);
    EXPECT_EQ(v.x, 80);
    EXPECT_EQ(v.y, 60);
    EXPECT_EQ(v.cols, 58);
    EXPECT_EQ(v.rows, 22);
    EXPECT_EQ(v.bar_cols, 1);
    EXPECT_EQ(v.bar_rows, 1);
    EXPECT_EQ(row(0).substr(0, 3), U"   ");
    EXPECT_EQ(row(1).substr(0, 3), U" hi");
    EXPECT_EQ(row(0).back(), U'▲');
    EXPECT_EQ(row(1).back(), U'█');  // the thumb at the first position
    EXPECT_EQ(row(20).back(), U'▼');
    EXPECT_EQ(row(21).front(), U'◄');
    EXPECT_EQ(row(21)[56], U'►');
    EXPECT_TRUE(v.caret_visible);
    EXPECT_EQ(v.caret_x, 24);
    EXPECT_EQ(v.caret_y, 32);
    EXPECT_EQ(v.caret_width, 2);
    EXPECT_EQ(v.caret_height, 16);
    EXPECT_EQ(v.vscroll_pos, 1);
    SetScrollPos(window, SB_VERT, 7, TRUE);
    settle();
    EXPECT_EQ(view().vscroll_pos, 7) << "the view follows the vertical bar's position";
}

// Over a seeded run of drawing, scrolling, scroll-bar, title, caret, focus and size changes, the
// cells a display holds when it takes only each view's damaged rows are the window's inner area
// on the screen composed afresh.
TEST_F(ManagedTest, TheDamagedRowsOfEachViewMakeItsInnerArea) {
    run_seeded_changes();
}

TEST_F(ManagedTest, EventsOfTheWindowReachItAsTheirMessages) {
    using Kind = display::Event::Kind;
    const struct {
        const char* name;
        display::Event event;
        std::vector<std::string> expected;
    } cases[] = {
        {"a click on the down arrow", {Kind::mouse_down, 0, -1, false, 57, 20}, {"V 1"}},
        {"its release", {Kind::mouse_up, 0, -1, false, 57, 20}, {"V 8"}},
        {"the wheel", {Kind::wheel_down, 0, -1, false, 10, 10}, {"V 1", "V 1", "V 1", "V 8"}},
        {"the display's scroll request down: an arrow's click",
         {Kind::scroll_line_down},
         {"V 1", "V 8"}},
        {"and up", {Kind::scroll_line_up}, {"V 0", "V 8"}},
        {"a resize in cells: the client area beside the bars",
         {Kind::resize, 0, -1, false, 0, 0, 41, 11},
         {"SIZE 320x160"}},
        {"the keyboard gone", {Kind::focus_out}, {"KILLFOCUS"}},
        {"the keyboard back", {Kind::focus_in}, {"SETFOCUS"}},
        {"the window manager's close", {Kind::close}, {"SYS " + std::to_string(SC_CLOSE)}},
    };
    for (const auto& c : cases) {
        received.clear();
        deliver(c.event);
        EXPECT_EQ(received, c.expected) << c.name;
    }
}

TEST_F(ManagedTest, ResizesFollowTheViewAndTheCaretFollowsTheFocus) {
    deliver({display::Event::Kind::resize, 0, -1, false, 0, 0, 41, 11});
    EXPECT_EQ(view().cols, 41);
    EXPECT_EQ(view().rows, 11);
    EXPECT_EQ(row(10).back(), U' ') << "the corner where the bars meet";
    deliver({display::Event::Kind::focus_out});
    EXPECT_FALSE(view().caret_visible);
    deliver({display::Event::Kind::focus_in});
    EXPECT_TRUE(view().caret_visible);
}

TEST_F(ManagedTest, AResizeKeepsTheWholeWindowOnTheScreen) {
    // The screen is 80 x 30 cells; the caption row and the border take 2 columns and 2 rows.
    EXPECT_EQ(view().max_cols, 78);
    EXPECT_EQ(view().max_rows, 28);
    const struct {
        int cols, rows;
        int expected_cols, expected_rows;
    } cases[] = {
        {41, 11, 41, 11},       {78, 28, 78, 28}, {79, 29, 78, 28},
        {30000, 30000, 78, 28},  // a client's huge request, beyond 16-bit pixels too
        {1, 1, 2, 2},            // one client cell beside the bars
    };
    for (const auto& c : cases) {
        deliver({display::Event::Kind::resize, 0, -1, false, 0, 0, c.cols, c.rows});
        EXPECT_EQ(view().cols, c.expected_cols) << c.cols << " x " << c.rows;
        EXPECT_EQ(view().rows, c.expected_rows) << c.cols << " x " << c.rows;
    }
}

TEST_F(ManagedTest, AMessageBoxIsAViewOfItsOwnAboveItsOwner) {
    EXPECT_EQ(MessageBox(window, "Permission denied.", "Refused", MB_OK), IDOK);
    const display::View& box = display->box;
    EXPECT_TRUE(box.message_box);
    EXPECT_EQ(box.title, "Refused");
    EXPECT_EQ(box.bar_cols, box.cols) << "a box keeps its size";
    std::u32string body(box.cells.size(), U' ');
    for (size_t i = 0; i < box.cells.size(); ++i) {
        body[i] = box.cells[i].ch;
    }
    EXPECT_NE(body.find(U"Permission denied."), std::u32string::npos);
    EXPECT_NE(body.find(U"OK"), std::u32string::npos);
    settle();
    ASSERT_EQ(display->shown.size(), 1u) << "the box is gone once answered";
}

// The same window on a display that draws the scroll bars: 16 pixels across, square arrows and
// thumb, the thumb placed and dragged by pixel.
class DesktopBarsTest : public ManagedTest {
  protected:
    DesktopBarsTest() { desktop_bars = true; }
    // A mouse event at pixel (x, y) of the inner area.
    static display::Event at(display::Event::Kind kind, int x, int y) {
        display::Event e{kind};
        e.col = x / 8;
        e.row = y / 16;
        e.x = x;
        e.y = y;
        return e;
    }
};

TEST_F(DesktopBarsTest, TheDamagedRowsOfEachViewMakeItsInnerArea) {
    run_seeded_changes();
}

TEST_F(DesktopBarsTest, TheBarsAreSixteenPixelsAcrossWithSquareButtons) {
    const display::View& v = view();
    EXPECT_EQ(v.bar_cols, 2);
    EXPECT_EQ(v.bar_rows, 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 16);
    // The inner area is 464 x 352 pixels: the vertical bar beside 21 client rows, the horizontal
    // one under 56 client columns, the 16 x 16 corner between them.
    EXPECT_EQ(v.vbar, (display::BarView{true, true, 448, 0, 16, 336, 16, 16, 0}));
    EXPECT_EQ(v.hbar, (display::BarView{true, false, 0, 336, 448, 16, 16, 16, 0}));
    EXPECT_EQ(row(0).substr(56), U"  ") << "the cells under the bars are blank";
    EXPECT_EQ(row(21).back(), U' ');
    SetScrollPos(window, SB_VERT, 21, TRUE);
    settle();
    // Position 21 of 1..41 is halfway along the 289 pixels the thumb can stand at.
    EXPECT_EQ(view().vbar.thumb_at, 144);
}

TEST_F(DesktopBarsTest, TheMousePixelChoosesThePartAndDragsTheThumb) {
    using Kind = display::Event::Kind;
    auto click = [](int x, int y) {
        return std::vector<display::Event>{at(Kind::mouse_down, x, y), at(Kind::mouse_up, x, y)};
    };
    auto drag = [](int y, int to_y) {
        return std::vector<display::Event>{at(Kind::mouse_down, 456, y),
                                           at(Kind::mouse_drag, 460, to_y),
                                           at(Kind::mouse_up, 460, to_y)};
    };
    const struct {
        const char* name;
        std::vector<display::Event> events;
        std::vector<std::string> expected;
    } cases[] = {
        {"the up arrow's last pixel", click(456, 15), {"V 0", "V 8"}},
        {"the track's first pixel: the thumb", click(456, 16), {"V 4 @1", "V 8"}},
        {"below the thumb, in the thumb's row of cells", click(456, 32), {"V 3", "V 8"}},
        {"the down arrow", click(449, 320), {"V 1", "V 8"}},
        {"the right arrow", click(440, 340), {"H 1", "H 8"}},
        {"the left arrow", click(15, 350), {"H 0", "H 8"}},
        {"the thumb dragged 144 of 288 pixels: halfway",
         drag(20, 164),
         {"V 5 @21", "V 4 @21", "V 8"}},
        {"dragged one pixel: still the first position", drag(20, 21), {"V 5 @1", "V 4 @1", "V 8"}},
        {"dragged past the end: the last", drag(20, 900), {"V 5 @41", "V 4 @41", "V 8"}},
    };
    for (const auto& c : cases) {
        received.clear();
        for (const display::Event& e : c.events) {
            deliver(e);
        }
        EXPECT_EQ(received, c.expected) << c.name;
    }
}

}  // namespace
