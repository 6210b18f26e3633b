// Merged paints show what a paint per message shows: a table of byte streams written into the
// console at several window sizes, with keys, scroll-bar clicks, resizes, auto-update switches and
// a message box at fixed points, gives the same screen at every presented frame and at the end
// whether every paint request is its own WM_PAINT or requests wait for the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/internal.h"
#include "platform/testing/testing.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/console_fixture.h"

namespace {

constexpr size_t STREAM_BYTES = 12000;  // three times the store below: discards happen
constexpr uint16_t STORE = 4096;

std::string lines(size_t width) {
    std::string s;
    for (size_t i = 0; s.size() < STREAM_BYTES; ++i) {
        s += i % (width + 1) == width ? '\n' : static_cast<char>('!' + (i * 7) % 90);
    }
    return s;
}

// Repeats `piece` up to the stream's length.
std::string repeated(const std::string& piece) {
    std::string s;
    while (s.size() < STREAM_BYTES) {
        s += piece;
    }
    return s;
}

std::string random_stream() {
    std::mt19937 random(12);
    const std::string pool = "abcdefghij KLMNOP 0123456789\n\n\n\t\b\b\x1b\a";
    std::string s;
    while (s.size() < STREAM_BYTES) {
        s += pool[random() % pool.size()];
    }
    return s;
}

struct Stream {
    const char* name;
    std::string bytes;
};

const std::vector<Stream>& streams() {
    static const std::vector<Stream> all = {
        {"80-column lines", lines(80)},
        {"60-column lines", lines(60)},
        {"no line feeds", repeated("abcdefghijklmnopqrstuvwxyz0123456789")},
        {"tabs", repeated("a\tbc\t\tdef\tghij\t\t\tk\n")},
        {"backspaces and escapes", repeated("hello world\b\b\bxyz\x1b"
                                            "again\b\nline two\b\b\n")},
        {"bells", repeated("ring\a the bell\a\a\n")},
        // 130 bytes wrap to a second line, which shows the vertical bar; the escape erases back
        // across the wrap to line 0, which hides it again.
        {"scroll bar shows and hides", repeated(std::string(130, 'w') + "\x1b")},
        {"long lines past the right edge", lines(200)},
        {"seeded random", random_stream()},
    };
    return all;
}

// Things that happen at fixed byte offsets of every stream, in both runs alike.
enum class Action {
    page_up,
    end,
    up,
    left,
    right,
    home,
    vbar_page_up,
    hbar_arrow_down,
    vthumb_drag,
    maximise,
    screen_resize,
    box,
    auto_off,
    auto_on
};
struct Event {
    size_t at;
    Action action;
};
const std::vector<Event> events = {
    {500, Action::page_up},
    {520, Action::page_up},
    {900, Action::end},
    {1300, Action::up},
    {1310, Action::left},
    {1320, Action::right},
    {1700, Action::vbar_page_up},
    {2100, Action::hbar_arrow_down},
    {2500, Action::vthumb_drag},
    {2900, Action::maximise},
    {3600, Action::box},
    {4000, Action::auto_off},
    {4001, Action::auto_off},
    {5200, Action::auto_on},
    {5600, Action::maximise},
    {6000, Action::auto_off},
    {6003, Action::auto_on},
    {6500, Action::screen_resize},
    {7400, Action::home},
    {7401, Action::end},
    {8200, Action::auto_off},
    {9900, Action::auto_on},
    {10500, Action::vbar_page_up},
    {11000, Action::screen_resize},
};

class PaintMergeTest : public ConsoleTest {
  protected:
    // Screen hashes folded with both scroll bars and the caret: one per presented frame and one
    // for the end.
    std::vector<uint64_t> run(const std::string& bytes, int16_t width, int16_t height,
                              size_t frame_every, bool each) {
        if (console.active) {
            console_close_window();
        }
        console = console_state{};
        // Set here, not through WRSH_PAINT: each case needs both.
        wintest::reset(width, height);
        wintest::paint_each(each);
        EXPECT_EQ(console_open(1, 0, SW_SHOWNORMAL, STORE), 1);
        std::vector<uint64_t> frames;
        size_t next_event = 0;
        for (size_t i = 0; i < bytes.size() && console.active; ++i) {
            while (next_event < events.size() && events[next_event].at == i) {
                act(events[next_event++].action, width, height);
            }
            console_putchar(static_cast<uint8_t>(bytes[i]));
            if ((i + 1) % frame_every == 0) {
                frames.push_back(frame());
            }
        }
        console_pump();
        frames.push_back(frame());
        return frames;
    }

    static uint64_t frame() {
        wintest::present_frame();
        uint64_t hash = wintest::presented_hash();
        auto fold = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
        for (int16_t bar : {SB_HORZ, SB_VERT}) {
            wintest::ScrollBar b = wintest::scroll_bar(console.window, bar);
            fold(static_cast<uint16_t>(b.min) |
                 static_cast<uint64_t>(static_cast<uint16_t>(b.max)) << 16 |
                 static_cast<uint64_t>(static_cast<uint16_t>(b.pos)) << 32 |
                 static_cast<uint64_t>(b.visible) << 48);
        }
        // Where a hidden caret stands cannot be seen; the console places it before showing it.
        wintest::Caret c = wintest::caret();
        bool shown = c.exists && c.hide_count == 0;
        fold(static_cast<uint64_t>(c.exists) | static_cast<uint64_t>(c.owner) << 8 |
             static_cast<uint64_t>(shown ? static_cast<uint16_t>(c.x) : 0) << 24 |
             static_cast<uint64_t>(shown ? static_cast<uint16_t>(c.y) : 0) << 40);
        fold(static_cast<uint64_t>(c.hide_count));
        return hash;
    }

    static void act(Action action, int16_t width, int16_t height) {
        HWND w = console.window;
        switch (action) {
            case Action::page_up:
                wintest::key(VK_PRIOR);
                break;
            case Action::end:
                wintest::key(VK_END);
                break;
            case Action::up:
                wintest::key(VK_UP);
                break;
            case Action::left:
                wintest::key(VK_LEFT);
                break;
            case Action::right:
                wintest::key(VK_RIGHT);
                break;
            case Action::home:
                wintest::key(VK_HOME);
                break;
            case Action::vbar_page_up:
                wintest::click_scroll_bar(w, SB_VERT, wintest::Part::page_up);
                break;
            case Action::hbar_arrow_down:
                wintest::click_scroll_bar(w, SB_HORZ, wintest::Part::arrow_down);
                break;
            case Action::vthumb_drag:
                wintest::drag_thumb(w, SB_VERT, 2);
                break;
            case Action::maximise: {
                const win::Window& info = *win::find_window(w);
                int col = win::frame::maximise_box_col(info);
                int row = info.rect.top / 16;
                wintest::mouse_down(col, row);
                wintest::mouse_up(col, row);
                break;
            }
            case Action::screen_resize:
                wintest::resize_screen(static_cast<int16_t>(width - 96),
                                       static_cast<int16_t>(height - 64));
                break;
            case Action::box:
                console_message_box(0, "%s", "a box over the output");
                break;
            case Action::auto_off:
                console_set_auto_update(0);
                break;
            case Action::auto_on:
                console_set_auto_update(1);
                break;
        }
    }
};

TEST_F(PaintMergeTest, EveryFrameAndTheEndAreTheSameWithPaintsPerMessageAndMerged) {
    const struct { int16_t width, height; } sizes[] = {{640, 480}, {1056, 800}, {320, 240}};
    for (const Stream& stream : streams()) {
        for (auto [width, height] : sizes) {
            for (size_t every : {size_t{3}, size_t{61}, size_t{997}, STREAM_BYTES}) {
                SCOPED_TRACE(::testing::Message() << stream.name << " at " << width << "x" << height
                                                  << ", a frame every " << every);
                std::vector<uint64_t> each = run(stream.bytes, width, height, every, true);
                std::vector<uint64_t> merged = run(stream.bytes, width, height, every, false);
                ASSERT_EQ(each.size(), merged.size());
                for (size_t f = 0; f < each.size(); ++f) {
                    ASSERT_EQ(each[f], merged[f]) << "frame " << f << " of " << each.size();
                }
            }
        }
    }
}

}  // namespace
