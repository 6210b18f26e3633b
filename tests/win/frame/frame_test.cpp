// The frame of windows on the headless display: where the client area lies, what the mouse on
// the scroll bars, caption and boxes sends, keeping windows on a resized screen, and message
// boxes run as windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/frame/frame.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/platform.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

using wintest::Part;

// What the test window received, one string per notification of interest.
std::vector<std::string> received;

LRESULT test_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_VSCROLL:
        case WM_HSCROLL:
            received.push_back(std::string(message == WM_VSCROLL ? "V " : "H ") +
                               std::to_string(wparam) + " " + std::to_string(LOWORD(lparam)));
            return 0;
        case WM_SYSCOMMAND:
            received.push_back("SYS " + std::to_string(wparam));
            break;
        case WM_SIZE:
            received.push_back("SIZE " + std::to_string(LOWORD(lparam)) + "x" +
                               std::to_string(HIWORD(lparam)));
            break;
        default:
            break;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

using test_window::pump;

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wintest::reset(640, 480);
        received.clear();
        ASSERT_TRUE(test_window::register_class("frame test", test_procedure));
    }

    // A window at 80,60 480x360 (cells 10..70 x 3..27) with both bars over the given ranges.
    HWND open(int16_t vmax = 41, int16_t vpos = 1, int16_t hmax = 127, int16_t hpos = 1) {
        HWND w = CreateWindow("frame test", "Test", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                              80, 60, 480, 360, 0, 0, win::this_instance(), nullptr);
        SetScrollRange(w, SB_VERT, 1, vmax, FALSE);
        SetScrollPos(w, SB_VERT, vpos, TRUE);
        SetScrollRange(w, SB_HORZ, 1, hmax, FALSE);
        SetScrollPos(w, SB_HORZ, hpos, TRUE);
        ShowWindow(w, SW_SHOWNORMAL);
        UpdateWindow(w);
        pump();
        received.clear();
        return w;
    }

    const win::Window& window(HWND w) { return *win::find_window(w); }

    // In the window open() makes, the vertical bar's column: arrows at rows 4 and 24, and the
    // thumb of position 1 at row 5.
    static constexpr int vbar_col = 68;
};

std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST(FrameGeometry, ClientRectangleInsideCaptionBorderAndShownBars) {
    struct Case {
        const char* name;
        RECT rect;
        DWORD style;
        bool vbar, hbar, maximised;
        const char* client;
    };
    const DWORD bars = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL;
    const Case cases[] = {
        // Cells 10..70 x 3..27: caption row 3, border columns 10 and 69, bottom row 26.
        {"both bars", {80, 60, 560, 420}, bars, true, true, false, "88,64,544,400"},
        {"no bars shown", {80, 60, 560, 420}, bars, false, false, false, "88,64,552,416"},
        {"vertical only", {80, 60, 560, 420}, bars, true, false, false, "88,64,544,416"},
        {"bar range set, style without bars",
         {80, 60, 560, 420},
         WS_OVERLAPPEDWINDOW,
         true,
         true,
         false,
         "88,64,552,416"},
        {"maximised: no border", {0, 0, 640, 480}, bars, true, true, true, "0,16,632,464"},
        {"pixel edges inside cells",
         {84, 70, 561, 421},
         bars,
         false,
         false,
         false,
         "88,80,560,416"},
        {"too small for anything", {0, 0, 16, 16}, bars, true, true, false, "8,16,8,16"},
    };
    for (const Case& c : cases) {
        win::Window w;
        w.rect = c.rect;
        w.style = c.style;
        w.maximised = c.maximised;
        w.vbar = {1, static_cast<int16_t>(c.vbar ? 41 : 1), 1};
        w.hbar = {1, static_cast<int16_t>(c.hbar ? 127 : 1), 1};
        EXPECT_EQ(rect_text(win::frame::client_rect(w)), c.client) << c.name;
    }
}

TEST(FrameGeometry, ThumbCellAndPositionMapBackForEveryCell) {
    for (int16_t max : {2, 5, 22, 41, 127, 1000, 32767}) {
        for (int track : {1, 2, 3, 20, 21}) {
            win::ScrollBarState state{1, max, 1};
            for (int cell = 0; cell < track; ++cell) {
                state.pos = win::frame::position_at(state, track, cell);
                ASSERT_GE(state.pos, 1);
                ASSERT_LE(state.pos, max);
                if (max - 1 >= track - 1) {
                    ASSERT_EQ(win::frame::thumb_offset(state, track), cell)
                        << "max " << max << " track " << track;
                }
            }
            state.pos = max;
            EXPECT_EQ(win::frame::thumb_offset(state, track), std::max(track - 1, 0));
            state.pos = -5;  // outside the range: its nearer end
            EXPECT_EQ(win::frame::thumb_offset(state, track), 0);
        }
    }
}

TEST_F(FrameTest, ScrollBarPartsSendTheirCodesEachEndedBySbEndscroll) {
    struct Case {
        int16_t bar;
        Part part;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {SB_VERT, Part::arrow_up, {"V 0 0", "V 8 0"}},
        {SB_VERT, Part::arrow_down, {"V 1 0", "V 8 0"}},
        {SB_VERT, Part::page_up, {"V 2 0", "V 8 0"}},
        {SB_VERT, Part::page_down, {"V 3 0", "V 8 0"}},
        {SB_HORZ, Part::arrow_up, {"H 0 0", "H 8 0"}},
        {SB_HORZ, Part::arrow_down, {"H 1 0", "H 8 0"}},
        {SB_HORZ, Part::page_up, {"H 2 0", "H 8 0"}},
        {SB_HORZ, Part::page_down, {"H 3 0", "H 8 0"}},
    };
    HWND w = open(41, 20, 127, 60);
    for (const Case& c : cases) {
        received.clear();
        wintest::click_scroll_bar(w, c.bar, c.part);
        pump();
        EXPECT_EQ(received, c.expected)
            << (c.bar == SB_VERT ? "vertical " : "horizontal ") << static_cast<int>(c.part);
    }
}

TEST_F(FrameTest, ScrollBarsDrawArrowsTrackAndThumbAtThePosition) {
    HWND w = open(41, 1);
    // The vertical bar is column 68 from row 4 to row 24; the horizontal bar row 25.
    int col = 0;
    int row = 0;
    ASSERT_TRUE(wintest::scroll_bar_cell(w, SB_VERT, Part::arrow_up, col, row));
    EXPECT_EQ(col, vbar_col);
    EXPECT_EQ(row, 4);
    ASSERT_TRUE(wintest::scroll_bar_cell(w, SB_VERT, Part::thumb, col, row));
    EXPECT_EQ(row, 5);  // position 1: the first track cell
    EXPECT_FALSE(wintest::scroll_bar_cell(w, SB_VERT, Part::page_up, col, row));
    ASSERT_TRUE(wintest::scroll_bar_cell(w, SB_VERT, Part::arrow_down, col, row));
    EXPECT_EQ(row, 24);
    SetScrollPos(w, SB_VERT, 41, TRUE);
    ASSERT_TRUE(wintest::scroll_bar_cell(w, SB_VERT, Part::thumb, col, row));
    EXPECT_EQ(row, 23);  // the last position: the last track cell
    ASSERT_TRUE(wintest::scroll_bar_cell(w, SB_HORZ, Part::arrow_up, col, row));
    EXPECT_EQ(col, 11);
    EXPECT_EQ(row, 25);

    std::vector<std::string> rows = wintest::screen_rows();
    EXPECT_NE(rows[3].find("Test"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find("▲×"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("▲"), std::string::npos) << rows[4];
    EXPECT_NE(rows[23].find("█"), std::string::npos) << rows[23];
    EXPECT_NE(rows[25].find("◄█░"), std::string::npos) << rows[25];
    EXPECT_NE(rows[26].find("└──"), std::string::npos) << rows[26];
}

TEST_F(FrameTest, HiddenBarHasNoCellsAndGivesItsRoomToTheClientArea) {
    HWND w = open(1, 1);
    int col = 0;
    int row = 0;
    EXPECT_FALSE(wintest::scroll_bar_cell(w, SB_VERT, Part::arrow_up, col, row));
    EXPECT_EQ(rect_text(win::frame::client_rect(window(w))), "88,64,552,400");
}

TEST_F(FrameTest, ThumbDragTracksThenSetsThePositionUnderTheMouse) {
    struct Case {
        int16_t bar;
        int16_t to;
        std::vector<std::string> expected;
    };
    // Vertical: 41 positions on 19 track cells, so only positions on a cell are reachable; the
    // horizontal bar's 55 track cells hold positions 1..55 of 1..55 exactly.
    const Case cases[] = {
        {SB_VERT, 21, {"V 5 21", "V 4 21", "V 8 0"}},
        {SB_VERT, 41, {"V 5 41", "V 4 41", "V 8 0"}},
        {SB_HORZ, 30, {"H 5 30", "H 4 30", "H 8 0"}},
    };
    for (const Case& c : cases) {
        HWND w = open(41, 1, 55, 1);
        wintest::drag_thumb(w, c.bar, c.to);
        pump();
        EXPECT_EQ(received, c.expected) << c.to;
        DestroyWindow(w);
    }
}

TEST_F(FrameTest, ThumbIsDrawnUnderTheMouseWhileDragged) {
    open(41, 1);
    wintest::mouse_down(vbar_col, 5);
    wintest::mouse_drag(vbar_col, 10);
    pump();
    EXPECT_EQ(received, (std::vector<std::string>{"V 5 12"}));
    // The window did not move its thumb; the frame shows it where the mouse holds it.
    EXPECT_NE(wintest::screen_rows()[10].find("█"), std::string::npos);
    wintest::mouse_drag(vbar_col + 3, 10);  // across the bar: the same cell along it
    wintest::mouse_up(vbar_col + 3, 10);
    pump();
    EXPECT_EQ(received, (std::vector<std::string>{"V 5 12", "V 4 12", "V 8 0"}));
}

TEST_F(FrameTest, PressWithoutTheReleaseBeforeItEndsTheEarlierAction) {
    open(41, 1);
    wintest::mouse_down(vbar_col, 5);
    wintest::mouse_drag(vbar_col, 10);
    wintest::mouse_down(vbar_col, 24);  // the down arrow, the thumb's release lost
    wintest::mouse_down(vbar_col, 4);   // the up arrow, that release lost too
    wintest::mouse_up(vbar_col, 4);
    pump();
    EXPECT_EQ(received, (std::vector<std::string>{"V 5 12", "V 4 12", "V 8 0", "V 1 0", "V 8 0",
                                                  "V 0 0", "V 8 0"}));
}

// Pumps for `ms` milliseconds, as a program waiting for a key does.
void pump_for(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pump();
    }
}

TEST_F(FrameTest, HeldArrowRepeatsAfterADelayWhileThePointerStaysOnIt) {
    open(41, 20);
    auto lines_down = [] { return std::count(received.begin(), received.end(), "V 1 0"); };
    wintest::mouse_down(vbar_col, 24);  // the down arrow
    pump_for(250);
    EXPECT_EQ(lines_down(), 1) << "no repeat before the delay";
    pump_for(400);
    long held = lines_down();
    EXPECT_GE(held, 3) << "repeated every 50 ms after 400 ms";
    wintest::mouse_drag(vbar_col, 4);  // the up arrow: the pointer left the part pressed
    pump_for(200);
    EXPECT_LE(lines_down(), held + 1);
    wintest::mouse_up(vbar_col, 4);
    pump_for(200);
    EXPECT_EQ(received.back(), "V 8 0");
    long released = lines_down();
    pump_for(200);
    EXPECT_EQ(lines_down(), released) << "no repeat after the release";
}

TEST_F(FrameTest, WheelScrollsThreeLinesOfTheWindowUnderTheMouse) {
    open(41, 20);
    wintest::wheel(30, 10, false);
    wintest::wheel(30, 10, true);
    wintest::wheel(2, 1, true);  // the desktop: nothing
    pump();
    EXPECT_EQ(received, (std::vector<std::string>{"V 1 0", "V 1 0", "V 1 0", "V 8 0", "V 0 0",
                                                  "V 0 0", "V 0 0", "V 8 0"}));
}

TEST_F(FrameTest, CloseBoxClosesOnlyWhenReleasedOnIt) {
    HWND w = open();
    int box = win::frame::close_box_col(window(w));
    ASSERT_EQ(box, 68);
    wintest::mouse_down(box, 3);
    wintest::mouse_up(box - 5, 3);  // slid off: nothing
    pump();
    EXPECT_TRUE(wintest::window_exists(w));
    wintest::mouse_down(box, 3);
    wintest::mouse_up(box, 3);
    pump();
    EXPECT_EQ(received, (std::vector<std::string>{"SYS " + std::to_string(SC_CLOSE)}));
    EXPECT_FALSE(wintest::window_exists(w));
}

TEST_F(FrameTest, MaximiseBoxAndCaptionDoubleClickToggleTheWholeScreen) {
    HWND w = open();
    int box = win::frame::maximise_box_col(window(w));
    ASSERT_EQ(box, 67);
    wintest::mouse_down(box, 3);
    wintest::mouse_up(box, 3);
    pump();
    EXPECT_TRUE(window(w).maximised);
    EXPECT_EQ(rect_text(window(w).rect), "0,0,640,480");
    EXPECT_EQ(received.back(), "SIZE 632x448");
    // Maximised, the box restores; so does a double-click on the caption.
    wintest::mouse_double(20, 0);
    wintest::mouse_up(20, 0);
    pump();
    EXPECT_FALSE(window(w).maximised);
    EXPECT_EQ(rect_text(window(w).rect), "80,60,560,420");
    wintest::mouse_down(20, 3);
    wintest::mouse_up(20, 3);
    wintest::mouse_double(20, 3);
    wintest::mouse_up(20, 3);
    pump();
    EXPECT_TRUE(window(w).maximised);
}

TEST_F(FrameTest, CaptionDragMovesByWholeCellsAndKeepsTheCaptionOnScreen) {
    HWND w = open();
    wintest::mouse_down(30, 3);
    wintest::mouse_drag(25, 5);
    pump();
    EXPECT_EQ(rect_text(window(w).rect), "40,92,520,452");
    wintest::mouse_drag(30, -4);  // above the screen: the caption stays on row 0
    wintest::mouse_up(30, -4);
    pump();
    EXPECT_EQ(window(w).rect.top, 0);
    EXPECT_EQ(window(w).rect.left, 80);
    // A press in the client area moves nothing.
    wintest::mouse_down(30, 10);
    wintest::mouse_drag(40, 12);
    wintest::mouse_up(40, 12);
    pump();
    EXPECT_EQ(window(w).rect.left, 80);
}

TEST_F(FrameTest, ResizedScreenKeepsWindowsOnItAndMaximisedOnesFillingIt) {
    HWND w = open();
    HWND m = open();
    SendMessage(m, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    wintest::resize_screen(400, 320);
    pump();
    EXPECT_EQ(rect_text(window(w).rect), "0,0,400,320");  // 480x360 does not fit: cut to it
    EXPECT_EQ(rect_text(window(m).rect), "0,0,400,320");
    wintest::resize_screen(800, 640);
    pump();
    EXPECT_EQ(rect_text(window(w).rect), "0,0,400,320");  // fits: stays
    EXPECT_EQ(rect_text(window(m).rect), "0,0,800,640");
}

// Message boxes as windows: the headless display declines to answer them.
class MessageBoxTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        auto* headless = dynamic_cast<display::Headless*>(win::current_display());
        ASSERT_NE(headless, nullptr);
        headless->boxes_as_windows(true);
    }
};

TEST_F(MessageBoxTest, KeysAnswerTheBox) {
    struct Case {
        const char* name;
        UINT type;
        std::vector<std::pair<uint16_t, bool>> keys;  // virtual key, Alt
        int16_t answer;
    };
    const Case cases[] = {
        {"OK: Enter", MB_OK, {{VK_RETURN, false}}, IDOK},
        {"OK: Escape", MB_OK, {{VK_ESCAPE, false}}, IDOK},
        {"OK/Cancel: Enter on OK", MB_OKCANCEL, {{VK_RETURN, false}}, IDOK},
        {"OK/Cancel: Escape", MB_OKCANCEL, {{VK_ESCAPE, false}}, IDCANCEL},
        {"OK/Cancel: Tab, Enter", MB_OKCANCEL, {{VK_TAB, false}, {VK_RETURN, false}}, IDCANCEL},
        {"OK/Cancel: Tab twice wraps",
         MB_OKCANCEL,
         {{VK_TAB, false}, {VK_TAB, false}, {VK_RETURN, false}},
         IDOK},
        {"OK/Cancel: other keys do nothing",
         MB_OKCANCEL,
         {{'X', false}, {VK_ESCAPE, false}},
         IDCANCEL},
        {"OK/Cancel: Alt+F4", MB_OKCANCEL, {{VK_F4, true}}, IDCANCEL},
    };
    HWND w = open();
    for (const Case& c : cases) {
        for (auto [vk, alt] : c.keys) {
            wintest::key(vk, vk == VK_RETURN ? 13 : (vk == VK_ESCAPE ? 27 : -1), alt);
        }
        EXPECT_EQ(MessageBox(w, "text", "Caption", c.type), c.answer) << c.name;
        EXPECT_EQ(win::active_window(), w) << c.name;  // the focus goes back
    }
    EXPECT_TRUE(wintest::window_exists(w));
}

TEST_F(MessageBoxTest, CallLogShowsTheProgramsCallsNotTheBoxWindow) {
    HWND w = open();
    wintest::clear_calls();
    wintest::key(VK_RETURN, 13);
    MessageBox(w, "text", "Caption", MB_OK);
    wintest::key(VK_F4, -1, true);  // through the box's default processing
    MessageBox(w, "text", "Caption", MB_OKCANCEL);
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_EQ(wintest::calls(), (std::vector<std::string>{
                                    "MessageBox(1, \"text\", \"Caption\", 0)",
                                    "MessageBox(1, \"text\", \"Caption\", 1)",
                                    "InvalidateRect(1, NULL, 1)",
                                }));
}

// Clicks a button of the box that the modal loop shows, from inside that loop.
std::string button_to_click;

LRESULT clicking_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) {
        // From the bottom: the box lies below the owner's caption, which has a close box too.
        std::vector<std::string> rows = wintest::screen_rows();
        for (size_t row = rows.size(); row-- > 0;) {
            size_t at = rows[row].find(button_to_click);
            if (at != std::string::npos) {
                // Columns count characters: the rows are UTF-8 and may hold frame glyphs.
                int col = 0;
                for (size_t i = 0; i < at; ++i) {
                    col += (static_cast<unsigned char>(rows[row][i]) & 0xC0) != 0x80;
                }
                wintest::mouse_down(col, static_cast<int>(row));
                wintest::mouse_up(col, static_cast<int>(row));
                received.push_back("clicked");
                break;
            }
        }
        return 0;
    }
    return test_procedure(window, message, wparam, lparam);
}

TEST_F(MessageBoxTest, BoxIsAnsweredByClickingAButtonOrItsCloseBox) {
    WNDCLASS wc{};
    wc.lpfnWndProc = clicking_procedure;
    wc.hInstance = win::this_instance();
    wc.lpszClassName = "clicking";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("clicking", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, 0, 0,
                          win::this_instance(), nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    pump();
    for (const char* button : {"Cancel", "OK", "×"}) {
        button_to_click = button;
        received.clear();
        PostMessage(w, WM_USER, 0, 0);
        int16_t answer =
            MessageBox(w, "Could not allocate\nconsole I/O buffer", "ERROR", MB_OKCANCEL);
        EXPECT_EQ(received, (std::vector<std::string>{"clicked"}));
        EXPECT_EQ(answer, button_to_click == "OK" ? IDOK : IDCANCEL) << button;  // × is Escape
    }
}

TEST_F(MessageBoxTest, BoxShowsCaptionTextAndButtonsOnTopWhileOtherWindowsPaint) {
    HWND w = open();
    std::vector<std::string> seen;
    WNDCLASS wc{};
    static std::vector<std::string>* shown = nullptr;
    shown = &seen;
    wc.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_USER) {
            *shown = wintest::screen_rows();
            wintest::key(VK_RETURN, 13);
            return 0;
        }
        return DefWindowProc(window, message, wparam, lparam);
    };
    wc.hInstance = win::this_instance();
    wc.lpszClassName = "looking";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND looking = CreateWindow("looking", "Look", WS_OVERLAPPED, 0, 0, 80, 32, 0, 0,
                                win::this_instance(), nullptr);
    PostMessage(looking, WM_USER, 0, 0);
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_EQ(MessageBox(w, "first line\nsecond, longer line", "Refused", MB_OK), IDOK);
    ASSERT_EQ(seen.size(), 30u);
    // 80 columns, a box 2 + 2 * 2 + 19 = 25 wide and 8 high: columns 27..51, rows 11..18.
    EXPECT_NE(seen[11].find("Refused"), std::string::npos) << seen[11];
    EXPECT_NE(seen[13].find("│  first line"), std::string::npos) << seen[13];
    EXPECT_NE(seen[14].find("second, longer line"), std::string::npos) << seen[14];
    EXPECT_NE(seen[16].find("[ OK ]"), std::string::npos) << seen[16];
    EXPECT_EQ(wintest::update_rect(w).right, 0);  // the window behind was painted meanwhile
}

}  // namespace
