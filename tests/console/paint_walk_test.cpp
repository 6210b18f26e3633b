// The paint's remembered walk down the text (walk_from, walk_rows, walk_to): after every kind of
// write, erase, wrap, discard, clear and scroll it must still agree with a scan of the stored
// layout, and painting with it must make exactly the calls that painting without it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/testing/runtime_testing.h"
#include "tests/support/console_fixture.h"

namespace {

// One step of a case: bytes written one console_putchar at a time, a key, a clear, or
// auto-update turned on or off (off, writes paint nothing and the walk stays as it was).
struct Step {
    enum Kind { text, key, clear, automatic } kind;
    std::string bytes;
    uint16_t value = 0;  // the key's virtual key, or auto-update's 1 or 0
};

Step write(std::string bytes) {
    return {Step::text, std::move(bytes)};
}
Step press(uint16_t vk) {
    return {Step::key, "", vk};
}
Step clear() {
    return {Step::clear, ""};
}
Step auto_update(bool on) {
    return {Step::automatic, "", static_cast<uint16_t>(on)};
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Lines of `width` bytes and up to 12 fewer, so that no two neighbours start the same distance
// apart and a walk over moved text cannot land on line starts by chance.
std::string numbered_lines(int count, int width) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(static_cast<size_t>(width - i % 5 * 3), static_cast<char>('a' + i % 26));
        out += line + "\n";
    }
    return out;
}

struct Case {
    const char* name;
    uint16_t store;
    std::vector<Step> steps;
};

const std::vector<Case> cases = {
    {"lines that scroll the view", 16384, {write(numbered_lines(60, 79))}},
    {"wraps taken back by backspace",
     16384,
     {write("ab\n" + std::string(400, 'w') + std::string(300, '\b') + std::string(50, 'v'))}},
    {"wraps taken back by backspace and written again while nothing paints",
     16384,
     {write(numbered_lines(40, 20) + std::string(400, 'w')), auto_update(false),
      write(std::string(300, '\b') + repeat("\t", 20) + std::string(200, 'v')), auto_update(true),
      write("x")}},
    {"wraps erased by escape, written again with tabs past the wrap column",
     16384,
     {write("p\n" + std::string(500, 'e') + "\x1b" + repeat("\t", 20) + std::string(200, 't'))}},
    {"wraps erased by escape and written again while nothing paints",
     16384,
     {write(numbered_lines(40, 20) + std::string(500, 'e')), auto_update(false),
      write("\x1b" + repeat("\t", 20) + std::string(200, 't')), auto_update(true), write("x")}},
    {"escape while the view stands below the write row",
     16384,
     {write(numbered_lines(30, 20) + std::string(400, 'z')), press(VK_END), write("\x1b"),
      write(repeat("\tq", 40) + std::string(300, 'r')), press(VK_HOME), write("\nend")}},
    {"discards in a small store, with and without line feeds",
     1024,
     {write(numbered_lines(60, 50)), write(std::string(3000, 'n')), write(numbered_lines(20, 30))}},
    {"discards while nothing paints",
     1024,
     {write(numbered_lines(30, 20)), auto_update(false), write(numbered_lines(40, 20)),
      auto_update(true), write("x")}},
    {"a clear between lines",
     16384,
     {write(numbered_lines(40, 60)), clear(), write(numbered_lines(10, 60))}},
    {"writes while the view is scrolled up",
     16384,
     {write(numbered_lines(40, 40)), press(VK_PRIOR), press(VK_PRIOR), write(numbered_lines(5, 40)),
      press(VK_NEXT), write("tail")}},
};

// Walking walk_rows lines down from walk_from over the stored layout, each line ended by a
// separator below text_length, arrives at walk_to.
void expect_walk_holds() {
    if (console.walk_from == nullptr) {
        return;
    }
    const char* p = console.walk_from;
    const char* end = console.text + console.text_length;
    for (int16_t r = 0; r < console.walk_rows; ++r) {
        ASSERT_LE(p, end) << "row " << r;
        const char* separator = std::find(p, end, '\0');
        ASSERT_NE(separator, end) << "row " << r << " is the last line";
        p = separator + 1;
    }
    EXPECT_EQ(p, console.walk_to);
}

// The walk is checked after every write's paint, and the call logs include the paints.
class PaintWalkTest : public ConsoleTest {
  protected:
    PaintWalkTest() { paint_each = true; }

    struct Run {
        std::vector<std::string> calls;
        std::vector<std::string> rows;
    };

    // Runs the case on a fresh console. Without `remember` the walk is forgotten before every
    // byte and key, so that every paint walks from first_visible.
    Run run(const Case& c, bool remember) {
        if (console.active) {
            console_close_window();
        }
        console = console_state{};
        runtime::testing::reset_exit_routines();
        open(c.store, 1280, 800);
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            if (step.kind == Step::clear) {
                console_clear();
            } else if (step.kind == Step::automatic) {
                console_set_auto_update(static_cast<int16_t>(step.value));
            } else if (step.kind == Step::key) {
                if (!remember) {
                    console.walk_from = nullptr;
                }
                wintest::key(step.value);
                console_pump();
            }
            for (size_t i = 0; i < step.bytes.size(); ++i) {
                if (!remember) {
                    console.walk_from = nullptr;
                }
                console_putchar(static_cast<uint8_t>(step.bytes[i]));
                if (remember) {
                    SCOPED_TRACE(::testing::Message() << "step " << s << ", byte " << i);
                    expect_walk_holds();
                }
            }
            if (remember) {
                SCOPED_TRACE(::testing::Message() << "after step " << s);
                expect_walk_holds();
            }
        }
        return {wintest::calls(), rows()};
    }
};

TEST_F(PaintWalkTest, RememberedWalkHoldsAndChangesNoCall) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run remembered = run(c, true);
        Run walked = run(c, false);
        EXPECT_EQ(remembered.rows, walked.rows);
        ASSERT_EQ(remembered.calls.size(), walked.calls.size());
        for (size_t i = 0; i < walked.calls.size(); ++i) {
            ASSERT_EQ(remembered.calls[i], walked.calls[i]) << "call " << i;
        }
    }
}

TEST_F(PaintWalkTest, PaintingTheWriteRowRemembersWhereItsLineStarts) {
    open();
    for (int i = 0; i < 60; ++i) {
        console_printf("line %d\n", i);
        console_printf("next");
        const char* last_line = console.text + console.text_length - 4;
        ASSERT_EQ(last_line[-1], 0);
        ASSERT_EQ(console.walk_from, console.first_visible) << "line " << i;
        EXPECT_EQ(console.walk_to, last_line) << "line " << i;
        EXPECT_EQ(console.walk_rows, console.current_line - console.top_line) << "line " << i;
    }
}

}  // namespace
