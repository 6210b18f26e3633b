// The message queue: display input turned into messages, posted messages in order, paint
// messages synthesised from update regions, synchronous sending, and the waits, paced by the
// rules of pacer.h.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>

#include "platform/win/frame/frame.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {
namespace {

// Key messages carry, besides the repeat count 1 and the Alt flag (bit 29) of the platform, the
// byte the key produces in bits 16-23 (where a keyboard would put its scan code) and bit 25 set
// when it produces one, so that TranslateMessage needs no keyboard state.
constexpr LPARAM key_has_char = 1 << 25;
constexpr LPARAM key_alt = 1 << 29;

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

// Every message joins the queue here (at its end, or first); the queue is a source of the peek,
// so the quiet run ends and the next peek finds it.
void enqueue(const MSG& msg, bool first) {
    if (first) {
        state.queue.push_front(msg);
    } else {
        state.queue.push_back(msg);
    }
    pacer_end_quiet_run();
    note_activity();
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

// A display's key codes are the program's virtual keys: they pass through as they are.
static_assert(display::key::back == VK_BACK && display::key::tab == VK_TAB &&
              display::key::enter == VK_RETURN && display::key::escape == VK_ESCAPE &&
              display::key::space == VK_SPACE && display::key::page_up == VK_PRIOR &&
              display::key::page_down == VK_NEXT && display::key::end == VK_END &&
              display::key::home == VK_HOME && display::key::left == VK_LEFT &&
              display::key::up == VK_UP && display::key::right == VK_RIGHT &&
              display::key::down == VK_DOWN && display::key::del == VK_DELETE &&
              display::key::f4 == VK_F4);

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
void close_event(display::CloseReason why) {
    WindowRecord* w = find(state.focus);
    HWND target = (w == nullptr || w->info.message_box) ? top_window() : state.focus;
    if (target != 0) {
        request_close(target, why);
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
            close_event(e.reason);
            break;
        case Kind::resize:
            set_screen(e.cols, e.rows);
            frame::screen_resized();
            break;
        default:
            frame::mouse(e);
            break;
    }
}

void take_signal_close() {
    auto why = static_cast<display::CloseReason>(close_requested - 1);
    close_requested = 0;
    char drain[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    close_event(why);
}

// Looks at the display's input when a test queued some, or on the clock's turn when a look is
// due; then a busy program's frame is presented when one is due.
void poll_input() {
    if (pacer.input_hint) {
        take_input();
        return;
    }
    if (!pacer_clock_turn()) {
        return;
    }
    Clock::time_point now = Clock::now();
    state.message_time = to_ms(now);
    if (pacer_look_due(now)) {
        take_input();
        kernel::serve_instance_requests();
        if (pacer_frame_due(now)) {
            present();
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

// Whether any source a peek takes from has something: messages queued, input a test queued (the
// display's own is looked at on the clock's turn), a paint requested, a close signal. A new
// source belongs here and ends the quiet run when it gets something (pacer_end_quiet_run), or
// the quiet path (pacer.h) would skip it and peek would not look at it.
inline bool sources_pending() {
    return !state.queue.empty() || pacer.input_hint || state.paint_requested || close_requested;
}

// The first queued message `peek` takes, or none.
bool take_queued(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if (matches(*it, window, first, last)) {
            *msg = *it;
            if (remove & PM_REMOVE) {
                state.queue.erase(it);
            }
            return true;
        }
    }
    return false;
}

// Looks for a paint the queue has not yet found: with merged paints it becomes owed, with a
// paint per message it is the message.
bool find_paint(MSG* msg, HWND window, UINT first, UINT last) {
    if (!state.paint_requested || !in_filter(WM_PAINT, first, last)) {
        return false;
    }
    if (window == 0) {
        state.paint_requested = false;  // what this peek does not find, no window needs
    }
    if (!state.paint_each) {
        owe_paints(window);
    } else if (HWND target = paint_target(window)) {
        state.paint_requested = true;  // the region stays until the paint validates it
        *msg = make_paint_msg(target);
        return true;
    }
    return false;
}

// Sleeps in the display's wait until anything can have changed, or until `limit`: every source
// that is no descriptor of its own (a held arrow's repeat, an asker's time limit, a frame still
// to show) bounds the timeout, and every other one is a descriptor in the wait: the display's
// input, the signal pipe, other instances' sockets and the host's `hosts`, whose revents it
// fills. Other instances are answered after it, whatever woke it.
void wait_for_change(std::span<pollfd> hosts, Clock::time_point limit, display::Waiting why) {
    std::vector<pollfd>& fds = state.wait_fds;
    fds.assign(hosts.begin(), hosts.end());
    if (wake_pipe[0] >= 0) {
        fds.push_back(pollfd{wake_pipe[0], POLLIN, 0});
    }
    Clock::time_point due =
        std::min({limit, frame::next_repeat(), kernel::instance_descriptors(fds)});
    int timeout_ms = pacer_wait_timeout(Clock::now(), due);
    if (state.display) {
        state.display->wait(timeout_ms, fds, why);
    } else {
        poll(fds.data(), fds.size(), timeout_ms);
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        hosts[i].revents = fds[i].revents;
    }
    kernel::answer_instance_requests();
}

bool any_ready(std::span<const pollfd> fds) {
    return std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents != 0; });
}

// The procedure of `window` called with the message, past the gate.
LRESULT to_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowRecord* w = find(window);
    if (w == nullptr || w->proc == nullptr) {
        return 0;
    }
    return w->proc(window, message, wparam, lparam);
}

}  // namespace

void offer_quiet_run() {
    pacer_offer_quiet_run(sources_pending());
}

LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    gate::enter(reach_of(message), window);
    return to_procedure(window, message, wparam, lparam);
}

bool post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window != 0 && find(window) == nullptr) {
        return false;
    }
    enqueue(make_msg(window, message, wparam, lparam), false);
    return true;
}

void take_input() {
    pacer_note_look(Clock::now());
    if (!state.display) {
        return;
    }
    // The buffer is lent out while its events are applied: a handler that takes input again
    // (a message box's loop, say) fills another one.
    std::vector<display::Event> events;
    events.swap(state.events);
    events.clear();
    if (state.display->take_events(events)) {
        ++state.inputs_taken;
        note_activity();  // whatever the events change, a frame shows it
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
    pacer_end_quiet_run();
    poll_input();
    // Only what sources_pending reports is looked at, so that the quiet path skips nothing.
    if (sources_pending()) {
        if (close_requested) {
            take_signal_close();
        }
        if (take_queued(msg, window, first, last, remove) || find_paint(msg, window, first, last)) {
            pacer_note_found();
            return true;
        }
    }
    if (pacer_note_empty_peek(sources_pending())) {
        idle_wait();
    }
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
    enqueue(make_msg(msg->hwnd, message, byte, msg->lParam), true);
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
    ++pacer.idle_waits;
    present();
    wait_for_change({}, nothing_due, display::Waiting::for_input);
    take_input();
}

}  // namespace win::core

namespace win {

using namespace core;

bool post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return post(window, message, wparam, lparam);
}

void request_close(HWND window, display::CloseReason why) {
    state.close_reason = why;
    post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void modal_pass() {
    uint64_t inputs = state.inputs_taken;
    take_input();
    if (drain()) {
        return;
    }
    // Input this pass took may have ended the loop without a message (a click on a box's button
    // answers it at once): the loop looks before a pass sleeps.
    if (state.inputs_taken == inputs) {
        idle_wait();
    }
}

bool serve_until_ready(std::span<pollfd> fds, int timeout_ms) {
    Clock::time_point deadline =
        timeout_ms >= 0 ? Clock::now() + std::chrono::milliseconds(timeout_ms) : nothing_due;
    for (;;) {
        take_input();
        drain();
        // The drain's last peek found nothing, but this is no idle program: it waits for the
        // host, below, with the host's descriptors. Counted, such peeks would reach the idle wait,
        // which waits for input alone and so, in batch mode, closes the window at the end of
        // standard input while the host may still answer.
        pacer_note_found();
        // Data that is already there is taken without showing the screen first: a fast stream
        // refills its buffer through here, and frames are rate-limited by the peeks meanwhile.
        if (poll(fds.data(), fds.size(), 0) > 0) {
            return true;
        }
        present();
        wait_for_change(fds, deadline, display::Waiting::for_host);
        if (any_ready(fds)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
}

bool request_close_from_signal(display::CloseReason why) {
    if (closable_windows == 0) {
        return false;
    }
    close_requested = 1 + static_cast<std::sig_atomic_t>(why);
    pacer_end_quiet_run_from_signal();
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        static_cast<void>(ignored);
    }
    return true;
}

}  // namespace win

using namespace win::core;

// Out of line, so that a caller's loop around PeekMessage sets up its frame only when a peek
// has something to look at.
[[gnu::noinline]] static BOOL full_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!peek(msg, window, first, last, remove)) {
        return FALSE;
    }
    gate::call(Reach::marks, window, "PeekMessage", static_cast<const void*>(msg), window, first,
               last, remove);
    return TRUE;
}

// The peek of a program streaming output takes the quiet path (pacer.h).
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    return pacer_quiet_peek() ? FALSE : full_peek(msg, window, first, last, remove);
}

BOOL TranslateMessage(const MSG* msg) {
    gate::call(Reach::marks, 0, "TranslateMessage", static_cast<const void*>(msg));
    return translate(msg) ? TRUE : FALSE;
}

LONG DispatchMessage(const MSG* msg) {
    MSG none{};
    const MSG& m = msg != nullptr ? *msg : none;  // to no window
    gate::call(reach_of(m.message), m.hwnd, "DispatchMessage", static_cast<const void*>(msg));
    return to_procedure(m.hwnd, m.message, m.wParam, m.lParam);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    gate::call(reach_of(message), window, "SendMessage", window, message, wparam, lparam);
    return to_procedure(window, message, wparam, lparam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    gate::call(Reach::marks, window, "PostMessage", window, message, wparam, lparam);
    return post(window, message, wparam, lparam) ? TRUE : FALSE;
}
