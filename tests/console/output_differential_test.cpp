// The per-byte path against the write rules read plainly: seeded random streams written a byte at
// a time through console_putchar, with paints per message and merged, must leave after every byte
// the store, the write and view positions and the Home/End steps that a straightforward reading
// of the rules gives, and make the same scroll-bar calls, beeps and invalidated rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/testing/testing.h"
#include "tests/support/console_fixture.h"

namespace {

int16_t i16(int value) {
    return static_cast<int16_t>(value);
}

// The rules of the text store and of the write pipeline, one byte per write, with none of the
// console's shortcuts: every step recomputed from the fields, the band from its table, the view
// walked from the start of the text. The sizes are the console's, read at each write; the calls
// are those the call log shows.
class Model {
  public:
    Model() { take_console(); }

    // Starts again from the console's state (after a size change, which the write rules do not
    // cover: the size handler moves the bars and may place a stale view).
    void take_console() {
        block.assign(console.text - 1, console.text - 1 + console.buffer_size);
        length = console.text_length;
        line = console.current_line;
        column = console.current_column;
        floor = console.edit_floor;
        top = console.top_line;
        left = console.left_column;
        first = static_cast<uint16_t>(console.first_visible - console.text);
        last_line = console.last_line;
        last_column = console.last_column;
        top_step = console.vscroll_steps[SB_TOP];
        bottom_step = console.vscroll_steps[SB_BOTTOM];
    }

    void write(uint8_t byte) {
        calls.clear();
        int16_t line_before = line, top_before = top, left_before = left;
        make_room(1);
        append(byte);
        text()[length] = 0;
        if (line != line_before) {
            call("SetScrollRange(W, 1, 1, " + std::to_string(i16(line + 1)) + ", 0)");
        }
        follow();
        top_step = plain_step(i16(-line));
        bottom_step = plain_step(line);
        if (top != top_before) {
            call("SetScrollPos(W, 1, " + std::to_string(i16(top + 1)) + ", 1)");
        }
        if (left != left_before) {
            call("SetScrollPos(W, 0, " + std::to_string(i16(left + 1)) + ", 1)");
        }
    }

    // What differs from the console, or "" when nothing does.
    std::string difference() const {
        auto field = [](const char* name, long model, long console_value) {
            return std::string(name) + " is " + std::to_string(console_value) +
                   ", the rules give " + std::to_string(model);
        };
        if (length != console.text_length)
            return field("text_length", length, console.text_length);
        if (line != console.current_line)
            return field("current_line", line, console.current_line);
        if (column != console.current_column)
            return field("current_column", column, console.current_column);
        if (floor != console.edit_floor)
            return field("edit_floor", floor, console.edit_floor);
        if (top != console.top_line)
            return field("top_line", top, console.top_line);
        if (left != console.left_column)
            return field("left_column", left, console.left_column);
        long console_first = console.first_visible - console.text;
        if (first != console_first)
            return field("first_visible", first, console_first);
        if (last_line != console.last_line)
            return field("last_line", last_line, console.last_line);
        if (last_column != console.last_column)
            return field("last_column", last_column, console.last_column);
        if (top_step != console.vscroll_steps[SB_TOP])
            return field("the SB_TOP step", top_step, console.vscroll_steps[SB_TOP]);
        if (bottom_step != console.vscroll_steps[SB_BOTTOM])
            return field("the SB_BOTTOM step", bottom_step, console.vscroll_steps[SB_BOTTOM]);
        const char* stored = console.text - 1;
        auto [at, ignored] = std::mismatch(block.begin(), block.end(), stored);
        if (at != block.end()) {
            long offset = at - block.begin() - 1;
            return field("the store's byte at offset", offset, offset) + ": " +
                   std::to_string(static_cast<uint8_t>(stored[offset + 1])) +
                   " where the rules give " + std::to_string(static_cast<uint8_t>(*at));
        }
        return "";
    }

    std::vector<std::string> calls;

  private:
    char* text() { return block.data() + 1; }

    void call(const std::string& entry) {
        std::string with_window = entry;
        if (size_t at = with_window.find('W'); at != std::string::npos) {
            with_window.replace(at, 1, std::to_string(console.window));
        }
        calls.push_back(with_window);
    }

    static int16_t plain_step(int16_t step) {
        return step == STEP_THUMB || step == STEP_NONE ? 32767 : step;
    }

    uint16_t line_start_after(uint16_t p) const {
        return static_cast<uint16_t>(p + strlen(block.data() + 1 + p) + 1);
    }

    void recount_column() {
        int separator = length - 1;
        while (separator >= 0 && text()[separator] != 0) {
            --separator;
        }
        column = i16(length - (separator + 1));
    }

    void mark_view_stale() {
        top = VIEW_STALE;
        left = VIEW_STALE;
        call("InvalidateRect(W, NULL, 1)");
    }

    void discard(uint32_t count) {
        uint32_t k = (count / 256 + 1) * 256;
        uint16_t d = length;
        text()[length] = 0;
        if (k < length) {
            d = std::min<uint16_t>(line_start_after(static_cast<uint16_t>(k)), length);
        }
        int16_t lines = i16(std::count(text(), text() + d, 0));
        std::memmove(text(), text() + d, static_cast<size_t>(length - d) + 1);
        length = static_cast<uint16_t>(length - d);
        std::memset(text() + length, 0, d);
        if (floor != NO_FLOOR) {
            floor = floor < d ? 0 : static_cast<uint16_t>(floor - d);
        }
        line = i16(line - lines);
        recount_column();
        mark_view_stale();
    }

    void make_room(uint16_t count) {
        if (static_cast<uint32_t>(count) + length + 8 >= block.size()) {
            discard(count);
        }
    }

    void store(char byte) {
        if (length >= block.size() - 2) {
            discard(0);
        }
        text()[length++] = byte;
    }

    void forget_lost_view() {
        if (top > line || first > length) {
            mark_view_stale();
        }
    }

    void append(uint8_t byte) {
        if (byte >= 28) {
            if (column >= 127) {
                store(0);
                ++line;
                column = 0;
            }
            store(static_cast<char>(byte));
            ++column;
        } else if (byte == 7) {
            call("MessageBeep(0)");
        } else if (byte == 8 && floor < length) {
            --length;
            if (text()[length] == 0) {
                --line;
                recount_column();
                forget_lost_view();
            } else {
                --column;
            }
        } else if (byte == 9) {
            do {
                store(' ');
                ++column;
            } while (column % 8 != 0);
        } else if (byte == 10) {
            store(0);
            ++line;
            column = 0;
            floor = length;
        } else if (byte == 27 && floor < length) {
            uint16_t erased = static_cast<uint16_t>(length - floor);
            int16_t wraps = i16(std::count(text() + floor, text() + length, 0));
            length = floor;
            if (wraps > 0) {
                line = i16(line - wraps);
                recount_column();
                forget_lost_view();
            } else {
                column = i16(column - erased);
            }
        }
    }

    void follow() {
        int16_t rows = console.visible_rows, columns = console.visible_columns;
        bool moved = false;
        if (i16(top + rows) < line) {
            int16_t target = i16(line + i16(-1 - rows) / 2);
            top = 0;
            first = 0;
            while (top < target) {
                first = line_start_after(first);
                ++top;
            }
            moved = true;
        }
        if (left > column || i16(left + columns) < column) {
            int16_t t = i16(column + i16(-1 - columns) / 2);
            left = t > 0 ? t : 0;
            moved = true;
        }
        if (moved) {
            call("InvalidateRect(W, NULL, 1)");
        } else {
            // Erasing back across a wrap can leave the write line above the last one.
            int16_t left_cell = last_line == line ? i16(std::min(last_column, column) - left) : 0;
            int16_t upper = std::min(last_line, line), lower = std::max(last_line, line);
            int16_t cw = console.char_width, lh = console.line_height;
            call("InvalidateRect(W, {" + std::to_string(i16(left_cell * cw)) + "," +
                 std::to_string(i16((upper - top) * lh)) + "," +
                 std::to_string(i16((columns + 1) * cw)) + "," +
                 std::to_string(i16((lower - top + 1) * lh)) + "}, 1)");
        }
        last_line = line;
        last_column = column;
    }

    std::vector<char> block;  // the leading zero byte, then the text
    uint16_t length = 0;
    int16_t line = 0, column = 0;
    uint16_t floor = 0;
    int16_t top = 0, left = 0;
    uint16_t first = 0;  // first_visible as an offset into the text
    int16_t last_line = 0, last_column = 0;
    int16_t top_step = 0, bottom_step = 0;
};

struct Case {
    const char* name;
    uint32_t seed;
    std::string pool;  // the bytes drawn from; empty for every byte value
    uint16_t store;
    int16_t width, height;  // the screen, in pixels
};

const Case cases[] = {
    {"text and line feeds", 1, "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ\n", 16384, 640, 480},
    {"lines wider than a small window", 2, std::string(60, 'x') + "yz0123456789\n", 4096, 320, 240},
    {"text that wraps", 3, "abcdefghijklmnopqrstuvwxyz", 1024, 640, 480},
    {"tabs, backspaces and escapes", 4, "ab\t\t\b\b\b\x1b cd\n", 1024, 320, 240},
    {"bells and bytes the store ignores", 5, std::string("text\a\r\n\x01\x1f\x7f\xe9", 11), 2048,
     640, 480},
    {"every byte value", 6, "", 2048, 640, 480},
};

constexpr size_t STREAM_BYTES = 30000;
constexpr size_t FRAME_EVERY = 37;  // with merged paints, bytes between two presented frames

std::string stream(const Case& c) {
    std::mt19937 random(c.seed);
    std::string s(STREAM_BYTES, 0);
    for (char& b : s) {
        b = c.pool.empty() ? static_cast<char>(random() % 256) : c.pool[random() % c.pool.size()];
    }
    return s;
}

class OutputDifferentialTest : public ConsoleTest {};

TEST_F(OutputDifferentialTest, EveryByteLeavesWhatThePlainRulesGive) {
    for (const Case& c : cases) {
        const std::string bytes = stream(c);
        for (bool each : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (each ? ", a paint per message" : ", merged paints"));
            console = console_state{};
            paint_each = each;
            open(c.store, c.width, c.height);
            Model model;
            size_t size_changes = 0;
            for (size_t i = 0; i < bytes.size(); ++i) {
                uint8_t byte = static_cast<uint8_t>(bytes[i]);
                model.write(byte);
                console_putchar(byte);
                if (!each && (i + 1) % FRAME_EVERY == 0) {
                    wintest::present_frame();
                }
                std::vector<std::string> calls = wintest::calls(
                    {"InvalidateRect", "SetScrollRange", "SetScrollPos", "MessageBeep"});
                wintest::clear_calls();
                // The size handler alone sets the horizontal range: the vertical bar showed or
                // hid, and the cells and the bars changed with it.
                if (std::find(calls.begin(), calls.end(),
                              "SetScrollRange(" + std::to_string(console.window) +
                                  ", 0, 1, 127, 0)") != calls.end()) {
                    model.take_console();
                    ++size_changes;
                    continue;
                }
                ASSERT_EQ(calls, model.calls) << "byte " << i << " (" << int{byte} << ")";
                std::string difference = model.difference();
                ASSERT_EQ(difference, "") << "byte " << i << " (" << int{byte} << ")";
            }
            EXPECT_LT(size_changes, bytes.size() / 100) << "the streams are mostly compared";
            console_close_window();
        }
    }
}

}  // namespace
