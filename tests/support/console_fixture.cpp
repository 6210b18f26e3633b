// The console fixture: a fresh headless platform, console state and exit-routine table per test.
#include "tests/support/console_fixture.h"

#include "console/internal.h"
#include "platform/testing/runtime_testing.h"

// Each test starts from a reset platform and console record; open() resets the platform again at
// the wanted screen size before console_open runs, and the remaining helpers read or feed the
// global `console`.
void ConsoleTest::SetUp() {
    wintest::reset(640, 480);
    console = console_state{};
    runtime::testing::reset_exit_routines();
}

void ConsoleTest::TearDown() {
    if (console.active) {
        console_close_window();
    }
}

void ConsoleTest::open(uint16_t size, int16_t screen_width, int16_t screen_height) {
    wintest::reset(screen_width, screen_height);
    if (paint_each) {
        wintest::paint_each(true);
    }
    ASSERT_EQ(console_open(1, 0, SW_SHOWNORMAL, size), 1);
    wintest::clear_calls();
}

std::vector<std::string> ConsoleTest::rows() const {
    std::vector<std::string> rows = wintest::client_rows(console.window);
    for (std::string& row : rows) {
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
        // is erased.
        row.erase(row.find_last_not_of(' ') + 1);
    }
    return rows;
}

std::string stored() {
    std::string text(console.text, console.text_length);
    for (char& c : text) {
        if (c == 0) {
            c = '|';
        }
    }
    return text;
}

void append(const std::string& input) {
    // The count is 16 bits wide, so `input` must be shorter than 65536 bytes.
    text_append(input.data(), static_cast<uint16_t>(input.size()));
}
