// Test controls of the window system on the headless display: a fresh platform per test, input,
// scripted message-box answers, failure injection, and the state to read back.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display.h"
#include "platform/win.h"
#include "platform/win/windows/boxes.h"
#include "platform/win/windows/caret.h"

namespace wintest {

// Restarts the window system on a new headless display of the given screen size in pixels
// (cells are 8 x 16). Every window, class, caret, queued message, memory block, scripted answer,
// injected failure and logged call is gone; the metrics are the defaults (caption 16, scroll bars
// 8 wide and 16 high, matching one cell).
void reset(int16_t screen_width = 640, int16_t screen_height = 480);
// Paints: with `on`, every paint request the queue finds becomes its own WM_PAINT, as with
// WRSH_PAINT=each (the tests of call orders and counts need it); otherwise paints are merged
// until a frame is due. reset() takes the mode from WRSH_PAINT, merged when unset.
void paint_each(bool on);
// Presents a frame now, as when one is due.
void present_frame();
// A hash of the last screen presented to the display: every cell and the cursor.
uint64_t presented_hash();
// The same hash of the screen as it stands, composed afresh (merged paints delivered first).
uint64_t composed_hash();
// Overrides what GetSystemMetrics(index) reports, e.g. a caption height of 20.
void set_metric(int16_t index, int16_t value);

// Input, queued on the display and taken by the next PeekMessage.
// A key press: its virtual key and the character it produces (-1: none), Alt held or not.
void key(uint16_t vk, int16_t ch = -1, bool alt = false);
// Each byte as a key that produces that character (Enter is 13).
void type(std::string_view bytes);
// A close request for the active window, as a signal, the end of batch input or (for
// `interrupt`) the interrupt key gives.
void close_request(display::CloseReason why = display::CloseReason::leave);
// A new screen size in pixels.
void resize_screen(int16_t width, int16_t height);
// Mouse actions at screen cells.
void mouse_down(int col, int row);
void mouse_up(int col, int row);
void mouse_drag(int col, int row);
void mouse_double(int col, int row);
void wheel(int col, int row, bool up);

// Parts of a scroll bar, for finding where to click.
enum class Part { arrow_up, page_up, thumb, page_down, arrow_down };
// Screen cell of `part` of scroll bar `bar` (SB_HORZ or SB_VERT) of `window`; for the bar of
// SB_HORZ, "up" is left. Returns false when the bar is hidden or the part has no cell.
bool scroll_bar_cell(HWND window, int16_t bar, Part part, int& col, int& row);
// Clicks a part of a scroll bar (press and release).
void click_scroll_bar(HWND window, int16_t bar, Part part);
// Drags the thumb of a scroll bar to the cell that stands for `pos` and releases it there.
void drag_thumb(HWND window, int16_t bar, int16_t pos);

// Message boxes. Answers are used in order; with none scripted a box is answered IDOK.
void answer_boxes(std::vector<int16_t> answers);
// The window system's record of a box shown, with its answer.
using Box = win::core::Box;
const std::vector<Box>& boxes();

// Makes `instance` look like an earlier running instance of the program whose data holds `bytes`
// at `address` (the same address in this process), for GetInstanceData.
void fake_previous_instance(HINSTANCE instance, const void* address, std::vector<uint8_t> bytes);

// Failure injection: the next `count` calls of `call` fail.
enum class Call { GlobalAlloc, RegisterClass, CreateWindow };
void fail_next(Call call, int count = 1);

// The screen as text, one UTF-8 string per cell row.
std::vector<std::string> screen_rows();
// The client area of `window` as text, one UTF-8 string per cell row.
std::vector<std::string> client_rows(HWND window);

// The window system's record of the caret.
using Caret = win::core::Caret;
Caret caret();

struct ScrollBar {
    int16_t min = 0;
    int16_t max = 0;
    int16_t pos = 0;
    bool visible = false;
    bool operator==(const ScrollBar&) const = default;
};
// As a failed comparison shows it: {min, max, pos, shown} or {min, max, pos, hidden}.
std::ostream& operator<<(std::ostream& out, const ScrollBar& bar);
ScrollBar scroll_bar(HWND window, int16_t bar);

// The current update region's bounding box of `window` ({0,0,0,0} when empty).
RECT update_rect(HWND window);
bool window_exists(HWND window);
// Number of beeps (MessageBeep and the display's own) since reset.
int beeps();
// Number of times since reset that the window system found nothing to do, presented the screen
// and slept in the display's wait.
int idle_waits();
// Number of screens presented to the display since reset.
int presents();

// The ordered log of calls made through platform/win.h, one string per call, e.g.
//   SetScrollRange(1, 1, 1, 41, 0)
//   InvalidateRect(1, NULL, 1)
//   InvalidateRect(1, {24,80,648,96}, 1)
//   TextOut(3, 16, 0, "abc", 3)
//   MessageBox(0, "Could not create class", "ERROR", 0)
// Handles and numbers in decimal, rectangles as {left,top,right,bottom}, null pointers as NULL,
// strings quoted with \n, \", \\ and \xNN escapes. PeekMessage calls that find nothing are not
// logged. Calls made by the window system itself are not logged, only the caller's.
std::vector<std::string> calls();
// The calls whose names are in `names`, in order.
std::vector<std::string> calls(std::initializer_list<std::string_view> names);
void clear_calls();

}  // namespace wintest
