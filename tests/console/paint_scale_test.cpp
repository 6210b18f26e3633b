// Painting at scale: a full 65535-byte store scrolled every way, the screen checked after every
// step against what the cell geometry says each cell must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/testing/testing.h"
#include "tests/support/console_fixture.h"

namespace {

// The highest left column: thumb positions on the horizontal bar run from 1 to 127, and thumb t
// stands for column t - 1.
constexpr int16_t LAST_COLUMN = 126;

class PaintScaleTest : public ConsoleTest {
  protected:
    // The fixed seed repeats the same lines and actions on every run with one standard library, so
    // the step number of a failure can be reproduced.
    std::mt19937 random{20261222};

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Lines of 0 to 127 printable bytes, some continued by tabs past column 127, some empty.
    std::string random_line() {
        std::string line;
        // Shape 0 gives an empty line, 1 exactly 127 bytes, 2 a random length with one to four
        // more tabs at the end, and the others a random length from 1 to 127.
        int shape = pick(0, 9);
        int length = shape == 0 ? 0 : shape == 1 ? 127 : pick(1, 127);
        for (int i = 0; i < length; ++i) {
            line += static_cast<char>(pick(0, 15) == 0 ? '\t' : pick(0x21, 0x7E));
        }
        if (shape == 2) {
            line += std::string(static_cast<size_t>(pick(1, 4)), '\t');
        }
        return line;
    }

    void fill_store() {
        console_set_auto_update(0);
        // Stops only when at most 200 bytes are free and the view is stale too. The second
        // condition keeps the loop writing past the first full store, until a discard with
        // auto-update off has happened.
        while (console.buffer_size - console.text_length > 200 || console.top_line != VIEW_STALE) {
            std::string line = random_line() + "\n";
            console_write(line.data(), static_cast<uint16_t>(line.size()));
        }
        // One write with auto-update on places the view and sets the Home and End steps.
        console_set_auto_update(1);
        // Without a line feed this text stays the last stored line, the one current_line indexes.
        std::string last = random_line();
        console_write(last.data(), static_cast<uint16_t>(last.size()));
    }
};

// The stored lines, read straight from the text layout.
struct StoredText {
    std::vector<std::string> lines;
    // Pointers into console.text for the comparison with first_visible. They hold only while
    // nothing more is written, so the test just scrolls after taking them.
    std::vector<const char*> starts;
};

StoredText read_store() {
    StoredText stored;
    const char* p = console.text;
    const char* end = console.text + console.text_length;
    while (true) {
        // A zero byte separates lines and the last line ends at text_length: the bytes "ab\0c"
        // give "ab" and "c" with starts at offsets 0 and 3. An empty store still gives one empty
        // line.
        const char* line_end = std::find(p, end, '\0');
        stored.lines.emplace_back(p, line_end);
        stored.starts.push_back(p);
        if (line_end == end) {
            return stored;
        }
        p = line_end + 1;
    }
}

// What the client rows must show: row r holds line top_line + r from byte left_column on.
std::vector<std::string> reference_rows(const StoredText& stored, size_t rows, size_t columns) {
    std::vector<std::string> screen(rows, std::string(columns, ' '));
    for (size_t r = 0; r < rows; ++r) {
        size_t line = static_cast<size_t>(console.top_line) + r;
        if (line >= stored.lines.size()) {
            break;
        }
        const std::string& text = stored.lines[line];
        for (size_t c = 0; c < columns; ++c) {
            size_t byte = static_cast<size_t>(console.left_column) + c;
            // Cells past the end of a line keep their blank, so "abc" seen from left column 5 is
            // an empty row.
            if (byte < text.size()) {
                screen[r][c] = text[byte];
            }
        }
    }
    return screen;
}

struct View {
    int32_t top_line;
    int32_t left_column;
};

// One action of the user: a key, or a notification from one of the scroll bars.
struct Action {
    UINT message;  // WM_KEYDOWN, WM_HSCROLL or WM_VSCROLL
    WPARAM code;   // virtual key or scroll code
    WORD thumb;
};

// Where an action must leave the view, from the step tables' documented meaning.
View expected_view(View view, const Action& action) {
    const int32_t last_line = console.current_line;
    const int32_t half_width = console.visible_columns / 2;
    const int32_t page = console.visible_rows - 1;
    auto across = [&](WPARAM code, WORD thumb) {
        // Indexed by scroll code, SB_LINEUP (0) to SB_ENDSCROLL (8). The two thumb entries are
        // absolute, 1-based positions; the others are added to the current column. 1000 is further
        // than any column, so the clamp turns it into a jump to the edge.
        const int32_t moves[] = {-1,        1,     -half_width, half_width, thumb - 1,
                                 thumb - 1, -1000, 1000,        0};
        int32_t column = code == SB_THUMBPOSITION || code == SB_THUMBTRACK
                             ? moves[code]
                             : view.left_column + moves[code];
        view.left_column = std::clamp<int32_t>(column, 0, LAST_COLUMN);
    };
    auto down = [&](WPARAM code, WORD thumb) {
        const int32_t moves[] = {-1, 1, -page, page, thumb - 1, thumb - 1, -100000, 100000, 0};
        int32_t line = code == SB_THUMBPOSITION || code == SB_THUMBTRACK
                           ? moves[code]
                           : view.top_line + moves[code];
        view.top_line = std::clamp<int32_t>(line, 0, last_line);
    };
    if (action.message == WM_HSCROLL) {
        across(action.code, action.thumb);
    } else if (action.message == WM_VSCROLL) {
        down(action.code, action.thumb);
    } else if (action.code == VK_PRIOR || action.code == VK_NEXT) {
        down(action.code == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0);
    } else if (action.code == VK_HOME || action.code == VK_END) {
        // Home and End both return to column 0; they differ only in the line they go to.
        across(SB_TOP, 0);
        down(action.code == VK_HOME ? SB_TOP : SB_BOTTOM, 0);
    } else if (action.code == VK_LEFT || action.code == VK_RIGHT) {
        across(action.code == VK_LEFT ? SB_LINEUP : SB_LINEDOWN, 0);
    } else {
        // Only VK_UP and VK_DOWN are left here, since the test picks its keys from VK_PRIOR to
        // VK_DOWN.
        down(action.code == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
    }
    return view;
}

TEST_F(PaintScaleTest, EveryCellMatchesTheStoreWhileScrolling) {
    open(65535);
    fill_store();
    const StoredText stored = read_store();
    ASSERT_EQ(stored.lines.size(), static_cast<size_t>(console.current_line) + 1);
    ASSERT_GT(stored.lines.size(), 800u);
    // Paints the whole client area once, so that the first step already starts from a complete
    // screen.
    InvalidateRect(console.window, nullptr, TRUE);
    UpdateWindow(console.window);

    std::vector<Action> actions;
    for (int i = 0; i < 1500; ++i) {
        // Runs of one key, as a held key repeats.
        WPARAM key = static_cast<WPARAM>(pick(VK_PRIOR, VK_DOWN));
        for (int repeat = pick(1, 4); repeat > 0; --repeat) {
            actions.push_back({WM_KEYDOWN, key, 0});
        }
    }
    // Every twentieth drag goes to the last line, where all rows but the top one must be blank.
    for (int i = 0; i < 400; ++i) {
        WORD line = static_cast<WORD>(i % 20 == 0 ? console.current_line + 1
                                                  : pick(1, console.current_line + 1));
        actions.push_back({WM_VSCROLL, SB_THUMBTRACK, line});
    }
    // Thumbs 1 to 127 visit each left column from 0 to 126.
    for (WORD column = 1; column <= 127; ++column) {
        actions.push_back({WM_HSCROLL, SB_THUMBPOSITION, column});
    }
    for (int i = 0; i < 300; ++i) {
        actions.push_back({i % 2 ? WM_HSCROLL : WM_VSCROLL, static_cast<WPARAM>(pick(0, 8)),
                           static_cast<WORD>(pick(1, 127))});
    }
    std::shuffle(actions.begin(), actions.end(), random);

    // Taken from the console once; afterwards the expected view advances by the model alone, so an
    // error cannot be carried over into the expectation.
    View view{console.top_line, console.left_column};
    for (size_t step = 0; step < actions.size(); ++step) {
        const Action& action = actions[step];
        view = expected_view(view, action);
        // Keys go through the message queue and need the pump, while SendMessage runs the window's
        // handler before it returns.
        if (action.message == WM_KEYDOWN) {
            wintest::key(action.code);
            console_pump();
        } else {
            SendMessage(console.window, action.message, action.code, MAKELPARAM(action.thumb, 0));
        }
        SCOPED_TRACE(::testing::Message() << "step " << step << ": message " << action.message
                                          << " code " << action.code << " thumb " << action.thumb);
        ASSERT_EQ(console.top_line, view.top_line);
        ASSERT_EQ(console.left_column, view.left_column);
        ASSERT_EQ(console.first_visible, stored.starts[static_cast<size_t>(console.top_line)]);
        std::vector<std::string> shown = wintest::client_rows(console.window);
        ASSERT_FALSE(shown.empty());
        std::vector<std::string> expected = reference_rows(stored, shown.size(), shown[0].size());
        for (size_t r = 0; r < shown.size(); ++r) {
            ASSERT_EQ(shown[r], expected[r]) << "row " << r;
        }
    }
}

}  // namespace
