// Frames name what changed: over seeded runs of window operations (text, erasing, scrolling,
// scroll bars, titles, moves, maximising, focus, hiding, destroying, boxes, the caret, screen
// resizes), the screen a display holds when it takes only each frame's damaged rows, as the
// headless display does, is always the screen composed afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/platform.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

using test_window::pump;

// Runs random operations on up to four overlapping windows and compares two hashes of the screen
// after each presented frame. The test body seeds the generator, then each step calls act for one
// operation and pump to deliver the messages it caused, which is when frames_proc repaints. The
// same generator decides whether a step ends in a frame. Handles in the windows list are shared by
// open, act and any_window. The paint count runs on across seeds, so a repaint that goes
// unreported shows up as different text.
int paints = 0;

// Paints each row of the update rectangle with the window's handle and a count of paints, so
// that every paint leaves other cells.
LRESULT frames_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) {
        return DefWindowProc(window, message, wparam, lparam);
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    std::string text = "w" + std::to_string(window) + " paint " + std::to_string(++paints);
    // Steps one 16-pixel text row at a time from the top of the update rectangle; an empty
    // rectangle draws nothing.
    for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; y += 16) {
        TextOut(dc, static_cast<int16_t>(ps.rcPaint.left), static_cast<int16_t>(y), text.data(),
                static_cast<int16_t>(text.size()));
    }
    EndPaint(window, &ps);
    return 0;
}

class FramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wintest::reset(640, 480);
        // The cast to a reference throws if the current display is not the headless one, so the
        // test cannot run on against another kind.
        dynamic_cast<display::Headless&>(*win::current_display()).boxes_as_windows(true);
        ASSERT_TRUE(test_window::register_class("frames", frames_proc));
    }

    // Gives 0 to count - 1. The count must be above zero, since it is the divisor; any_window
    // checks for an empty list first for that reason.
    int pick(int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); }
    HWND any_window() { return windows.empty() ? 0 : windows[pick(windows.size())]; }

    void open() {
        // Positions and sizes are whole cells of 8 x 16 pixels. The left edge is 0 to 392 and the
        // width 80 to 472, so a window can reach 864 on a 640-pixel screen: overlap and overhang
        // are both part of the run.
        auto x = static_cast<int16_t>(pick(50) * 8);
        auto y = static_cast<int16_t>(pick(20) * 16);
        auto width = static_cast<int16_t>(80 + pick(50) * 8);
        auto height = static_cast<int16_t>(64 + pick(20) * 16);
        HWND w = test_window::open_window("frames", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                                          x, y, width, height, "Frames");
        SetScrollRange(w, SB_VERT, 0, 20, TRUE);
        windows.push_back(w);
    }

    // The window's cell for a place: its caption row, or inside its client area.
    bool cell_of(HWND w, bool caption, int& col, int& row) {
        const win::Window* info = win::find_window(w);
        // A hidden or destroyed window has no cell to click; col and row stay as they were and the
        // callers skip their mouse input.
        if (info == nullptr || !info->visible) {
            return false;
        }
        win::frame::CellRect cells = win::frame::window_cells(*info);
        col = cells.left + 2;
        row = caption ? cells.top : cells.top + 2;
        return true;
    }

    // One operation, chosen by the seed; returns its name for the failure message.
    std::string act() {
        HWND w = any_window();
        int col = 0;
        int row = 0;
        // Cases 0 to 15 have labels of their own; 16 falls to the default, the message box.
        switch (pick(17)) {
            case 0: {
                // Draws outside WM_PAINT, so this change reaches the screen without any update
                // rectangle.
                HDC dc = GetDC(w);
                std::string text(static_cast<size_t>(1 + pick(30)),
                                 static_cast<char>('a' + pick(26)));
                TextOut(dc, static_cast<int16_t>(pick(40) * 8), static_cast<int16_t>(pick(20) * 16),
                        text.data(), static_cast<int16_t>(text.size()));
                ReleaseDC(w, dc);
                return "text";
            }
            case 1: {
                // Top is 0 to 144 and bottom 32 to 176, drawn separately. With top 144 and bottom
                // 32 the band is empty, so that case gets tried as well.
                RECT band{0, static_cast<int16_t>(pick(10) * 16), 320,
                          static_cast<int16_t>(pick(10) * 16 + 32)};
                InvalidateRect(w, pick(2) ? &band : nullptr, pick(2));
                return "invalidate";
            }
            case 2:
                // Moves the contents by -3 to 3 rows, that is -48 to 48 pixels, zero included.
                ScrollWindow(w, 0, static_cast<int16_t>((pick(7) - 3) * 16), nullptr, nullptr);
                return "scroll the window";
            case 3:
                SetScrollRange(w, pick(2) ? SB_VERT : SB_HORZ, 0,
                               static_cast<int16_t>(pick(3) * 10), TRUE);
                return "scroll range (0 hides the bar)";
            case 4:
                // Positions run from 0 to 29 while the ranges set here end at 20 or less, so some
                // lie past the end.
                SetScrollPos(w, pick(2) ? SB_VERT : SB_HORZ, static_cast<int16_t>(pick(30)), TRUE);
                return "scroll position";
            case 5:
                SetWindowText(w, pick(2) ? "Frames" : "Another title");
                return "title";
            case 6:
                if (cell_of(w, true, col, row)) {
                    wintest::mouse_down(col, row);
                    // The drag goes up to 10 columns and 5 rows either way from the pressed cell.
                    wintest::mouse_drag(col + pick(21) - 10, row + pick(11) - 5);
                    wintest::mouse_up(col, row);
                }
                return "caption drag";
            case 7:
                if (cell_of(w, true, col, row)) {
                    wintest::mouse_double(col, row);
                    wintest::mouse_up(col, row);
                }
                return "maximise or restore";
            case 8:
                if (cell_of(w, false, col, row)) {
                    wintest::mouse_down(col, row);
                    wintest::mouse_up(col, row);
                }
                return "click: activate and raise";
            case 9:
                // Hides one time in three, so windows are shown more often than hidden.
                ShowWindow(w, pick(3) == 0 ? SW_HIDE : SW_SHOWNORMAL);
                return "hide or show";
            case 10:
                if (wintest::scroll_bar_cell(w, SB_VERT, wintest::Part::thumb, col, row)) {
                    // The thumb is drawn where it is dragged to before any position changes;
                    // the release comes with a later operation.
                    wintest::mouse_down(col, row);
                    wintest::mouse_drag(col, row + pick(9) - 4);
                }
                return "thumb dragged, held";
            case 11:
                // Ends a thumb drag that case 10 left held; it may also come when no button is
                // down.
                wintest::mouse_up(0, 0);
                return "button released";
            case 12: {
                static const int16_t sizes[][2] = {{640, 480}, {480, 320}, {800, 600}};
                const auto& size = sizes[pick(3)];
                wintest::resize_screen(size[0], size[1]);
                return "screen resized";
            }
            case 13:
                CreateCaret(w, 0, 2, 16);
                SetCaretPos(static_cast<int16_t>(pick(20) * 8),
                            static_cast<int16_t>(pick(10) * 16));
                ShowCaret(w);
                return "caret";
            case 14:
                // The last window is never destroyed here, so later operations still have a
                // target. The handle leaves the list at once, or any_window could pick a dead one.
                if (windows.size() > 1) {
                    DestroyWindow(w);
                    std::erase(windows, w);
                }
                return "destroy";
            case 15:
                if (windows.size() < 4) {
                    open();
                }
                return "open";
            default:
                // The keys are queued before the call because MessageBox does not return until the
                // box is answered: Tab moves to the other button and Return presses it.
                wintest::key(VK_TAB);
                wintest::key(VK_RETURN, 13);
                MessageBox(w, "A box over the windows", "Box", MB_OKCANCEL);
                return "message box";
        }
    }

    std::mt19937 random;
    std::vector<HWND> windows;
};

TEST_F(FramesTest, TheDamagedRowsOfEachFrameMakeTheScreenComposedAfresh) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SetUp();
        // Seeding comes before the first open, which already draws its position and size from the
        // generator. That way the seed and step in a failure message are enough to find the run
        // again.
        random.seed(seed);
        windows.clear();
        open();
        open();
        std::vector<std::string> since_frame;
        for (int step = 0; step < 300; ++step) {
            since_frame.push_back(act());
            pump();
            // Frames are sometimes some operations apart, so damage gathers between them.
            if (pick(3) != 0) {
                // About two steps in three end here without a frame; their names stay in
                // since_frame for the next comparison.
                continue;
            }
            wintest::present_frame();
            std::string ops;
            for (const std::string& op : since_frame) {
                ops += " [" + op + "]";
            }
            // A changed row that no frame named as damaged would stay stale in the presented
            // screen and make the hashes differ.
            ASSERT_EQ(wintest::presented_hash(), wintest::composed_hash())
                << "seed " << seed << ", step " << step << ", after" << ops;
            // Cleared only after a match, so a failure lists just the operations since the last
            // good frame.
            since_frame.clear();
        }
    }
}

}  // namespace
