// The frame of windows: drawing the caption, border and scroll bars, and the mouse on them.
#include "platform/win/frame/frame.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "platform/win/frame/frame_box.h"
#include "platform/win/frame/frame_geometry.h"

namespace win::frame {
namespace {

using display::Role;

// Glyphs of the frame.
constexpr char32_t glyph_close = U'×';
constexpr char32_t glyph_maximise = U'▲';
constexpr char32_t glyph_restore = U'↕';
constexpr char32_t glyph_up = U'▲';
constexpr char32_t glyph_down = U'▼';
constexpr char32_t glyph_left = U'◄';
constexpr char32_t glyph_right = U'►';
constexpr char32_t glyph_track = U'░';
constexpr char32_t glyph_thumb = U'█';

// An arrow or page area held down repeats its action, as a keyboard repeats a held key.
using Clock = std::chrono::steady_clock;
constexpr auto repeat_delay = std::chrono::milliseconds(400);
constexpr auto repeat_interval = std::chrono::milliseconds(50);

// What a pressed mouse button is doing until it is released.
enum class Action : uint8_t {
    none,
    scroll,        // an arrow or page area: SB_ENDSCROLL at release
    thumb,         // dragging a thumb
    move,          // dragging a caption
    close_box,     // pressed on the close box: closes when released there
    maximise_box,  // likewise for the maximise box
    box_button,    // a message box's button, handled by the box
};

struct Mouse {
    Action action = Action::none;
    HWND window = 0;
    int16_t bar = SB_VERT;
    int thumb = 0;         // the dragged thumb's place: n of BarParts::thumb_at
    int grab = 0;          // pixels from the thumb's start to where it was taken
    int16_t position = 0;  // the position that place stands for
    int grab_col = 0;      // where a caption drag started
    int grab_row = 0;
    RECT start{};  // the window's rectangle when it started
    // A held arrow or page area: its part, its scroll code, where the pointer is now and when
    // the action repeats.
    Hit part = Hit::none;
    WPARAM code = 0;
    Spot spot;
    Clock::time_point next_repeat{};
};

Mouse mouse_state;

// A horizontal edge of the border along `row`, with its corners.
void draw_edge(const CellRect& c, int row, char32_t left, char32_t right, Canvas& canvas) {
    put(canvas, c.left, row, left, Role::frame);
    for (int col = c.left + 1; col < c.right - 1; ++col) {
        put(canvas, col, row, U'─', Role::frame);
    }
    put(canvas, c.right - 1, row, right, Role::frame);
}

void draw_border(const Window& window, Canvas& canvas) {
    CellRect c = window_cells(window);
    int top = has_caption(window) ? c.top + 1 : c.top;
    for (int row = top; row < c.bottom - 1; ++row) {
        put(canvas, c.left, row, U'│', Role::frame);
        put(canvas, c.right - 1, row, U'│', Role::frame);
    }
    draw_edge(c, c.bottom - 1, U'└', U'┘', canvas);
    if (!has_caption(window)) {
        draw_edge(c, c.top, U'┌', U'┐', canvas);
    }
}

// The caption row: the title centred between the left edge and the boxes, then the boxes.
void draw_caption(const Window& window, bool active, Canvas& canvas) {
    CellRect c = window_cells(window);
    Role role = active ? Role::caption_active : Role::caption_inactive;
    for (int col = c.left; col < c.right; ++col) {
        put(canvas, col, c.top, U' ', role);
    }
    int end = c.right - (has_border(window) ? 1 : 0);
    int close = close_box_col(window);
    int maximise = maximise_box_col(window);
    if (maximise >= 0) {
        end = maximise;
    } else if (close >= 0) {
        end = close;
    }
    int room = end - c.left - 2;
    std::string_view title = window.title;
    if (room > 0) {
        int length = std::min(static_cast<int>(title.size()), room);
        int start = c.left + 1 + (room - length) / 2;
        for (int i = 0; i < length; ++i) {
            put(canvas, start + i, c.top, text_char(title[i]), role);
        }
    }
    if (close >= 0) {
        put(canvas, close, c.top, glyph_close, Role::caption_button);
    }
    if (maximise >= 0) {
        put(canvas, maximise, c.top, window.maximised ? glyph_restore : glyph_maximise,
            Role::caption_button);
    }
}

// Where the thumb of a bar is shown: n of BarParts::thumb_at.
int shown_thumb(const Window& window, int16_t bar, int positions) {
    const Mouse& m = mouse_state;
    if (m.action == Action::thumb && m.window == window.handle && m.bar == bar) {
        return m.thumb;
    }
    return thumb_offset(bar_state(window, bar), positions);
}

// The cells under desktop bars, which the display draws over.
void blank_bar(const BarLayout& layout, Canvas& canvas) {
    for (int i = 0; i < layout.length; ++i) {
        for (int j = 0; j < layout.breadth; ++j) {
            int col, row;
            bar_cell(layout, i, col, row);
            put(canvas, layout.vertical ? col + j : col, layout.vertical ? row : row + j, U' ',
                Role::scroll_track);
        }
    }
}

void draw_bar(const Window& window, int16_t bar, Canvas& canvas) {
    BarLayout layout = bar_layout(window, bar);
    if (!layout.shown) {
        return;
    }
    if (desktop_bars()) {
        blank_bar(layout, canvas);
        return;
    }
    int track = layout.track_length();
    int thumb = shown_thumb(window, bar, track);
    for (int i = 0; i < layout.length; ++i) {
        int col, row;
        bar_cell(layout, i, col, row);
        if (layout.length >= 2 && (i == 0 || i == layout.length - 1)) {
            char32_t arrow = layout.vertical ? (i == 0 ? glyph_up : glyph_down)
                                             : (i == 0 ? glyph_left : glyph_right);
            put(canvas, col, row, arrow, Role::scroll_arrow);
        } else if (track > 0 && i - 1 == thumb) {
            put(canvas, col, row, glyph_thumb, Role::scroll_thumb);
        } else {
            put(canvas, col, row, glyph_track, Role::scroll_track);
        }
    }
}

// The cell where both bars meet, and any inner cell neither bar nor client area covers.
void fill_inner(const Window& window, Canvas& canvas) {
    CellRect inner = inner_cells(window);
    int bottom = std::min(inner.bottom, canvas.clip.bottom);
    for (int row = std::max(inner.top, canvas.clip.top); row < bottom; ++row) {
        for (int col = inner.left; col < inner.right; ++col) {
            put(canvas, col, row, U' ', window.message_box ? Role::box_text : Role::frame);
        }
    }
}

// Posting keeps the order of an action's messages and lets the window handle them from the
// queue, as it handles keys; nothing runs inside the mouse event's own delivery.
void post_scroll(HWND window, int16_t bar, WPARAM code, int16_t position = 0) {
    UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    post_message(window, message, code, MAKELPARAM(static_cast<WORD>(position), 0));
}

void post_command(HWND window, WPARAM command) {
    post_message(window, WM_SYSCOMMAND, command, 0);
}

WPARAM maximise_command(const Window& window) {
    return window.maximised ? SC_RESTORE : SC_MAXIMIZE;
}

// The topmost window whose cells hold (col, row); a running message box hides every other window
// from the mouse.
Window* window_at(int col, int row) {
    if (HWND box = box::running()) {
        Window* w = find_window(box);
        return w && window_cells(*w).contains(col, row) ? w : nullptr;
    }
    std::vector<Window*> windows = windows_bottom_to_top();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (window_cells(**it).contains(col, row)) {
            return *it;
        }
    }
    return nullptr;
}

// The end of a scroll-bar action: a thumb stays where it was dragged to.
void end_scroll(const Mouse& m) {
    if (m.action == Action::thumb) {
        post_scroll(m.window, m.bar, SB_THUMBPOSITION, m.position);
    }
    if (m.action == Action::scroll || m.action == Action::thumb) {
        post_scroll(m.window, m.bar, SB_ENDSCROLL);
    }
}

// Ends what the button was doing when a press arrives without the release before it (a
// terminal may lose a release).
void abandon_action() {
    Mouse& m = mouse_state;
    if (find_window(m.window)) {
        end_scroll(m);
    }
    m.action = Action::none;
}

void start_action(Action action, const Window& window, int16_t bar) {
    mouse_state.action = action;
    mouse_state.window = window.handle;
    mouse_state.bar = bar;
}

// The scroll code each arrow and page area of a bar sends.
constexpr std::pair<Hit, WPARAM> scroll_codes[] = {
    {Hit::arrow_up, SB_LINEUP},
    {Hit::arrow_down, SB_LINEDOWN},
    {Hit::page_up, SB_PAGEUP},
    {Hit::page_down, SB_PAGEDOWN},
};

// Where an event of the mouse is: its cell, and its pixel on desktop bars (the cell's corner
// elsewhere, where parts keep to cells).
Spot spot_of(const display::Event& event) {
    if (desktop_bars()) {
        return Spot{event.col, event.row, event.x, event.y};
    }
    return Spot{event.col, event.row, event.col * cell_width, event.row * cell_height};
}

void press_bar(const Window& window, const HitResult& hit, const display::Event& event) {
    for (auto [part, code] : scroll_codes) {
        if (part == hit.hit) {
            post_scroll(window.handle, hit.bar, code);
            start_action(Action::scroll, window, hit.bar);
            Mouse& m = mouse_state;
            m.part = part;
            m.code = code;
            m.spot = spot_of(event);
            m.next_repeat = Clock::now() + repeat_delay;
        }
    }
}

void press_thumb(const Window& window, int16_t bar, const display::Event& event) {
    const ScrollBarState& state = bar_state(window, bar);
    BarParts parts = bar_parts(bar_layout(window, bar));
    Spot spot = spot_of(event);
    start_action(Action::thumb, window, bar);
    mouse_state.thumb = thumb_offset(state, parts.positions());
    mouse_state.grab = (bar == SB_VERT ? spot.y : spot.x) - parts.thumb_at(mouse_state.thumb);
    mouse_state.position = state.pos;
}

void press_caption(const Window& window, const display::Event& event) {
    if (window.maximised) {
        return;
    }
    start_action(Action::move, window, SB_VERT);
    mouse_state.grab_col = event.col;
    mouse_state.grab_row = event.row;
    mouse_state.start = window.rect;
}

bool press(Window& window, const display::Event& event) {
    if (window.handle != active_window() && !window.message_box) {
        activate(window.handle);
    }
    HitResult hit = hit_test(window, spot_of(event));
    bool twice = event.kind == display::Event::Kind::mouse_double;
    switch (hit.hit) {
        case Hit::none:
        case Hit::client:
            return false;
        case Hit::caption:
            if (twice && has_maximise_box(window)) {
                post_command(window.handle, maximise_command(window));
            } else {
                press_caption(window, event);
            }
            return true;
        case Hit::close_box:
            start_action(Action::close_box, window, SB_VERT);
            return true;
        case Hit::maximise_box:
            start_action(Action::maximise_box, window, SB_VERT);
            return true;
        case Hit::thumb:
            press_thumb(window, hit.bar, event);
            return true;
        case Hit::border:
        case Hit::inner:  // a message box's text and buttons are here
            if (window.message_box && box::mouse(window, event)) {
                start_action(Action::box_button, window, SB_VERT);
            }
            return true;
        default:  // an arrow or a page area
            press_bar(window, hit, event);
            return true;
    }
}

// The thumb follows the pointer, held where it was taken.
void drag_thumb_to(const Window& window, const display::Event& event) {
    Mouse& m = mouse_state;
    BarParts parts = bar_parts(bar_layout(window, m.bar));
    Spot spot = spot_of(event);
    int pixel = (m.bar == SB_VERT ? spot.y : spot.x) - m.grab - parts.track_start();
    int positions = parts.positions();
    int offset = std::clamp(pixel >= 0 ? pixel / parts.step : 0, 0, std::max(positions - 1, 0));
    if (offset == m.thumb) {
        return;
    }
    m.thumb = offset;
    m.position = position_at(bar_state(window, m.bar), positions, offset);
    post_scroll(window.handle, m.bar, SB_THUMBTRACK, m.position);
}

// Moves the window by whole cells with the mouse, keeping its caption on the screen.
void move_to(const Window& window, const display::Event& event) {
    const Mouse& m = mouse_state;
    int dx = (event.col - m.grab_col) * cell_width;
    int dy = (event.row - m.grab_row) * cell_height;
    int width = m.start.right - m.start.left;
    int height = m.start.bottom - m.start.top;
    int left = std::clamp(m.start.left + dx, cell_width - width, screen_width() - cell_width);
    int top = std::clamp(m.start.top + dy, 0, screen_height() - cell_height);
    if (left == window.rect.left && top == window.rect.top) {
        return;
    }
    RECT rect{static_cast<int16_t>(left), static_cast<int16_t>(top),
              static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
    set_window_rect(window.handle, rect);
}

bool drag(const display::Event& event) {
    Mouse& m = mouse_state;
    Window* window = find_window(m.window);
    if (m.action == Action::none) {
        return false;
    }
    if (!window) {
        m.action = Action::none;
        return true;
    }
    if (m.action == Action::thumb) {
        drag_thumb_to(*window, event);
    } else if (m.action == Action::scroll) {
        m.spot = spot_of(event);
    } else if (m.action == Action::move) {
        move_to(*window, event);
    }
    return true;
}

bool release(const display::Event& event) {
    Mouse m = mouse_state;
    mouse_state.action = Action::none;
    Window* window = find_window(m.window);
    if (m.action == Action::none) {
        return false;
    }
    if (!window) {
        return true;
    }
    HitResult hit = hit_test(*window, spot_of(event));
    switch (m.action) {
        case Action::scroll:
        case Action::thumb:
            end_scroll(m);
            break;
        case Action::close_box:
            if (hit.hit == Hit::close_box) {
                request_close(m.window, display::CloseReason::leave);
            }
            break;
        case Action::maximise_box:
            if (hit.hit == Hit::maximise_box) {
                post_command(m.window, maximise_command(*window));
            }
            break;
        case Action::box_button:
            box::mouse(*window, event);
            break;
        default:
            break;
    }
    return true;
}

// Three lines per notch, to the window under the mouse, then the end of the action.
bool wheel(const display::Event& event) {
    Window* window = window_at(event.col, event.row);
    if (!window || (window->style & WS_VSCROLL) == 0) {
        return window != nullptr;
    }
    WPARAM code = event.kind == display::Event::Kind::wheel_up ? SB_LINEUP : SB_LINEDOWN;
    for (int i = 0; i < 3; ++i) {
        post_scroll(window->handle, SB_VERT, code);
    }
    post_scroll(window->handle, SB_VERT, SB_ENDSCROLL);
    return true;
}

// Where a window that is not maximised goes when the screen changes size: as far as needed to
// stay on it, and no larger than it.
RECT kept_on_screen(const RECT& rect) {
    int width = std::min(rect.right - rect.left, static_cast<int>(screen_width()));
    int height = std::min(rect.bottom - rect.top, static_cast<int>(screen_height()));
    int left = std::clamp(static_cast<int>(rect.left), 0, screen_width() - width);
    int top = std::clamp(static_cast<int>(rect.top), 0, screen_height() - height);
    return RECT{static_cast<int16_t>(left), static_cast<int16_t>(top),
                static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void draw(const Window& window, bool active, Canvas& canvas) {
    fill_inner(window, canvas);
    if (has_border(window)) {
        draw_border(window, canvas);
    }
    if (has_caption(window)) {
        draw_caption(window, active, canvas);
    }
    draw_bar(window, SB_VERT, canvas);
    draw_bar(window, SB_HORZ, canvas);
    if (window.message_box) {
        box::draw_body(window, canvas);
    }
}

display::BarView bar_view(const Window& window, int16_t bar) {
    BarLayout layout = bar_layout(window, bar);
    display::BarView view;
    if (!layout.shown) {
        return view;
    }
    BarParts parts = bar_parts(layout);
    view.shown = true;
    view.vertical = layout.vertical;
    int across = layout.across * (layout.vertical ? cell_width : cell_height);
    int breadth = layout.breadth * (layout.vertical ? cell_width : cell_height);
    view.x = layout.vertical ? across : parts.start;
    view.y = layout.vertical ? parts.start : across;
    view.width = layout.vertical ? breadth : parts.length;
    view.height = layout.vertical ? parts.length : breadth;
    view.arrow = parts.arrow;
    view.thumb = parts.thumb;
    if (parts.thumb > 0) {
        view.thumb_at =
            parts.thumb_at(shown_thumb(window, bar, parts.positions())) - parts.track_start();
    }
    return view;
}

Look look_of(const Window& window, bool active) {
    return Look{window.rect,
                window.style,
                window.maximised,
                window.message_box,
                active,
                window.title,
                window.hbar,
                window.vbar,
                shown_thumb(window, SB_HORZ, bar_parts(bar_layout(window, SB_HORZ)).positions()),
                shown_thumb(window, SB_VERT, bar_parts(bar_layout(window, SB_VERT)).positions())};
}

bool operator==(const Look& a, const Look& b) {
    auto same_bar = [](const ScrollBarState& p, const ScrollBarState& q) {
        return p.min == q.min && p.max == q.max && p.pos == q.pos;
    };
    return same(a.rect, b.rect) && a.style == b.style && a.maximised == b.maximised &&
           a.message_box == b.message_box && a.active == b.active && a.title == b.title &&
           same_bar(a.hbar, b.hbar) && same_bar(a.vbar, b.vbar) && a.hthumb == b.hthumb &&
           a.vthumb == b.vthumb;
}

void scroll_line(const Window& window, bool up) {
    if ((window.style & WS_VSCROLL) != 0) {
        post_scroll(window.handle, SB_VERT, up ? SB_LINEUP : SB_LINEDOWN);
        post_scroll(window.handle, SB_VERT, SB_ENDSCROLL);
    }
}

void repeat_scroll() {
    Mouse& m = mouse_state;
    if (m.action != Action::scroll) {
        return;
    }
    Clock::time_point now = Clock::now();
    Window* window = find_window(m.window);
    if (window == nullptr || now < m.next_repeat) {
        return;
    }
    // Only while the pointer stays on the part pressed: a page area held until the thumb reaches
    // the pointer stops there.
    HitResult hit = hit_test(*window, m.spot);
    if (hit.hit == m.part && hit.bar == m.bar) {
        post_scroll(m.window, m.bar, m.code);
    }
    m.next_repeat = now + repeat_interval;
}

Clock::time_point next_repeat() {
    const Mouse& m = mouse_state;
    // A window gone while its arrow is held repeats nothing more.
    bool held = m.action == Action::scroll && find_window(m.window) != nullptr;
    return held ? m.next_repeat : Clock::time_point::max();
}

bool mouse(const display::Event& event) {
    using Kind = display::Event::Kind;
    switch (event.kind) {
        case Kind::mouse_down:
        case Kind::mouse_double: {
            abandon_action();
            Window* window = window_at(event.col, event.row);
            if (!window) {
                return box::running() != 0;
            }
            return press(*window, event);
        }
        case Kind::mouse_drag:
            return drag(event);
        case Kind::mouse_up:
            return release(event);
        case Kind::wheel_up:
        case Kind::wheel_down:
            return wheel(event);
        default:
            return false;
    }
}

void screen_resized() {
    RECT screen{0, 0, screen_width(), screen_height()};
    for (Window* window : windows_bottom_to_top()) {
        if (window->message_box) {
            continue;
        }
        RECT rect = window->maximised ? screen : kept_on_screen(window->rect);
        if (!same(rect, window->rect)) {
            set_window_rect(window->handle, rect);
        }
    }
    box::recentre();
}

}  // namespace win::frame
