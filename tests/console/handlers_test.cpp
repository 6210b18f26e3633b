// The handler table and the window procedure, driven directly on the console record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/testing/testing.h"
#include "tests/support/console_fixture.h"

namespace {

// What `record` last received, and how often it was called. Tests that count calls reset it first.
struct Received {
    int count = 0;
    HWND window = 0;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};
Received received;

// Returns a result whose high 16 bits are set, so a narrowed result would show.
constexpr LRESULT RECORDED_RESULT = static_cast<LRESULT>(0x8765'4321);

// Stores the latest arguments and carries the count over, so one look shows both.
LRESULT record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    received = {received.count + 1, window, message, wparam, lparam};
    return RECORDED_RESULT;
}

// A second handler with an address of its own, to tell a replaced entry from the first.
LRESULT other(HWND, UINT, WPARAM, LPARAM) {
    return 7;
}

using HandlerTableTest = ConsoleTest;

// A never-filled table has null entries; a reset one has handler_default in each.
enum class Table { never_filled, reset };
enum class Op { get, set };

// One call on the table, with what it must return and what it must leave behind. The number is
// kept wider than 16 bits so that it compares directly with the loop's index.
struct TableCase {
    const char* name;
    Table table;
    Op op;
    unsigned message;  // taken as the platform's 16-bit message number
    message_handler given;
    message_handler result;
    message_handler entry_after;  // the entry's value afterwards, for numbers below 1024
};

// Covers both sides of the table's end, 1023 and 1024, and the highest number, 65535. Getting from
// a never-filled table returns the null entry as it is, while setting there reports
// handler_default as the previous handler. Numbers past the end return null and change nothing.
TEST_F(HandlerTableTest, LookupAndReplacementFollowTheTable) {
    const TableCase cases[] = {
        {"get on a never-filled table", Table::never_filled, Op::get, 5, nullptr, nullptr, nullptr},
        {"set on a never-filled table", Table::never_filled, Op::set, 5, record, handler_default,
         record},
        {"null on a never-filled table", Table::never_filled, Op::set, 0, nullptr, handler_default,
         handler_default},
        {"get after reset, first", Table::reset, Op::get, 0, nullptr, handler_default,
         handler_default},
        {"get after reset, 1023", Table::reset, Op::get, 1023, nullptr, handler_default,
         handler_default},
        {"set after reset, 1023", Table::reset, Op::set, 1023, record, handler_default, record},
        {"set null after reset", Table::reset, Op::set, 15, nullptr, handler_default,
         handler_default},
        {"get 1024", Table::reset, Op::get, 1024, nullptr, nullptr, nullptr},
        {"set 1024", Table::reset, Op::set, 1024, record, nullptr, nullptr},
        {"get 65535", Table::reset, Op::get, 65535, nullptr, nullptr, nullptr},
        {"set 65535", Table::reset, Op::set, 65535, record, nullptr, nullptr},
        {"set 1024 on a never-filled table", Table::never_filled, Op::set, 1024, record, nullptr,
         nullptr},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh console, so no entry set by an earlier case can show up
        // here.
        console = console_state{};
        if (c.table == Table::reset) {
            handler_reset_all();
        }
        // Taken after the reset and before the call, so that any difference comes from the call
        // alone.
        const console_state before = console;
        const UINT message = static_cast<UINT>(c.message);
        message_handler result =
            c.op == Op::get ? handler_get(message) : handler_set(message, c.given);
        EXPECT_EQ(result, c.result);
        for (unsigned m = 0; m < HANDLER_COUNT; ++m) {
            // For "set after reset, 1023" entry 1023 must be `record` and the rest unchanged. For
            // 1024 and above no index matches, so the whole table must equal the copy.
            message_handler expected = m == c.message ? c.entry_after : before.handlers[m];
            ASSERT_EQ(console.handlers[m], expected) << "entry " << m;
        }
    }
}

// Each call must return what the one before installed. Null installs handler_default instead of
// leaving the entry empty, as the final get shows.
TEST_F(HandlerTableTest, ReplacementReturnsThePreviousEntry) {
    handler_reset_all();
    EXPECT_EQ(handler_set(WM_PAINT, record), handler_default);
    EXPECT_EQ(handler_set(WM_PAINT, other), record);
    EXPECT_EQ(handler_set(WM_PAINT, nullptr), other);
    EXPECT_EQ(handler_get(WM_PAINT), handler_default);
}

// Fills every entry first, so one the reset missed would still hold `other`.
TEST_F(HandlerTableTest, ResetDropsEveryInstalledHandler) {
    for (unsigned m = 0; m < HANDLER_COUNT; ++m) {
        handler_set(static_cast<UINT>(m), other);
    }
    handler_reset_all();
    for (unsigned m = 0; m < HANDLER_COUNT; ++m) {
        ASSERT_EQ(handler_get(static_cast<UINT>(m)), handler_default) << "entry " << m;
    }
    EXPECT_EQ(handler_set(1023, record), handler_default);
}

// The values use the full width of each argument: 0xBEEF needs all 16 bits, and 0xC0DEF00D and the
// result also set the upper half, so a cut on the way in or out would fail. 1023 is the last
// number the table serves.
TEST_F(HandlerTableTest, WindowProcedureCallsTheEntryAndReturnsItsWholeResult) {
    handler_reset_all();
    handler_set(1023, record);
    received = {};
    EXPECT_EQ(WNDPROC(0, 1023, 0xBEEF, static_cast<LPARAM>(0xC0DE'F00D)), RECORDED_RESULT);
    EXPECT_EQ(received.count, 1);
    EXPECT_EQ(received.message, 1023);
    EXPECT_EQ(received.wparam, 0xBEEF);
    EXPECT_EQ(received.lparam, static_cast<LPARAM>(0xC0DE'F00D));
    EXPECT_TRUE(wintest::calls({"DefWindowProc"}).empty());
}

TEST_F(HandlerTableTest, NumbersFromWmUserGoToDefaultProcessing) {
    // Every entry records, so a look at the table for these numbers would show as a call.
    for (unsigned m = 0; m < HANDLER_COUNT; ++m) {
        // Written straight into the record, so the test does not depend on handler_set.
        console.handlers[m] = record;
    }
    received = {};
    // 1024 is WM_USER, the first number past the table. 0x8000 and 65535 would be negative as
    // signed 16-bit values and so pass a signed check against the table's size.
    for (unsigned message : {1024u, 1025u, 0x8000u, 65535u}) {
        WNDPROC(0, static_cast<UINT>(message), 3, 4);
    }
    EXPECT_EQ(received.count, 0);
    EXPECT_EQ(wintest::calls({"DefWindowProc"}), (std::vector<std::string>{
                                                     "DefWindowProc(0, 1024, 3, 4)",
                                                     "DefWindowProc(0, 1025, 3, 4)",
                                                     "DefWindowProc(0, 32768, 3, 4)",
                                                     "DefWindowProc(0, 65535, 3, 4)",
                                                 }));
}

// Reaches the default once through the window procedure and once directly. The log is decimal:
// 0x300 appears as 768 and 0x10002 as 65538, which would read 2 if the argument were cut to 16
// bits.
TEST_F(HandlerTableTest, DefaultHandlerPassesItsArgumentsOn) {
    handler_reset_all();
    WNDPROC(0, WM_CLOSE, 9, -2);
    handler_default(0, 0x300, 1, 0x10002);
    EXPECT_EQ(wintest::calls({"DefWindowProc"}), (std::vector<std::string>{
                                                     "DefWindowProc(0, 16, 9, -2)",
                                                     "DefWindowProc(0, 768, 1, 65538)",
                                                 }));
}

// Looks at the whole table, so a handler installed under a wrong number fails as surely as a
// missing one. The close at the end then goes through real default processing.
TEST_F(HandlerTableTest, AnOpenConsoleHasItsNineHandlersAndDefaultsElsewhere) {
    open();
    const std::pair<UINT, message_handler> installed[] = {
        {WM_PAINT, on_paint},       {WM_SIZE, on_size},           {WM_DESTROY, on_destroy},
        {WM_CHAR, on_char},         {WM_HSCROLL, on_hscroll},     {WM_VSCROLL, on_vscroll},
        {WM_SETFOCUS, on_setfocus}, {WM_KILLFOCUS, on_killfocus}, {WM_KEYDOWN, on_keydown},
    };
    for (unsigned m = 0; m < HANDLER_COUNT; ++m) {
        message_handler expected = handler_default;
        for (const auto& [message, handler] : installed) {
            if (message == m) {
                expected = handler;
            }
        }
        ASSERT_EQ(handler_get(static_cast<UINT>(m)), expected) << "entry " << m;
    }
    // A message without a console handler gets default processing: WM_CLOSE destroys the window.
    console.exit_on_destroy = 0;
    // Kept aside because the checks below still need the handle once the window is gone.
    const HWND window = console.window;
    EXPECT_EQ(WNDPROC(window, WM_CLOSE, 0, 0), 0);
    std::vector<std::string> defaults = wintest::calls({"DefWindowProc"});
    // Stops the test here if nothing was logged, since the next line reads the first element. Only
    // that one is compared, as destroying the window may log further default calls.
    ASSERT_FALSE(defaults.empty());
    EXPECT_EQ(defaults[0], "DefWindowProc(" + std::to_string(window) + ", 16, 0, 0)");
    EXPECT_FALSE(wintest::window_exists(window));
    EXPECT_EQ(console.active, 0);
}

}  // namespace
