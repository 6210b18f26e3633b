// Opening the console: the size of the text store, the order of the platform calls, where the
// window is placed, what each failure shows and leaves, closing, reopening and the close hook.
#include <cstring>
#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/runtime.h"
#include "platform/testing/runtime_testing.h"
#include "tests/support/console_fixture.h"

namespace {

// The expected strings in OpenCallsInOrder spell this value out as 1, in LoadIcon, RegisterClass
// and CreateWindow, so a change here must be made there too.
constexpr HINSTANCE instance = 1;
// Must be non-zero and differ from `instance`: passing 0 as the earlier instance makes
// console_open act as the first one and register the class.
constexpr HINSTANCE previous = 7;

class WindowTest : public ConsoleTest {
  protected:
    // A fresh record and platform, without opening. The screen's size in pixels is what the
    // metrics report; the display itself rounds it to whole cells.
    static void fresh(int16_t screen_width = 640, int16_t screen_height = 480) {
        wintest::reset(screen_width, screen_height);
        // Set apart from the reset because 350 pixels, used below, is not a whole number of
        // 16-pixel rows, and the placement arithmetic needs the exact figure.
        wintest::set_metric(SM_CXSCREEN, screen_width);
        wintest::set_metric(SM_CYSCREEN, screen_height);
        // Drops handles, hook and handlers in one go without releasing anything, so a test that
        // seeds the record, such as with a close hook, must do so after this call.
        console = console_state{};
        // Starts the exit table empty, so free_exit_slots() counts registrations made since this
        // point.
        runtime::testing::reset_exit_routines();
    }
    // Makes `previous` an earlier instance whose window is at x, y with the size w x h, and
    // whose registration of the window class this instance uses.
    static void earlier_instance(int16_t x, int16_t y, int16_t w, int16_t h) {
        // A console opened with a non-zero earlier instance registers no class, so it has to exist
        // already. The result is not checked, as several tests come here with the class registered
        // by a previous open.
        console_register_class(previous);
        int16_t placement[4] = {x, y, w, h};
        std::vector<uint8_t> bytes(8);
        std::memcpy(bytes.data(), placement, 8);
        // The bytes are filed under the address of this program's own placement field, where
        // console_open asks for the earlier instance's copy. This console's placement is not
        // changed here.
        wintest::fake_previous_instance(previous, console.placement, bytes);
    }
};

std::vector<int16_t> placement() {
    return {console.placement, console.placement + 4};
}

// The names of the logged calls, arguments dropped.
std::vector<std::string> call_names(const std::vector<std::string>& calls) {
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        // "ShowWindow(1, 2)" becomes "ShowWindow". Without a parenthesis find gives npos and the
        // entire string is kept.
        names.push_back(call.substr(0, call.find('(')));
    }
    return names;
}

// Free places in the run-time's exit-routine table; empties the table.
int free_exit_slots() {
    int free = 0;
    // Registers empty routines until the table refuses one; the number accepted is the number of
    // places that were free. This destroys the table's contents, so tests call it last.
    while (runtime::atexit([] {}) == 0) {
        free++;
    }
    runtime::testing::reset_exit_routines();
    return free;
}

// 0 selects the default of 8192, 1 to 1023 are raised to 1024, and larger sizes are taken as they
// are: 1025 is not rounded.
TEST_F(WindowTest, SizeArgumentSetsTheTextStore) {
    const struct {
        uint16_t size;
        uint32_t buffer_size;
    } cases[] = {{0, 8192},    {1, 1024},    {100, 1024},    {1023, 1024},
                 {1024, 1024}, {1025, 1025}, {16384, 16384}, {65535, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fresh();
        ASSERT_EQ(console_open(instance, 0, SW_SHOWNORMAL, c.size), 1);
        EXPECT_EQ(console.buffer_size, c.buffer_size);
        // The second block is the type-ahead ring, whose 256 bytes do not depend on the size
        // argument.
        EXPECT_EQ(wintest::calls({"GlobalAlloc"}),
                  (std::vector<std::string>{"GlobalAlloc(2, " + std::to_string(c.buffer_size) + ")",
                                            "GlobalAlloc(2, 256)"}));
        console_close_window();
    }
}

TEST_F(WindowTest, OpenCallsInOrder) {
    fresh();
    // SW_SHOWMINIMIZED is 2, unlike the usual SW_SHOWNORMAL, so the "ShowWindow(1, 2)" expected
    // below proves the argument is passed through.
    ASSERT_EQ(console_open(instance, 0, SW_SHOWMINIMIZED, 16384), 1);
    std::vector<std::string> calls =
        wintest::calls({"GlobalAlloc", "GlobalLock", "GetSystemMetrics", "LoadIcon", "LoadCursor",
                        "GetStockObject", "RegisterClass", "CreateWindow", "GetTextMetrics",
                        "ShowWindow", "UpdateWindow"});
    // Cuts the log after the first UpdateWindow, dropping calls made by later painting. If there
    // is none, find gives the end and resize adds an empty string, which fails the name comparison
    // below.
    calls.resize(std::find(calls.begin(), calls.end(), "UpdateWindow(1)") - calls.begin() + 1);
    // The class record holds what the three loads returned.
    std::string cursor = std::to_string(LoadCursor(0, IDC_ARROW));
    // `calls` is already a copy, so these extra loads do not disturb it. The comparison relies on
    // a repeated load returning the same handle.
    std::string brush = std::to_string(GetStockObject(WHITE_BRUSH));
    ASSERT_EQ(console_window(), 1);
    std::vector<std::string> expected = {
        "GlobalAlloc(2, 16384)",
        "GlobalLock(" + std::to_string(console.text_block) + ")",
        "GlobalAlloc(2, 256)",
        "GlobalLock(" + std::to_string(console.typeahead_block) + ")",
        "GetSystemMetrics(0)",
        "GetSystemMetrics(1)",
        "GetSystemMetrics(4)",
        "GetSystemMetrics(2)",
        "GetSystemMetrics(3)",
        "LoadIcon(1, \"diduv_icon\")",
        "LoadCursor(0, 32512)",
        "GetStockObject(0)",
        "RegisterClass({4099, ptr, 0, 0, 1, 0, " + cursor + ", " + brush +
            ", NULL, \"diduv_class\"})",
        "CreateWindow(\"diduv_class\", \"Console I/O\", 16711680, 80, 60, 480, 360, 0, 0, 1, "
        "NULL)",
    };
    // Must stop the test on failure: the iterators below step expected.size() entries into `calls`
    // and would run past the end of a shorter log.
    ASSERT_GT(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
    // The font is measured after the window exists and before it is shown.
    EXPECT_EQ(call_names({calls.begin() + expected.size(), calls.end()}),
              (std::vector<std::string>{"GetStockObject", "GetTextMetrics", "ShowWindow",
                                        "UpdateWindow"}));
    EXPECT_EQ(calls[calls.size() - 2], "ShowWindow(1, 2)");
    EXPECT_EQ(console.active, 1);
    EXPECT_EQ(console.text[-1], 0) << "the text is preceded by a zero byte";
    EXPECT_EQ(handler_get(WM_DESTROY), on_destroy);
    EXPECT_EQ(handler_get(WM_CHAR), on_char);
    EXPECT_EQ(free_exit_slots(), 31) << "console_wait_closed is registered";
}

// The size is three quarters of the screen and the margin an eighth: 1024 gives a quarter of 256,
// a width of 768 and x = 128. For a height of 350, 87 * 3 is 261, where 350 * 3 / 4 would give
// 262.
TEST_F(WindowTest, FirstInstanceTakesTheMiddleOfTheScreen) {
    const struct {
        int16_t screen_width, screen_height;
        std::vector<int16_t> placement;
    } cases[] = {
        {640, 480, {80, 60, 480, 360}},
        {800, 600, {100, 75, 600, 450}},
        {1024, 768, {128, 96, 768, 576}},
        {640, 350, {80, 43, 480, 261}},  // the quarter, 87, is taken before it is tripled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen_width * 10000 + c.screen_height);
        fresh(c.screen_width, c.screen_height);
        ASSERT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 0), 1);
        EXPECT_EQ(placement(), c.placement);
        console_close_window();
    }
}

// Each coordinate moves by the caption height, 20 here, and the moved value is compared with a
// quarter of the screen, 160 across and 120 down. From 140,120 the step gives 160,140: x stays, y
// goes back to 60. The size is copied from the earlier window.
TEST_F(WindowTest, LaterInstanceCascadesFromThePreviousOne) {
    const struct {
        int16_t x, y;
        int16_t new_x, new_y;
    } cases[] = {
        {80, 60, 100, 80},
        {120, 100, 140, 120},  // y equal to the quarter stays
        {140, 120, 160, 60},   // x equal to the quarter stays; y beyond it starts again
        {160, 60, 80, 80},     // x beyond the quarter starts again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        fresh();
        wintest::set_metric(SM_CYCAPTION, 20);
        earlier_instance(c.x, c.y, 300, 200);
        // Setting up the earlier instance registers a class itself, which must not count against
        // the console_open that follows.
        wintest::clear_calls();
        ASSERT_EQ(console_open(instance, previous, SW_SHOWNORMAL, 0), 1);
        EXPECT_EQ(placement(), (std::vector<int16_t>{c.new_x, c.new_y, 300, 200}));
        EXPECT_EQ(call_names(wintest::calls({"GetInstanceData", "RegisterClass"})),
                  std::vector<std::string>{"GetInstanceData"})
            << "a later instance registers no class";
        console_close_window();
    }
}

// File-level state, because the close hook is a plain function pointer and cannot capture. A test
// that reads the count sets it to 0 first.
int hook_runs = 0;
uint16_t active_in_hook = 0;
void count_hook() {
    hook_runs++;
    active_in_hook = console.active;
}

TEST_F(WindowTest, EachFailureShowsOneBoxAndLeavesWhatItAllocated) {
    struct Row {
        const char* name;
        void (*inject)();
        const char* box;
        bool text_block;  // the text block is left allocated
        bool typeahead_block;
        bool handlers;  // the handlers were installed and the close hook dropped
    };
    // The rows follow the order in which console_open works, so the flags turn true from row to
    // row and show how far it got.
    const Row rows[] = {
        {"text block", [] { wintest::fail_next(wintest::Call::GlobalAlloc); },
         "Could not allocate\nconsole I/O buffer", false, false, false},
        // All handles but one taken: the text block gets the last one.
        {"type-ahead block",
         [] {
             HGLOBAL last = 0;
             // Takes handles until none is left, then gives one back, so the first allocation in
             // console_open succeeds and the second fails.
             while (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1)) {
                 last = block;
             }
             GlobalFree(last);
         },
         "Could not allocate\ntype ahead buffer", true, false, false},
        {"class", [] { wintest::fail_next(wintest::Call::RegisterClass); },
         "Could not create class", true, true, true},
        {"window", [] { wintest::fail_next(wintest::Call::CreateWindow); },
         "Could not create window", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        console.close_hook = count_hook;
        // A marker no real window has here: it survives unless console_open reaches CreateWindow,
        // whose failure stores 0 over it.
        console.window = 99;
        row.inject();
        // Comes after inject(), whose own GlobalFree in the type-ahead row would otherwise break
        // the check that nothing is freed.
        wintest::clear_calls();

        EXPECT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 4096), 0);

        ASSERT_EQ(wintest::boxes().size(), 1u);
        EXPECT_EQ(wintest::boxes()[0].caption, "ERROR");
        EXPECT_EQ(wintest::boxes()[0].text, row.box);
        EXPECT_EQ(wintest::boxes()[0].type, MB_OK);
        EXPECT_EQ(console.buffer_size, 4096u);
        EXPECT_EQ(console.active, 0);
        EXPECT_EQ(console.text_block != 0, row.text_block);
        EXPECT_EQ(console.typeahead_block != 0, row.typeahead_block);
        EXPECT_TRUE(wintest::calls({"GlobalUnlock", "GlobalFree"}).empty()) << "nothing is freed";
        EXPECT_EQ(handler_get(WM_PAINT), row.handlers ? on_paint : nullptr);
        EXPECT_EQ(console.close_hook, row.handlers ? nullptr : count_hook);
        EXPECT_EQ(console.window, std::string(row.name) == "window" ? 0 : 99);
        EXPECT_EQ(free_exit_slots(), 32) << "no exit routine registered";
    }
}

TEST_F(WindowTest, OpenAfterAFailureAllocatesNewBlocks) {
    fresh();
    wintest::fail_next(wintest::Call::CreateWindow);
    ASSERT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 0), 0);
    HGLOBAL old_text = console.text_block;
    HGLOBAL old_typeahead = console.typeahead_block;
    // The class was registered before the window failed.
    earlier_instance(80, 60, 480, 360);
    // Opened as a later instance because registering the class a second time would be refused.
    ASSERT_EQ(console_open(instance, previous, SW_SHOWNORMAL, 0), 1);
    // The failed open's blocks are still allocated, so new ones cannot share their handles.
    EXPECT_NE(console.text_block, old_text);
    EXPECT_NE(console.typeahead_block, old_typeahead);
}

TEST_F(WindowTest, SecondOpenIsRefusedSilently) {
    open();
    EXPECT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 0), 0);
    EXPECT_TRUE(wintest::calls().empty());
    EXPECT_TRUE(wintest::boxes().empty());
    EXPECT_EQ(console.active, 1);
}

TEST_F(WindowTest, CloseFreesBothBlocksAndKeepsTheHandle) {
    open();
    HWND window = console_window();
    std::string text = std::to_string(console.text_block);
    std::string ring = std::to_string(console.typeahead_block);
    console_close_window();
    // The window goes first, then both blocks are unlocked before either is freed.
    EXPECT_EQ(wintest::calls({"DestroyWindow", "GlobalUnlock", "GlobalFree"}),
              (std::vector<std::string>{"DestroyWindow(" + std::to_string(window) + ")",
                                        "GlobalUnlock(" + text + ")", "GlobalUnlock(" + ring + ")",
                                        "GlobalFree(" + text + ")", "GlobalFree(" + ring + ")"}));
    EXPECT_EQ(console.active, 0);
    EXPECT_EQ(console.exit_on_destroy, 1);
    EXPECT_FALSE(wintest::window_exists(window));
    EXPECT_EQ(console_window(), window);
    EXPECT_EQ(console_putchar('a'), 0);
}

TEST_F(WindowTest, CloseWithNoWindowOpenDoesNothing) {
    fresh();
    console_close_window();
    EXPECT_TRUE(wintest::calls().empty());
    EXPECT_EQ(console_window(), 0);

    open();
    console_close_window();
    // The handle outlives the close, so a non-zero handle does not mean an open console; the
    // second close must still make no call.
    wintest::clear_calls();
    console_close_window();
    EXPECT_TRUE(wintest::calls().empty()) << "the old handle is not destroyed again";
}

TEST_F(WindowTest, Reopen) {
    open();
    console_printf("one\ntwo\nthree");
    wintest::type("k");
    // The pump moves the key into the type-ahead ring, where it stays unread until the close.
    console_pump();
    console_close_window();

    earlier_instance(80, 60, 480, 360);
    ASSERT_EQ(console_open(instance, previous, SW_SHOWNORMAL, 0), 1);
    EXPECT_TRUE(wintest::window_exists(console_window()));
    EXPECT_EQ(console_typeahead_empty(), 1) << "a key left in the old ring is gone with it";
    EXPECT_EQ(console_printf("again"), 5);
    EXPECT_EQ(rows()[0], "again") << "the first write after a reopen is painted";
    console_close_window();

    // As a first instance it registers the class again, which the platform refuses.
    EXPECT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 0), 0);
    ASSERT_EQ(wintest::boxes().size(), 1u);
    EXPECT_EQ(wintest::boxes()[0].text, "Could not create class");
}

TEST_F(WindowTest, CloseHook) {
    hook_runs = 0;
    fresh();
    // Has to follow fresh(), which would wipe the hook, so that the open is what drops it.
    console_set_close_hook(count_hook);
    ASSERT_EQ(console_open(instance, 0, SW_SHOWNORMAL, 0), 1);
    console_close_window();
    EXPECT_EQ(hook_runs, 0) << "a hook set before the open is dropped by it";

    open();
    EXPECT_EQ(console_set_close_hook(count_hook), count_hook);
    console_close_window();
    EXPECT_EQ(hook_runs, 1);
    EXPECT_EQ(active_in_hook, 1) << "the console is still open while the hook runs";

    open();
    console_set_close_hook(count_hook);
    // The return value is the hook now in force, not the one replaced: count_hook was set, yet
    // nullptr comes back.
    EXPECT_EQ(console_set_close_hook(nullptr), nullptr);
    console_close_window();
    // Still 1 from the previous section, as the counter is not reset in between.
    EXPECT_EQ(hook_runs, 1);
}

// The table has 32 places and a close does not give its place back, so 32 opens fill it. The 33rd
// finds no room for its exit routine and must succeed all the same.
TEST_F(WindowTest, ThirtyThreeOpensWithAFullExitTable) {
    fresh();
    for (int i = 0; i < 33; i++) {
        SCOPED_TRACE(i);
        if (i > 0) {
            earlier_instance(80, 60, 480, 360);
        }
        ASSERT_EQ(console_open(instance, i == 0 ? 0 : previous, SW_SHOWNORMAL, 0), 1);
        console_close_window();
    }
    EXPECT_EQ(free_exit_slots(), 0);
}

}  // namespace
