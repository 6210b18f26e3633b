// Test controls of the window system on the headless display.
#include "platform/testing/testing.h"

#include <algorithm>
#include <memory>

#include "platform/display/headless/headless.h"
#include "platform/win/call_log.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

using namespace win::core;

namespace wintest {
namespace {

// The headless display reset() installed, while the window system still has it (starting on
// another display destroys it).
class TestDisplay;
// Does not own the display: state.display does. Null until the first reset(), so push(), beeps()
// and presents() test it, while the other users of headless() need a reset() before them.
TestDisplay* installed = nullptr;

class TestDisplay final : public display::Headless {
  public:
    using Headless::Headless;
    // Only the display on record clears the pointer; one destroyed after another took its place
    // leaves the newer record alone.
    ~TestDisplay() override {
        if (installed == this) {
            installed = nullptr;
        }
    }
};

display::Headless& headless() {
    return *installed;
}

// The event is queued before the pacer is told, so that it is there to be found when the pacer
// acts on the news.
void push(const display::Event& event) {
    if (installed == nullptr) {
        return;  // no test platform yet: reset() makes one
    }
    headless().push(event);
    pacer_input_queued();
}

void push_mouse(display::Event::Kind kind, int col, int row) {
    display::Event e;
    e.kind = kind;
    e.col = col;
    e.row = row;
    push(e);
}

}  // namespace

// Tears the old platform down before building the new one, since both use the same global state.
// The size is in pixels and the display gets whole cells: with cells 8 pixels wide, 640 and 645
// both give 80 columns, while state keeps the exact figure.
void reset(int16_t screen_width, int16_t screen_height) {
    // The old platform is dropped as it stands: no window hears of it.
    if (state.display) {
        state.display->stop();
        // Destroying a TestDisplay also clears `installed`, so events pushed from here until the
        // new display is recorded are dropped.
        state.display.reset();
    }
    state.started = false;
    win::kernel::stop_instances();
    auto display = std::make_unique<TestDisplay>(screen_width / cell_width,
                                                 screen_height / cell_height, false);
    std::string why;
    display->start(why);
    // The plain pointer is taken before the move below, which leaves `display` null.
    installed = display.get();
    state.display = std::move(display);
    state.screen_width = screen_width;
    state.screen_height = screen_height;
    state.desktop_bars = false;
    drop_all();
    win::kernel::reset_memory();
    win::kernel::start_instances(true, "", why);
    share_classes();
    // Stays false when the wake pipe cannot be opened.
    state.started = open_wake_pipe();
    if (!read_paint_setting(why)) {
        state.paint_each = false;
    }
    // Cleared after the set-up, so a test's log starts empty whatever the steps above recorded.
    win::log::clear();
    win::log::enabled = true;
}

// Call it after reset(), which may set the flag anew.
void paint_each(bool on) {
    state.paint_each = on;
}

void present_frame() {
    present();
}

namespace {

// FNV-1a's xor and multiply, applied to whole 64-bit values instead of single bytes. The size goes
// in first, so 80 by 25 and 25 by 80 differ even with the same cells.
uint64_t hash_of(const display::Screen& screen) {
    uint64_t hash = 14695981039346656037ull;
    auto fold = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    fold(static_cast<uint64_t>(screen.cols) << 32 | static_cast<uint32_t>(screen.rows));
    for (const display::Cell& cell : screen.cells) {
        fold(static_cast<uint64_t>(cell.ch) << 8 | static_cast<uint8_t>(cell.role));
    }
    // The added 1 keeps a visible cursor at column 0, row 0 apart from a hidden one, which folds
    // 0.
    fold(screen.cursor_visible ? 1 + (static_cast<uint64_t>(screen.cursor_col) << 32 |
                                      static_cast<uint32_t>(screen.cursor_row))
                               : 0);
    return hash;
}

}  // namespace

uint64_t presented_hash() {
    return hash_of(headless().presented());
}

// Composes the screen afresh, where presented_hash() takes what the display was last given; the
// gate comes first so that merged paints are included.
uint64_t composed_hash() {
    gate::enter(Reach::everything);
    display::Screen screen;
    compose(screen);
    return hash_of(screen);
}

// An index out of range is ignored. The separate flag lets an override of 0 count as one.
void set_metric(int16_t index, int16_t value) {
    if (index >= 0 && static_cast<size_t>(index) < metric_count) {
        state.metric_override[index] = value;
        state.metric_overridden[index] = true;
    }
}

void key(uint16_t vk, int16_t ch, bool alt) {
    display::Event e;
    e.kind = display::Event::Kind::key;
    e.vk = vk;
    e.ch = ch;
    e.alt = alt;
    push(e);
}

void type(std::string_view bytes) {
    for (char byte : bytes) {
        // Without the cast, a byte such as 0xE9 would arrive as -23 instead of 233 where char is
        // signed.
        push(display::key_for(static_cast<unsigned char>(byte)));
    }
}

void close_request(display::CloseReason why) {
    display::Event e;
    e.kind = display::Event::Kind::close;
    e.reason = why;
    push(e);
}

// The exact pixel size is stored before the display is told its size in cells, so it is in place
// once the resize is noticed. This does not pass through push(), hence its own call to the pacer.
void resize_screen(int16_t width, int16_t height) {
    state.resize_width = width;
    state.resize_height = height;
    headless().resize(width / cell_width, height / cell_height);
    pacer_input_queued();
}

void mouse_down(int col, int row) {
    push_mouse(display::Event::Kind::mouse_down, col, row);
}
void mouse_up(int col, int row) {
    push_mouse(display::Event::Kind::mouse_up, col, row);
}
void mouse_drag(int col, int row) {
    push_mouse(display::Event::Kind::mouse_drag, col, row);
}
void mouse_double(int col, int row) {
    push_mouse(display::Event::Kind::mouse_double, col, row);
}
void wheel(int col, int row, bool up) {
    push_mouse(up ? display::Event::Kind::wheel_up : display::Event::Kind::wheel_down, col, row);
}

void answer_boxes(std::vector<int16_t> answers) {
    headless().script_answers(std::move(answers));
}

// The live list, not a copy: a reference kept by a test changes with it.
const std::vector<Box>& boxes() {
    return state.boxes;
}

void fake_previous_instance(HINSTANCE instance, const void* address, std::vector<uint8_t> bytes) {
    win::kernel::fake_instance(instance, address, std::move(bytes));
}

// For RegisterClass and CreateWindow the count is stored outright, so a later call replaces what
// is left of an earlier one.
void fail_next(Call call, int count) {
    switch (call) {
        case Call::GlobalAlloc:
            win::kernel::fail_global_alloc(count);
            break;
        case Call::RegisterClass:
            state.fail_register = count;
            break;
        case Call::CreateWindow:
            state.fail_create = count;
            break;
    }
}

// What a test reads of the screen is seen as a frame would show it: merged paints come first.
std::vector<std::string> screen_rows() {
    gate::enter(Reach::everything);
    display::Screen screen;
    compose(screen);
    return text_rows(screen.cells.data(), screen.cols, screen.rows);
}

std::vector<std::string> client_rows(HWND window) {
    gate::enter(Reach::everything);
    // Looked up after the gate, so that the record is one that still stands once pending paints
    // have run. An unknown window gives no rows.
    WindowRecord* w = find(window);
    return w != nullptr ? surface_rows(*w) : std::vector<std::string>{};
}

Caret caret() {
    gate::enter(Reach::everything);
    return state.caret;
}

ScrollBar scroll_bar(HWND window, int16_t bar) {
    WindowRecord* w = find(window);
    if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        return ScrollBar{};
    }
    const win::ScrollBarState& s = bar == SB_HORZ ? w->info.hbar : w->info.vbar;
    DWORD style = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    // Visible needs both: a bar whose shown() holds still reads as hidden when the window's style
    // lacks it.
    return ScrollBar{s.min, s.max, s.pos, s.shown() && (w->info.style & style) != 0};
}

std::ostream& operator<<(std::ostream& out, const ScrollBar& bar) {
    return out << '{' << bar.min << ", " << bar.max << ", " << bar.pos << ", "
               << (bar.visible ? "shown" : "hidden") << '}';
}

// An empty rectangle stands for an unknown window as well as for nothing to repaint. No gate is
// entered here, so pending paints are not brought on first.
RECT update_rect(HWND window) {
    WindowRecord* w = find(window);
    return (w == nullptr || w->update.empty()) ? RECT{0, 0, 0, 0} : w->update.box;
}

bool window_exists(HWND window) {
    return find(window) != nullptr;
}

int beeps() {
    return installed != nullptr ? headless().beeps() : 0;
}

int idle_waits() {
    return pacer.idle_waits;
}

int presents() {
    return installed != nullptr ? headless().presents() : 0;
}

std::vector<std::string> calls() {
    return win::log::all();
}

// Keeps the log's order, not that of `names`, and repeated calls stay repeated. The name is the
// text before the first parenthesis, matched whole; an entry without one is compared entire.
std::vector<std::string> calls(std::initializer_list<std::string_view> names) {
    std::vector<std::string> out;
    for (const std::string& entry : win::log::all()) {
        std::string_view name = std::string_view(entry).substr(0, entry.find('('));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            out.push_back(entry);
        }
    }
    return out;
}

void clear_calls() {
    win::log::clear();
}

}  // namespace wintest
