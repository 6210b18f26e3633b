// The window-system core's state and the routines its source files share: windows and classes
// (window_system.cpp), the queue and input (queue.cpp), update regions and painting (paint.cpp),
// GDI (drawing/gdi.cpp), scroll bars, the caret, composition of the screen (present/compose.cpp)
// and the idle wait, paced by present/pacer.h. The API entry points in platform/win.h pass the
// gate (gate.h), which logs the call, and then use these routines, which never log, so the
// window system's own work stays out of the call log.
#pragma once

#include <array>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display.h"
#include "platform/text/codepage.h"
#include "platform/win.h"
#include "platform/win/drawing/surface.h"
#include "platform/win/frame/frame.h"
#include "platform/win/present/pacer.h"
#include "platform/win/windows/boxes.h"
#include "platform/win/windows/caret.h"
#include "platform/win/windows/window_table.h"

namespace win::core {

using display::cell_height;
using display::cell_width;
using display::CellRect;

// Stock objects have fixed handles, apart from window and DC numbers.
constexpr HGDIOBJ stock_base = 0x100;
constexpr HCURSOR arrow_cursor = 32512;

namespace detail {
inline int floor_div(int value, int divisor) {
    // An arithmetic shift floors: one instruction for the cell sizes, which are powers of two.
    if (std::has_single_bit(static_cast<unsigned>(divisor))) {
        return value >> std::countr_zero(static_cast<unsigned>(divisor));
    }
    int q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}
inline int ceil_div(int value, int divisor) {
    return -floor_div(-value, divisor);
}
}  // namespace detail
// Cells covered by a pixel rectangle.
inline CellRect cells_of(const RECT& pixels) {
    return CellRect{
        detail::floor_div(pixels.left, cell_width), detail::floor_div(pixels.top, cell_height),
        detail::ceil_div(pixels.right, cell_width), detail::ceil_div(pixels.bottom, cell_height)};
}

inline bool empty_rect(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The update region, kept as its bounding box: every invalidation the console makes is a band
// of whole rows or the whole client area, so the box loses nothing and merges in constant time.
struct Region {
    RECT box{};
    bool erase = false;
    bool empty() const { return empty_rect(box); }
};

struct WindowRecord {
    Window info;  // what the frame sees
    WINDOWPROC proc = nullptr;
    HBRUSH brush = 0;
    UINT class_style = 0;
    Surface surface;
    // The client size in pixels as the frame last gave it; kept with the surface, since the
    // per-byte path asks for it on every invalidation.
    int16_t width = 0;
    int16_t height = 0;
    Region update;
    // Between BeginPaint and EndPaint: set when something was invalidated meanwhile, so that
    // EndPaint keeps the region instead of validating it.
    bool painting = false;
    bool invalidated_while_painting = false;
    // Merged paints: the queue found the update region and would have sent WM_PAINT with a
    // paint per message; the paint is owed until it is delivered or the region validated.
    bool paint_owed = false;
    bool destroying = false;
    // What the last frame showed of the window (present/compose.cpp): its look and its cells.
    bool shown = false;
    frame::Look shown_look;
    CellRect shown_cells;
};

struct ClassRecord {
    std::string name;
    WNDCLASS wc{};
};

struct DeviceContext {
    bool in_use = false;
    HWND window = 0;
    HFONT font = 0;
    HBRUSH brush = 0;
    bool paint = false;      // from BeginPaint: drawing is clipped to `clip`
    bool hid_caret = false;  // BeginPaint hid the caret; EndPaint shows it
    CellRect clip;           // surface cells drawing may touch
};

constexpr size_t metric_count = 5;
constexpr size_t dc_count = 8;

struct State {
    std::unique_ptr<display::Display> display;
    bool started = false;
    // The screen in pixels. A display's screen is its cells times the cell size; a test's screen
    // keeps the pixel size it asked for (800 x 600 is 100 x 37 cells, still 600 pixels high).
    int16_t screen_width = 0;
    int16_t screen_height = 0;
    // A test's pixel size for the resize event it queued.
    int16_t resize_width = 0;
    int16_t resize_height = 0;
    // The display draws the scroll bars itself, at a desktop size (see frame_geometry.h).
    bool desktop_bars = false;
    std::array<int16_t, metric_count> metric_override{};
    std::array<bool, metric_count> metric_overridden{};

    std::vector<ClassRecord> classes;
    std::vector<std::unique_ptr<WindowRecord>> windows;  // index = handle; [0] stays empty
    std::vector<HWND> stack;                             // bottom to top
    HWND focus = 0;
    std::array<DeviceContext, dc_count> dcs{};
    Caret caret;

    std::deque<MSG> queue;
    std::vector<display::Event> events;  // reused buffer for the display's input
    uint64_t inputs_taken = 0;           // takes of the display's input that found some

    DWORD message_time = 0;        // the last clock reading in milliseconds, for message times
    std::vector<pollfd> wait_fds;  // reused buffer for the descriptors a wait watches

    // Paints per message (WRSH_PAINT=each): every paint request the queue finds becomes
    // WM_PAINT. Otherwise paints are merged until a frame is due (see gate.h).
    bool paint_each = false;
    // Set by an invalidation that may leave a window with a paint the queue has not yet found
    // (with merged paints: one not yet owed); the queue looks for paints only while it is set.
    bool paint_requested = false;

    // Why the latest close request was made, for the close listener (platform.h).
    display::CloseReason close_reason = display::CloseReason::leave;

    int fail_register = 0;
    int fail_create = 0;
    std::vector<Box> boxes;  // recorded while tests log calls
};

extern State state;

// What a frame draws changes only through the routines that own it, each noting the change as
// activity for the pacer (pacer.h), so that no caller has to: a surface's cells (Surface), an
// update region (invalidate), the queue's messages and the display's input (queue.cpp), the
// table, stack and focus of windows (window_system.cpp), and these two, which hand out a window's
// fields and the caret for a change.
inline Window& change(WindowRecord& window) {
    note_activity();
    return window.info;
}
inline Caret& change_caret() {
    note_activity();
    return state.caret;
}
// Set by request_close_from_signal to 1 + the request's reason, turned into a close request by
// the next peek.
extern volatile std::sig_atomic_t close_requested;
// How many windows could take a close request from a signal. Message boxes do not count: closing
// one only answers it and the program goes on, so with nothing but a box (a start-up failure)
// the signal ends the program at once, as before any window exists.
extern volatile std::sig_atomic_t closable_windows;
extern int wake_pipe[2];
// Opens the pipe request_close_from_signal writes to, once per process.
bool open_wake_pipe();

// Handle 0 needs no test of its own: its entry is never a window, or the table is empty.
inline WindowRecord* find(HWND window) {
    return window < state.windows.size() ? state.windows[window].get() : nullptr;
}
codepage::Page page_of(HFONT font);
bool is_stock_font(HGDIOBJ object);

// Windows (window_system.cpp).
RECT client_screen_rect(const WindowRecord& window);
// Client size in pixels, as of the last change of the window's geometry.
inline int16_t client_width(const WindowRecord& window) {
    return window.width;
}
inline int16_t client_height(const WindowRecord& window) {
    return window.height;
}
// Recomputes the client area after a change of rectangle, style or scroll bars: the surface
// follows, what became visible is invalidated and WM_SIZE is sent when the size changed.
void client_changed(HWND window, int16_t old_width, int16_t old_height);
bool show(HWND window, int16_t command);
void update(HWND window);
bool destroy(HWND window);
void maximise(HWND window);
void restore(HWND window);
void drop_all();
// Lets the kernel answer other instances' questions for this process's classes.
void share_classes();
// The screen is now `cols` x `rows` cells.
void set_screen(int cols, int rows);
// Takes the paint mode from WRSH_PAINT (each, merged; merged when unset); false with a reason
// for any other value.
bool read_paint_setting(std::string& why);

// Queue (queue.cpp).
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
bool translate(const MSG* msg);
LONG dispatch(const MSG* msg);
// Takes pending display input now and turns it into messages.
void take_input();
// Dispatches everything pending; true when anything was.
bool drain();
// Dispatches what is pending but keyboard and mouse messages, as a modal loop whose box has the
// focus does: other windows paint and get their posted messages, typed keys wait.
bool drain_except_input();
// A paint validated the last region outside a peek: with nothing else pending, the peeks after it
// may take the quiet path as after an empty full peek (pacer.h).
void offer_quiet_run();
// The program is waiting: presents the screen and sleeps in the display's wait until anything
// can have changed (pacer.h).
void idle_wait();

// Painting (paint.cpp): update regions, owed paints, device contexts. The routines that change a
// region keep what depends on it (the box the per-byte invalidation is tested against) themselves.
void invalidate(WindowRecord& window, const RECT* rect, bool erase);
void validate(WindowRecord& window);
// The client area changed size from `old_width` x `old_height`: what the change uncovered joins
// the region, or all of it for a class that asks to be redrawn on such a change.
void invalidate_resized(WindowRecord& window, int16_t old_width, int16_t old_height);
// The window goes, and its region with it.
void drop_region(WindowRecord& window);
// The topmost shown window with a non-empty update region (`window` only, unless 0); 0 for none.
HWND paint_target(HWND window);
HDC begin_paint(HWND window, PAINTSTRUCT* paint);
void end_paint(HWND window, const PAINTSTRUCT* paint);
void fill(WindowRecord& window, const CellRect& cells);
HDC get_dc(HWND window);
int16_t release_dc(HDC dc);
DeviceContext* find_dc(HDC dc);
// Merged paints: where the queue would synthesise WM_PAINT it marks the paint owed instead.
// These deliver `window`'s owed paint now, or every window's, topmost first; the gate (gate.h)
// alone calls them and says when. With a paint per message nothing is ever owed.
void deliver_owed_paint(HWND window);
void deliver_owed_paints();

// Caret (caret.cpp).
void hide_caret(HWND window);
void show_caret(HWND window);
void destroy_caret();

// Composition (present/compose.cpp). The whole screen as it stands, drawn afresh.
void compose(display::Screen& screen);
// Draws `window`'s frame and client cells into the part of `canvas` its clip leaves.
void draw_window(const Window& window, frame::Canvas& canvas);
// Records `window`'s look for the frame being made; true when the last frame showed it otherwise
// (or not at all; a message box always, its body being the box's own), with `was` the cells the
// window covered in that frame (none when it showed none).
bool take_look(WindowRecord& window, CellRect& was);
// Forgets what the frames so far showed: the next one draws everything.
void forget_frames();
// Each visible top-level window's view on its own, bottom to top, for a display with a window
// manager (present/managed.cpp); `views` are the last frame's, whose cells are drawn again only
// where they changed.
void compose_views(std::vector<display::View>& views);
// An event such a display reports of one window (anything but a key).
void window_event(const display::Event& event);
// Presents the screen if it changed since the last frame; when is the caller's decision, by the
// pacer's rules.
void present();
// Rows of `cols` cells (the screen's, a surface's) as text, one UTF-8 string per row.
std::vector<std::string> text_rows(const display::Cell* cells, int cols, int rows);
std::vector<std::string> surface_rows(const WindowRecord& window);
// Program text (a title, a box's text) as the system font shows it, in UTF-8 for a display:
// line feeds kept, other control bytes shown as the placeholder, never passed on raw.
std::string text_utf8(std::string_view bytes);

}  // namespace win::core
