// The message queue: display input turned into messages, posted messages in order, paint
// messages synthesised from update regions, synchronous sending, and the idle wait that keeps a
// program polling the queue from burning a CPU.
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/win/call_log.h"
#include "platform/win/frame/frame.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"
#include "platform/win/windows/core.h"

namespace win::core {
namespace {

using Clock = std::chrono::steady_clock;

// Key messages carry, besides the repeat count 1 and the Alt flag (bit 29) of the platform, the
// byte the key produces in bits 16-23 (where a keyboard would put its scan code) and bit 25 set
// when it produces one, so that TranslateMessage needs no keyboard state.
constexpr LPARAM key_has_char = 1 << 25;
constexpr LPARAM key_alt = 1 << 29;

// Empty peeks in a row, with nothing drawn or changed between them, after which the program is
// taken to be waiting: the screen is presented and the next empty peek sleeps.
constexpr int idle_after = 256;
constexpr int idle_sleep_ms = 5;
// A program that stays idle sleeps longer: input ends the sleep at once, so only an answer to
// another instance and a close signal wait for its end.
constexpr int idle_long_sleep_ms = 50;
// While busy, the display's input is looked at about once a millisecond and the screen
// presented at most about 60 times a second. The clock is read on every 64th peek only.
constexpr auto look_interval = std::chrono::microseconds(1000);
constexpr auto present_interval = std::chrono::microseconds(16000);

// A message filter of 0, 0 takes every message.
inline bool in_filter(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool matches(const MSG& m, HWND window, UINT first, UINT last) {
    return (window == 0 || m.hwnd == window) && in_filter(m.message, first, last);
}

// A message's time: milliseconds of the monotonic clock, kept as the last reading so that a
// paint message, which is made once per write, reuses it instead of reading the clock.
DWORD to_ms(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    return static_cast<DWORD>(ms.count());
}

MSG make_msg(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    state.message_time = to_ms(Clock::now());
    return MSG{window, message, wparam, lparam, state.message_time, POINT{0, 0}};
}

MSG make_paint_msg(HWND window) {
    return MSG{window, WM_PAINT, 0, 0, state.message_time, POINT{0, 0}};
}

// The byte of the system font's code page that a typed character stands for; none when the page
// lacks it, so that it is not typed as another character. Characters below 256 are bytes as
// they are (Latin-1), as batch input passes on a byte that is not UTF-8.
std::optional<uint8_t> key_byte(int16_t ch) {
    if (ch < 0x100) {
        return static_cast<uint8_t>(ch);
    }
    return codepage::from_unicode(codepage::Page::ansi1252, static_cast<char32_t>(ch));
}

void key_event(const display::Event& e) {
    if (state.focus == 0) {
        return;
    }
    LPARAM lparam = 1;
    std::optional<uint8_t> byte = e.ch >= 0 ? key_byte(e.ch) : std::nullopt;
    if (byte) {
        lparam |= key_has_char | (static_cast<LPARAM>(*byte) << 16);
    } else if (e.vk == 0) {
        return;  // a character the page lacks, on no key of its own
    }
    if (e.alt) {
        lparam |= key_alt;
    }
    post(state.focus, e.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, e.vk, lparam);
}

// The topmost visible window that is not a message box (0 for none).
HWND top_window() {
    for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
        WindowRecord* w = find(*it);
        if (w != nullptr && w->info.visible && !w->info.message_box) {
            return *it;
        }
    }
    return 0;
}

// A close request goes to the active top-level window, as its close box would send it.
void close_event() {
    WindowRecord* w = find(state.focus);
    HWND target = (w == nullptr || w->info.message_box) ? top_window() : state.focus;
    if (target != 0) {
        post(target, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void apply(const display::Event& e) {
    using Kind = display::Event::Kind;
    if (e.window != 0 && e.kind != Kind::key) {
        window_event(e);
        return;
    }
    switch (e.kind) {
        case Kind::key:
            key_event(e);
            break;
        case Kind::close:
            close_event();
            break;
        case Kind::resize:
            set_screen(e.cols, e.rows);
            note_activity();
            frame::screen_resized();
            break;
        default:
            frame::mouse(e);
            break;
    }
}

void take_signal_close() {
    close_requested = 0;
    char drain[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    close_event();
}

// Looks at the display's input when a test queued some or about a millisecond has passed.
void poll_input() {
    if (state.input_hint) {
        take_input();
        return;
    }
    if ((++state.peek_calls & 63) != 0) {
        return;
    }
    Clock::time_point now = Clock::now();
    state.message_time = to_ms(now);
    if (now - state.last_look >= look_interval) {
        take_input();
        kernel::serve_instance_requests();
        if (now - state.last_present >= present_interval) {
            present(false);
        }
    }
}

// Merged paints: every window the queue would paint now is owed its paint instead.
void owe_paints(HWND window) {
    for (HWND handle : state.stack) {
        WindowRecord* w = find(handle);
        if (w != nullptr && w->info.visible && !w->update.empty() &&
            (window == 0 || window == handle)) {
            w->paint_owed = true;
        }
    }
}

void note_empty_peek() {
    if (state.activity != state.activity_seen) {
        state.activity_seen = state.activity;
        state.empty_peeks = 0;
        return;
    }
    if (++state.empty_peeks >= idle_after) {
        state.empty_peeks = 0;
        idle_wait();
    }
}

}  // namespace

LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT && message != WM_ERASEBKGND) {
        paint_pending_now(window);
    }
    WindowRecord* w = find(window);
    if (w == nullptr || w->proc == nullptr) {
        return 0;
    }
    return w->proc(window, message, wparam, lparam);
}

bool post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window != 0 && find(window) == nullptr) {
        return false;
    }
    state.queue.push_back(make_msg(window, message, wparam, lparam));
    note_activity();
    return true;
}

void take_input() {
    state.input_hint = false;
    state.last_look = Clock::now();
    if (!state.display) {
        return;
    }
    // The buffer is lent out while its events are applied: a handler that takes input again
    // (a message box's loop, say) fills another one.
    std::vector<display::Event> events;
    events.swap(state.events);
    events.clear();
    if (state.display->take_events(events)) {
        for (const display::Event& e : events) {
            apply(e);
        }
    }
    events.clear();
    if (events.capacity() > state.events.capacity()) {
        state.events.swap(events);
    }
    frame::repeat_scroll();
}

bool peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    poll_input();
    if (close_requested) {
        take_signal_close();
    }
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (matches(*it, window, first, last)) {
            *msg = *it;
            if (remove & PM_REMOVE) {
                state.queue.erase(it);
            }
            state.empty_peeks = 0;
            return true;
        }
    }
    if (state.paint_requested && in_filter(WM_PAINT, first, last)) {
        if (window == 0) {
            state.paint_requested = false;  // what this peek does not find, no window needs
        }
        if (!state.paint_each) {
            owe_paints(window);
        } else if (HWND target = paint_target(window)) {
            state.paint_requested = true;  // the region stays until the paint validates it
            *msg = make_paint_msg(target);
            state.empty_peeks = 0;
            return true;
        }
    }
    note_empty_peek();
    return false;
}

bool translate(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) ||
        (msg->lParam & key_has_char) == 0) {
        return false;
    }
    UINT message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    WPARAM byte = static_cast<WPARAM>((msg->lParam >> 16) & 0xFF);
    // The character comes next, before keys typed after this one.
    state.queue.push_front(make_msg(msg->hwnd, message, byte, msg->lParam));
    note_activity();
    return true;
}

LONG dispatch(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool drain_except_input() {
    // The platform's key messages run from WM_KEYDOWN to 0x0108, its mouse messages from
    // WM_MOUSEMOVE to 0x0209.
    auto is_input = [](const MSG& m) {
        return (m.message >= WM_KEYDOWN && m.message <= 0x0108) ||
               (m.message >= WM_MOUSEMOVE && m.message <= 0x0209);
    };
    bool any = false;
    for (;;) {
        auto it = std::find_if_not(state.queue.begin(), state.queue.end(), is_input);
        if (it != state.queue.end()) {
            MSG msg = *it;
            state.queue.erase(it);
            dispatch(&msg);
        } else if (HWND target = paint_target(0)) {
            send(target, WM_PAINT, 0, 0);
        } else {
            return any;
        }
        any = true;
    }
}

bool drain() {
    bool any = false;
    MSG msg;
    while (peek(&msg, 0, 0, 0, PM_REMOVE)) {
        any = true;
        translate(&msg);
        dispatch(&msg);
    }
    return any;
}

void idle_wait() {
    ++state.idle_waits;
    present(true);
    bool still_idle = state.activity == state.activity_idle;
    state.activity_idle = state.activity;
    if (state.display) {
        state.display->wait(still_idle ? idle_long_sleep_ms : idle_sleep_ms, {});
    }
    take_input();
    // A waiting program still answers other instances: the busy path's turn for that never
    // comes while every peek finds nothing within a millisecond of the last look.
    kernel::serve_instance_requests();
}

}  // namespace win::core

namespace win {

using namespace core;

bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return post(window, message, wparam, lparam);
}

void modal_pass() {
    take_input();
    if (!drain()) {
        idle_wait();
    }
}

// Waits in slices, so that other instances' requests are answered during a long wait too.
constexpr int serve_slice_ms = 50;

short serve_until_ready(int fd, short events, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        take_input();
        drain();
        // The drain's last peek found nothing, but this is no idle program: it waits for the
        // host, below, with the host's descriptor. Counted, such peeks would reach the idle wait,
        // which waits for input alone and so, in batch mode, closes the window at the end of
        // standard input while the host may still answer.
        state.empty_peeks = 0;
        // Data that is already there is taken without showing the screen first: a fast stream
        // refills its buffer through here, and frames are rate-limited by the peeks meanwhile.
        pollfd ready{fd, events, 0};
        if (poll(&ready, 1, 0) > 0 && ready.revents != 0) {
            return ready.revents;
        }
        present(true);
        int slice = serve_slice_ms;
        if (timeout_ms >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            slice = static_cast<int>(std::clamp<long long>(left.count(), 0, serve_slice_ms));
        }
        pollfd fds[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
        size_t count = wake_pipe[0] >= 0 ? 2 : 1;
        if (state.display) {
            state.display->wait(slice, std::span<pollfd>(fds, count));
        } else {
            poll(fds, count, slice);
        }
        kernel::serve_instance_requests();
        if (fds[0].revents != 0) {
            return fds[0].revents;
        }
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
    }
}

bool request_close_from_signal() {
    if (closable_windows == 0) {
        return false;
    }
    close_requested = 1;
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        static_cast<void>(ignored);
    }
    return true;
}

}  // namespace win

using namespace win::core;

// The peek of a program streaming output: nothing queued, no input or signal to look at, no
// paint to find, no look at the clock due, and something drawn since the last peek, so that the
// program is not idle. It finds nothing, as peek would, without peek's work.
static bool quiet_peek() {
    if (!state.queue.empty() || state.input_hint || state.paint_requested || close_requested ||
        ((state.peek_calls + 1) & 63) == 0 || state.activity == state.activity_seen) {
        return false;
    }
    ++state.peek_calls;
    state.activity_seen = state.activity;
    state.empty_peeks = 0;
    return true;
}

// Out of line, so that a caller's loop around PeekMessage sets up its frame only when a peek
// has something to look at.
[[gnu::noinline]] static BOOL full_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!peek(msg, window, first, last, remove)) {
        return FALSE;
    }
    win::log::call("PeekMessage", static_cast<const void*>(msg), window, first, last, remove);
    return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    return quiet_peek() ? FALSE : full_peek(msg, window, first, last, remove);
}

BOOL TranslateMessage(const MSG* msg) {
    win::log::call("TranslateMessage", static_cast<const void*>(msg));
    return translate(msg) ? TRUE : FALSE;
}

LONG DispatchMessage(const MSG* msg) {
    win::log::call("DispatchMessage", static_cast<const void*>(msg));
    return dispatch(msg);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    win::log::call("SendMessage", window, message, wparam, lparam);
    return send(window, message, wparam, lparam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    win::log::call("PostMessage", window, message, wparam, lparam);
    return post(window, message, wparam, lparam) ? TRUE : FALSE;
}
