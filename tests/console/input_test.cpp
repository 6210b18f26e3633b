// Keyboard input through real window messages: the type-ahead ring, the two key readers, line
// editing, and the wait for a key.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>

#include "console/internal.h"
#include "tests/support/console_fixture.h"

namespace {

// Sends keys to the console as window messages and checks results, echo, write position and beeps.
// type() queues keys on the test display and pumps once, so the readers find them already in the
// ring, while a key sent with wintest::key alone waits for the reader's own message loop. The
// table tests open and close a console for each case, and the last test measures what waiting
// costs.
class InputTest : public ConsoleTest {
  protected:
    // Queues keys on the display and lets the console take them into the ring.
    static void type(std::string_view keys) {
        wintest::type(keys);
        console_pump();
    }
};

// typeahead_size starts at 256, yet 255 keys fill the ring. Z is dropped rather than written over
// the oldest key: the next read still gives 'a', and the drained text ends in Y with no Z.
TEST_F(InputTest, RingHolds255KeysAndBeepsForTheNext) {
    open();
    std::string keys;
    for (int i = 0; i < 255; i++) {
        keys += static_cast<char>('a' + i % 26);
    }
    type(keys);
    EXPECT_EQ(wintest::beeps(), 0);

    type("Z");
    EXPECT_EQ(wintest::beeps(), 1) << "the 256th key is refused";

    EXPECT_EQ(console_read_key(), 'a');
    type("Y");
    EXPECT_EQ(wintest::beeps(), 1) << "one read makes room for one key";

    std::string read;
    while (!console_typeahead_empty()) {
        read += static_cast<char>(console_read_key());
    }
    EXPECT_EQ(read, keys.substr(1) + "Y");
}

TEST_F(InputTest, KeyValuesThroughBothReaders) {
    struct Case {
        const char* name;
        std::string key;
        int16_t read_key;
        // Enter gives 10 from console_read_key but 0 here, as console_putchar does for a line
        // feed. Byte 255 must stay 255, because -1 means end of input.
        int16_t getchar;
        std::string echo;  // first row after console_getchar
        int16_t line;      // current_line after console_getchar
    };
    const Case cases[] = {
        {"letter", "A", 'A', 'A', "A", 0},
        {"Enter", "\r", 10, 0, "", 1},
        {"Ctrl+J", "\n", 10, 0, "", 1},
        {"Ctrl+Z is end of input and not echoed", "\x1a", -1, -1, "", 0},
        {"byte 255", "\xff", 255, 255, "\xC3\xBF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        type(c.key);
        EXPECT_EQ(console_read_key(), c.read_key);
        // The first read used up the key, so it is typed again. One A in row 0 after both reads
        // shows that console_read_key echoes nothing.
        type(c.key);
        EXPECT_EQ(console_getchar(), c.getchar);
        EXPECT_EQ(rows()[0], c.echo);
        EXPECT_EQ(console.current_line, c.line);
        console_close_window();
    }
}

TEST_F(InputTest, TypeaheadEmpty) {
    open();
    EXPECT_EQ(console_typeahead_empty(), 1);
    type("k");
    EXPECT_EQ(console_typeahead_empty(), 0);
    console_close_window();
    // So 0 does not promise a readable key: on a closed console console_read_key returns 0 at once
    // and leaves the ring as it is.
    EXPECT_EQ(console_typeahead_empty(), 0) << "no console open";
}

TEST_F(InputTest, ReadersReturnAtOnceWithNoConsoleOpen) {
    open();
    type("k");
    // A marker: console_gets on an open console ends with NO_FLOOR, so an unchanged 5 shows it
    // returned before touching the editing state.
    console.edit_floor = 5;
    console_close_window();
    EXPECT_EQ(console_read_key(), 0) << "a key left in the ring is not read";
    EXPECT_EQ(console_getchar(), 0);
    char line[8];
    EXPECT_EQ(console_gets(line), nullptr);
    EXPECT_EQ(console.edit_floor, 5);
}

TEST_F(InputTest, LineEditing) {
    struct Case {
        const char* name;
        std::string keys;
        // With size 4, three characters and the zero fit, so d, e and f of abcdef each beep. In
        // the next case the refused d was never stored, so the backspace removes c and x takes its
        // place.
        size_t size;         // the buffer's size as console_gets is told it
        bool returns_line;   // false: end of input, null
        std::string stored;  // the buffer up to its terminating zero
        std::string row;     // the prompt's row afterwards
        int16_t line;        // current_line afterwards
        int beeps;
    };
    // The tab fills columns 2 to 7 with six spaces and the backspace erases one, so x lands in
    // column 7. In the buffer the same backspace removes the whole tab.
    const std::string tab_row = "> " + std::string(5, ' ') + "x";
    const Case cases[] = {
        {"backspace", "xy\bz\r", 32, true, "xz", "> xz", 1, 0},
        {"backspace before anything typed", "\b\b\bab\r", 32, true, "ab", "> ab", 1, 0},
        {"escape empties the line",
         "abc\x1b"
         "de\r",
         32, true, "de", "> de", 1, 0},
        {"tab then backspace", "\t\bx\r", 32, true, "x", tab_row, 1, 0},
        {"Ctrl+J ends the line", "ab\n", 32, true, "ab", "> ab", 1, 0},
        {"a key yielding 0 ends the line without a new one", std::string("ab\0", 3), 32, true, "ab",
         "> ab", 0, 0},
        {"end of input", "ab\x1a", 32, false, "ab", "> ab", 0, 0},
        {"bell and control characters are stored", "\a\x01q\r", 32, true, "\a\x01q", "> q", 1, 1},
        {"keys past the buffer are refused", "abcdef\r", 4, true, "abc", "> abc", 1, 3},
        {"backspace makes room again", "abcd\bx\r", 4, true, "abx", "> abx", 1, 1},
        {"room for the terminator only", "a\r", 1, true, "", ">", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        console_printf("> ");
        type(c.keys);
        char backing[40];
        // The array is larger than any size in the table, so filler that changes past c.size
        // exposes an overrun.
        std::fill(std::begin(backing), std::end(backing), '#');
        int beeps = wintest::beeps();

        char* result = console_gets(backing, c.size);

        EXPECT_EQ(result, c.returns_line ? backing : nullptr);
        EXPECT_EQ(std::string(backing), c.stored);
        EXPECT_EQ(std::string(backing + c.size, std::end(backing)),
                  std::string(sizeof backing - c.size, '#'))
            << "written past the buffer";
        EXPECT_EQ(rows()[0], c.row);
        EXPECT_EQ(console.current_line, c.line);
        EXPECT_EQ(wintest::beeps() - beeps, c.beeps);
        EXPECT_EQ(console.edit_floor, NO_FLOOR);
        console_close_window();
    }
}

TEST_F(InputTest, OutputAfterALineErasesNothing) {
    open();
    console_printf("> ");
    type("q\r");
    char line[8];
    ASSERT_EQ(console_gets(line), line);
    // console_gets left NO_FLOOR, so neither the backspace nor the escape may erase ab. The line
    // feed below moves the floor to the start of its new line, and d can then be erased.
    console_printf("ab\b\x1b");
    EXPECT_EQ(rows()[1], "ab");
    console_printf("\ncd\b");
    EXPECT_EQ(rows()[2], "c") << "the next line feed sets a floor again";
}

LRESULT close_on_keydown(HWND, UINT, WPARAM, LPARAM) {
    console_close_window();
    return 0;
}

TEST_F(InputTest, WaitEndsWhenTheWindowIsDestroyedWithoutEndingTheProgram) {
    open();
    handler_set(WM_KEYDOWN, close_on_keydown);
    // Queued without a pump, so the handler closes the console during console_read_key's wait.
    // That gives -1, whereas a console closed before the call gives 0.
    wintest::key(VK_F4);
    EXPECT_EQ(console_read_key(), -1);
    EXPECT_EQ(console.active, 0);

    open();
    handler_set(WM_KEYDOWN, close_on_keydown);
    type("ab");
    wintest::key(VK_F4);
    char line[8];
    EXPECT_EQ(console_gets(line), nullptr);
}

// Counts user and system time of the whole process, so work done inside platform calls is
// included.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The wait for a key is this loop; the platform sleeps inside it when nothing happens.
TEST_F(InputTest, WaitingForAKeyBurnsNoCore) {
    open();
    using clock = std::chrono::steady_clock;
    double cpu_before = cpu_seconds();
    auto start = clock::now();
    while (clock::now() - start < std::chrono::seconds(1) && console_typeahead_empty()) {
        console_pump();
    }
    // Measured again because the last pump may run past the second. A spinning loop would bring
    // the ratio near 1.
    double wall = std::chrono::duration<double>(clock::now() - start).count();
    double cpu = cpu_seconds() - cpu_before;
    EXPECT_LT(cpu / wall, 0.5) << cpu << " s of CPU time in " << wall << " s";
}

}  // namespace
