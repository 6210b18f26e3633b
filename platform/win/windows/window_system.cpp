// Windows and classes: creation, showing, destruction, the focus, placement and the system's
// start and stop.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/posix/setting.h"
#include "platform/win/call_log.h"
#include "platform/win/frame/frame.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {

// A window's handle is the index of its record in state.windows, and state.stack lists the handles
// from bottom to top. The queue works on this same state.
State state;
// Zero means no request; otherwise it is the close reason plus one, so a reason whose value is 0
// can still be told from none.
volatile std::sig_atomic_t close_requested = 0;
// Counts the open windows that are not message boxes. CreateWindow adds one, mark_message_box or
// destroy takes it away, and at zero request_close_from_signal refuses.
volatile std::sig_atomic_t closable_windows = 0;
int wake_pipe[2] = {-1, -1};

bool open_wake_pipe() {
    // The pipe stays open across stop and start, so a second call succeeds at once. It is
    // non-blocking because take_signal_close reads until nothing is left, and because the write
    // made for a signal must not stall on a full pipe.
    return wake_pipe[0] >= 0 || pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

RECT client_screen_rect(const WindowRecord& window) {
    return frame::client_rect(window.info);
}

namespace {

// Takes the client size from the frame and resizes the surface to it, keeping the cells that
// still fit.
void fit_surface(WindowRecord& window) {
    RECT r = client_screen_rect(window);
    // A window smaller than its own frame would give a negative size here, so it counts as 0.
    window.width = static_cast<int16_t>(std::max(0, r.right - r.left));
    window.height = static_cast<int16_t>(std::max(0, r.bottom - r.top));
    window.surface.resize(detail::ceil_div(window.width, cell_width),
                          detail::ceil_div(window.height, cell_height));
}

ClassRecord* find_class(LPCSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (ClassRecord& c : state.classes) {
        // Names are compared without regard to case: once "Main" is registered, RegisterClass
        // refuses "MAIN".
        if (strcasecmp(c.name.c_str(), name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// Classes belong to the program, as on the platform: a later instance creates windows of the
// classes its first instance registered. The kernel takes them from the previous instance, and
// hands this list to later ones.
std::vector<WNDCLASS> list_classes() {
    std::vector<WNDCLASS> list;
    for (const ClassRecord& c : state.classes) {
        list.push_back(c.wc);
        // The copied WNDCLASS still holds the pointer the program passed in, which may no longer
        // be valid. It is pointed at the record's own string instead, so the list is good only as
        // long as state.classes is unchanged.
        list.back().lpszClassName = c.name.c_str();
    }
    return list;
}

// A class found in the previous instance is added to this one's list, so the next CreateWindow
// finds it through find_class. Null when there is no name, no previous instance or no such class
// there.
ClassRecord* class_of_previous_instance(LPCSTR name) {
    WNDCLASS wc{};
    if (name == nullptr || kernel::previous_instance() == 0 ||
        !kernel::previous_instance_class(name, wc)) {
        return nullptr;
    }
    state.classes.push_back(ClassRecord{name, wc});
    return &state.classes.back();
}

// Whatever placement a window is given, it is created wholly on the screen, so that its caption
// and frame can be seen and reached: moved in, then shrunk to the screen if still larger.
RECT on_screen(int x, int y, int width, int height) {
    int screen_w = screen_width();
    int screen_h = screen_height();
    // On a screen 640 wide, x 600 with width 200 becomes min(600, 440) = 440, and the right edge
    // meets the screen's. With width 800, min(600, -160) is raised to 0 and the width is then cut
    // to 640. The position must be settled first, since the width is cut to what remains right of
    // x.
    x = std::max(0, std::min(x, screen_w - width));
    y = std::max(0, std::min(y, screen_h - height));
    width = std::min(width, screen_w - x);
    height = std::min(height, screen_h - y);
    return RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                static_cast<int16_t>(y + height)};
}

// The table, the stack and the focus change only through these, which note it as activity.
void raise(HWND window) {
    // The old entry is removed before the handle is appended, so a window stands in the stack
    // once.
    auto it = std::find(state.stack.begin(), state.stack.end(), window);
    if (it != state.stack.end()) {
        state.stack.erase(it);
    }
    state.stack.push_back(window);
    note_activity();
}

// Sends no message: callers send WM_KILLFOCUS and WM_SETFOCUS afterwards, so a procedure handling
// them already sees the new focus.
void set_focus(HWND window) {
    state.focus = window;
    note_activity();
}

// A new window's record joins the table, on top of the stack.
void add_record(std::unique_ptr<WindowRecord> window) {
    // The handle is read before the record is moved from. CreateWindow took it from the table's
    // size, so the record has to be appended with no other creation in between.
    state.stack.push_back(window->info.handle);
    state.windows.push_back(std::move(window));
    note_activity();
}

// The topmost visible window other than `except`, to take the focus next.
HWND next_focus(HWND except) {
    for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
        WindowRecord* w = find(*it);
        // A window being destroyed is still in the stack while its last messages are sent, and
        // must not get the focus back.
        if (*it != except && w != nullptr && w->info.visible && !w->destroying) {
            return *it;
        }
    }
    return 0;
}

void forget_messages(HWND window) {
    std::erase_if(state.queue, [window](const MSG& m) { return m.hwnd == window; });
}

// A window's record leaves the stack and the table, with its update region and queued messages.
void drop_record(WindowRecord& window) {
    HWND handle = window.info.handle;
    forget_messages(handle);
    std::erase(state.stack, handle);
    drop_region(window);
    // The slot is emptied but not erased, as erasing it would shift the later records away from
    // their handles. A handle is therefore not used again before drop_all.
    state.windows[handle].reset();
    note_activity();
}

void report_destroyed(const WindowRecord& window) {
    display::BatchOutput* batch = state.display ? state.display->batch() : nullptr;
    // The title and the surface are read from the record, so this has to run before drop_record.
    // Message boxes are not reported.
    if (!window.info.message_box && batch) {
        batch->window_destroyed(text_utf8(window.info.title), surface_rows(window));
    }
}

// WM_SIZE with the client size and whether the window is maximised.
void send_size(HWND handle, const WindowRecord& window) {
    WPARAM kind = window.info.maximised ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // The width goes in the low word and the height in the high word: a client area of 640 by 400
    // gives 0x01900280.
    send(handle, WM_SIZE, kind,
         MAKELPARAM(static_cast<WORD>(client_width(window)),
                    static_cast<WORD>(client_height(window))));
}

}  // namespace

// A registry that cannot be used costs only the cascading of windows: the program runs as a
// first instance and says so once.
static void note_without_registry(std::string why) {
    static bool noted = false;
    if (noted) {
        return;
    }
    noted = true;
    // Control characters in the reason become spaces, so the note stays on one line. The cast
    // matters because iscntrl is undefined for negative values other than EOF.
    std::replace_if(
        why.begin(), why.end(),
        [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; }, ' ');
    std::fprintf(stderr, "wrsh: %s; running without other instances\n", why.c_str());
}

void share_classes() {
    kernel::share_classes(list_classes);
}

// The caller measures the old size before it changes the window and calls this afterwards. If the
// client size comes out the same, nothing is invalidated and no WM_SIZE is sent.
void client_changed(HWND handle, int16_t old_width, int16_t old_height) {
    WindowRecord* window = find(handle);
    if (window == nullptr) {
        return;
    }
    fit_surface(*window);
    if (client_width(*window) == old_width && client_height(*window) == old_height) {
        return;
    }
    invalidate_resized(*window, old_width, old_height);
    // Sent last, because the procedure may destroy the window and the record must not be touched
    // after that.
    send_size(handle, *window);
}

// Returns whether the window was visible before the call, not whether it is now. Any command but
// SW_HIDE shows it.
bool show(HWND handle, int16_t command) {
    WindowRecord* window = find(handle);
    if (window == nullptr) {
        return false;
    }
    bool was_visible = window->info.visible;
    if (command == SW_HIDE) {
        if (was_visible) {
            change(*window).visible = false;
            if (state.focus == handle) {
                // The window still holds the focus here, so activate sends it WM_KILLFOCUS. With
                // no window to follow, that message is sent below instead.
                HWND next = next_focus(handle);
                if (next != 0) {
                    activate(next);
                } else {
                    set_focus(0);
                    send(handle, WM_KILLFOCUS, 0, 0);
                }
            }
        }
        return was_visible;
    }
    // A window already maximised is left out, or its full-screen rectangle would overwrite the one
    // kept for restore.
    bool maximise_now = command == SW_SHOWMAXIMIZED && !window->info.maximised;
    if (was_visible) {
        if (maximise_now) {
            maximise(handle);
        }
        return true;
    }
    Window& info = change(*window);
    if (maximise_now) {
        // Placed before it shows, so that showing sends the one size notification.
        info.restored = info.rect;
        info.maximised = true;
        info.rect = RECT{0, 0, screen_width(), screen_height()};
    }
    info.visible = true;
    fit_surface(*window);  // the frame may have been told more since creation
    activate(handle);
    // Activation runs window procedures, which may destroy this window, so the record is looked up
    // again. The same holds after WM_SIZE below.
    window = find(handle);
    if (window == nullptr) {
        return false;
    }
    send_size(handle, *window);
    if ((window = find(handle)) != nullptr) {
        invalidate(*window, nullptr, true);
    }
    return false;
}

void update(HWND handle) {
    WindowRecord* window = find(handle);
    // WM_PAINT goes straight to the procedure, ahead of the queued messages; a hidden window or an
    // empty update region gets none.
    if (window != nullptr && window->info.visible && !window->update.empty()) {
        send(handle, WM_PAINT, 0, 0);
    }
}

bool destroy(HWND handle) {
    WindowRecord* window = find(handle);
    if (window == nullptr || window->destroying) {
        return false;
    }
    // Set before any message goes out, so a procedure that destroys the window again while
    // handling WM_DESTROY gets false. The record therefore outlasts the messages below.
    window->destroying = true;
    if (state.focus == handle) {
        set_focus(0);
        send(handle, WM_KILLFOCUS, 0, 0);
    }
    send(handle, WM_DESTROY, 0, 0);
    send(handle, WM_NCDESTROY, 0, 0);
    window = find(handle);
    report_destroyed(*window);
    // A message box was already taken off the count by mark_message_box.
    if (!window->info.message_box) {
        closable_windows = closable_windows - 1;
    }
    if (state.caret.exists && state.caret.owner == handle) {
        destroy_caret();
    }
    // Contexts the program did not release are reset, so that none refers to a window that is
    // gone.
    for (DeviceContext& dc : state.dcs) {
        if (dc.in_use && dc.window == handle) {
            dc = DeviceContext{};
        }
    }
    drop_record(*window);
    // The focus may rest on another window, either from before or because a procedure moved it
    // during the messages; then it stays there.
    if (state.focus == 0) {
        HWND next = next_focus(0);
        if (next != 0) {
            activate(next);
        }
    }
    return true;
}

void maximise(HWND handle) {
    WindowRecord* window = find(handle);
    if (window == nullptr || window->info.maximised) {
        return;
    }
    Window& info = change(*window);
    info.restored = info.rect;
    // Set before the rectangle changes, because the WM_SIZE that follows reads it to report
    // SIZE_MAXIMIZED.
    info.maximised = true;
    set_window_rect(handle, RECT{0, 0, screen_width(), screen_height()});
}

void restore(HWND handle) {
    WindowRecord* window = find(handle);
    if (window == nullptr || !window->info.maximised) {
        return;
    }
    // Cleared first, so that the WM_SIZE sent by set_window_rect says SIZE_RESTORED.
    change(*window).maximised = false;
    set_window_rect(handle, window->info.restored);
}

void set_screen(int cols, int rows) {
    cols = std::clamp(cols, 0, max_screen_cols);
    rows = std::clamp(rows, 0, max_screen_rows);
    // A requested size is compared in whole cells. With cells 8 wide, a requested width of 645
    // matches 80 columns, and the screen keeps 645 where the columns alone would give 640. Both
    // directions must match, and the request is cleared below, so it serves one resize.
    bool asked =
        state.resize_width / cell_width == cols && state.resize_height / cell_height == rows;
    state.screen_width = asked ? state.resize_width : static_cast<int16_t>(cols * cell_width);
    state.screen_height = asked ? state.resize_height : static_cast<int16_t>(rows * cell_height);
    state.resize_width = 0;
    state.resize_height = 0;
}

// Unset, empty and "merged" all choose merged paints. Any other name but "each" fails, leaving the
// mode as it was, and start then gives up before touching the display.
bool read_paint_setting(std::string& why) {
    const char* setting = posix::setting("WRSH_PAINT");
    std::string_view name = setting != nullptr ? setting : "";
    if (name != "" && name != "each" && name != "merged") {
        why = "unknown paint mode \"" + std::string(name) + "\" in WRSH_PAINT (each or merged)";
        return false;
    }
    state.paint_each = name == "each";
    return true;
}

void drop_all() {
    state.classes.clear();
    for (std::unique_ptr<WindowRecord>& window : state.windows) {
        // Slot 0 and the slots of destroyed windows are empty.
        if (window) {
            drop_region(*window);
        }
    }
    state.windows.clear();
    state.windows.emplace_back();  // handle 0 is never a window
    closable_windows = 0;
    state.stack.clear();
    state.focus = 0;
    state.dcs = {};
    state.caret = Caret{};
    state.queue.clear();
    state.metric_overridden = {};
    pacer.idle_waits = 0;
    state.fail_register = 0;
    state.fail_create = 0;
    state.boxes.clear();
    pacer.empty_peeks = 0;
    pacer.input_hint = false;
    pacer_end_quiet_run();
    close_requested = 0;
    state.close_reason = display::CloseReason::leave;
    forget_frames();
    note_activity();  // everything starts again, and the next frame shows it
}

}  // namespace win::core

namespace win {

using namespace core;

// The pointer leads into the window's record, so it must not be kept past the window's
// destruction. Null for a handle with no window.
Window* find_window(HWND window) {
    WindowRecord* w = find(window);
    return w != nullptr ? &w->info : nullptr;
}

void mark_message_box(HWND window) {
    WindowRecord* w = find(window);
    // A second call changes nothing; otherwise the window would be taken off the count twice.
    if (w != nullptr && !w->info.message_box) {
        change(*w).message_box = true;
        closable_windows = closable_windows - 1;
    }
}

// Goes through the stack twice, ordinary windows first and message boxes second. A stack of window
// 1, box 2, window 3 gives 1, 3, 2.
std::vector<Window*> windows_bottom_to_top() {
    std::vector<Window*> out;
    // Message boxes are drawn above every other window.
    for (int boxes = 0; boxes < 2; ++boxes) {
        for (HWND handle : state.stack) {
            WindowRecord* w = find(handle);
            if (w != nullptr && w->info.visible && w->info.message_box == (boxes == 1)) {
                out.push_back(&w->info);
            }
        }
    }
    return out;
}

HWND active_window() {
    return state.focus;
}

// The window is raised even when it already has the focus, but then no message is sent. Otherwise
// the focus moves first, the old window hears of it, and then the new one.
void activate(HWND window) {
    WindowRecord* w = find(window);
    if (w == nullptr) {
        return;
    }
    raise(window);
    HWND old = state.focus;
    if (old == window) {
        return;
    }
    set_focus(window);
    if (find(old) != nullptr) {
        send(old, WM_KILLFOCUS, window, 0);
    }
    // The old window's procedure may have moved the focus on or destroyed this window; WM_SETFOCUS
    // would then be wrong.
    if (state.focus == window && find(window) != nullptr) {
        send(window, WM_SETFOCUS, old, 0);
    }
}

// Unlike hiding or destroying, this picks no successor: the focus stays at 0 until a window is
// activated.
void deactivate(HWND window) {
    if (state.focus != window || find(window) == nullptr) {
        return;
    }
    set_focus(0);
    send(window, WM_KILLFOCUS, 0, 0);
}

void set_window_rect(HWND window, const RECT& rect) {
    // Comes before the rectangle changes, so that paint still owed is drawn at the old size. The
    // record is looked up afterwards because that painting runs procedures.
    gate::enter(Reach::observes, window);
    WindowRecord* w = find(window);
    if (w == nullptr) {
        return;
    }
    // The old size has to be taken before the rectangle changes, as client_changed compares
    // against it.
    int16_t width = client_width(*w);
    int16_t height = client_height(*w);
    change(*w).rect = rect;
    client_changed(window, width, height);
}

int16_t screen_width() {
    return state.screen_width;
}
int16_t screen_height() {
    return state.screen_height;
}

bool desktop_bars() {
    return state.desktop_bars;
}

int16_t metric(int16_t index) {
    if (index < 0 || static_cast<size_t>(index) >= metric_count) {
        return 0;
    }
    // An override wins over the computed value, even for the screen size. An index out of range or
    // not listed below gives 0.
    if (state.metric_overridden[index]) {
        return state.metric_override[index];
    }
    switch (index) {
        case SM_CXSCREEN:
            return screen_width();
        case SM_CYSCREEN:
            return screen_height();
        case SM_CXVSCROLL:
            return static_cast<int16_t>(frame::vbar_cols() * cell_width);
        case SM_CYHSCROLL:
        case SM_CYCAPTION:
            return cell_height;
    }
    return 0;
}

bool start(std::unique_ptr<display::Display> display, std::string& why) {
    // Ends a system that is still running; without one it does nothing.
    stop();
    if (!read_paint_setting(why)) {
        return false;
    }
    // Before the display takes the terminal over, so that the note stays readable.
    std::string unusable;
    if (!kernel::start_instances(false, display->screen_identity(), unusable)) {
        note_without_registry(unusable);
        kernel::start_instances(true, "", unusable);
    }
    // From here on a failure has to undo the steps before it: the instances are stopped, and the
    // display too once it has started.
    if (!display->start(why)) {
        kernel::stop_instances();
        return false;
    }
    share_classes();
    if (!open_wake_pipe()) {
        why = "cannot create the window system's wake-up pipe";
        kernel::stop_instances();
        display->stop();
        return false;
    }
    // The display changes owner only after the last step that can fail, so a failed start leaves
    // state.display as it was.
    state.display = std::move(display);
    log::enabled = false;
    set_screen(state.display->cols(), state.display->rows());
    display::WindowOutput* windows = state.display->shown_windows();
    state.desktop_bars = windows != nullptr && windows->draws_scroll_bars();
    // stop leaves the windows, classes and queue of the last run in place; they are cleared here.
    // The screen size set above is not affected.
    drop_all();
    kernel::reset_memory();
    state.started = true;
    return true;
}

void stop() {
    if (!state.started) {
        return;
    }
    // Cleared first, so that a stop called again from a procedure during the steps below returns
    // at once.
    state.started = false;
    gate::enter(Reach::everything);
    // Windows still open when the program ends (also one whose destruction ends it) are
    // reported as destroyed, so a batch run prints its last screen either way.
    for (HWND handle : std::vector<HWND>(state.stack)) {
        if (WindowRecord* w = find(handle)) {
            report_destroyed(*w);
        }
    }
    present();
    // The display object is stopped but kept, so current_display still returns it until the next
    // start replaces it.
    state.display->stop();
    kernel::stop_instances();
}

display::Display* current_display() {
    return state.display.get();
}

HINSTANCE this_instance() {
    return kernel::this_instance();
}
HINSTANCE previous_instance() {
    return kernel::previous_instance();
}

}  // namespace win

using namespace win::core;

BOOL RegisterClass(const WNDCLASS* wc) {
    win::log::call("RegisterClass", wc);
    if (wc == nullptr) {
        return FALSE;
    }
    // Each count makes one call fail: at 2, the next two registrations return FALSE and the third
    // goes through.
    if (state.fail_register > 0) {
        --state.fail_register;
        return FALSE;
    }
    // Only this instance's list is searched, so a class of the previous instance can be registered
    // anew unless CreateWindow has already fetched it.
    if (wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
        find_class(wc->lpszClassName) != nullptr) {
        return FALSE;
    }
    state.classes.push_back(ClassRecord{wc->lpszClassName, *wc});
    return TRUE;
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    win::log::call("LoadIcon", instance, name);
    return 0;  // the program carries no resources
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    win::log::call("LoadCursor", instance, name);
    return (instance == 0 && name == IDC_ARROW) ? arrow_cursor : 0;
}

HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param) {
    gate::call(Reach::marks, 0, "CreateWindow", class_name, window_name, style, x, y, width, height,
               parent, menu, instance, static_cast<const void*>(param));
    if (state.fail_create > 0) {
        --state.fail_create;
        return 0;
    }
    ClassRecord* c = find_class(class_name);
    if (c == nullptr) {
        c = class_of_previous_instance(class_name);
    }
    // The highest handle is 0xFFFF. As slots are not reused, the limit counts the windows created
    // since start, not those still open.
    if (c == nullptr || state.windows.size() > 0xFFFF) {
        return 0;
    }
    auto window = std::make_unique<WindowRecord>();
    // The table begins with the empty slot 0, so the first window gets handle 1.
    HWND handle = static_cast<HWND>(state.windows.size());
    window->info.handle = handle;
    window->info.title = window_name != nullptr ? window_name : "";
    window->info.style = style;
    window->info.rect = on_screen(x, y, width, height);
    window->proc = c->wc.lpfnWndProc;
    window->brush = c->wc.hbrBackground;
    window->class_style = c->wc.style;
    add_record(std::move(window));
    closable_windows = closable_windows + 1;
    // Looked up by handle, because the local pointer is empty after the move.
    fit_surface(*find(handle));
    return handle;
}

BOOL ShowWindow(HWND window, int16_t show) {
    gate::call(Reach::observes, window, "ShowWindow", window, show);
    // The full name is needed because the parameter show hides the function.
    return win::core::show(window, show) ? TRUE : FALSE;
}

void UpdateWindow(HWND window) {
    gate::call(Reach::paints, window, "UpdateWindow", window);
    update(window);
}

BOOL DestroyWindow(HWND window) {
    gate::call(Reach::observes, window, "DestroyWindow", window);
    return destroy(window) ? TRUE : FALSE;
}

void SetWindowText(HWND window, LPCSTR text) {
    gate::call(Reach::marks, window, "SetWindowText", window, text);
    if (WindowRecord* w = find(window)) {
        change(*w).title = text != nullptr ? text : "";
    }
}

int16_t GetSystemMetrics(int16_t index) {
    win::log::call("GetSystemMetrics", index);
    return win::metric(index);
}
