// Waiting without burning a CPU: the idle wait of PeekMessage, serving the window while waiting
// for a descriptor, and close requests from signals.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/platform.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

using test_window::received;
std::vector<WPARAM> characters;  // the wparam of each WM_CHAR
int destroy_pipe = -1;           // written to by WM_DESTROY when a test sets it

LRESULT queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR) {
        characters.push_back(wparam);
    }
    if (message == WM_DESTROY && destroy_pipe >= 0) {
        char byte = 1;
        EXPECT_EQ(write(destroy_pipe, &byte, 1), 1);
    }
    return test_window::record_proc(window, message, wparam, lparam);
}

class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wintest::reset();
        received.clear();
        characters.clear();
        destroy_pipe = -1;
        ASSERT_TRUE(test_window::register_class("queue_class", queue_proc));
        window = test_window::open_window("queue_class", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240);
        ASSERT_NE(window, 0);
        received.clear();
        ASSERT_EQ(pipe(fds), 0);
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }

    HWND window = 0;
    int fds[2] = {-1, -1};
};

bool has(UINT message) {
    return std::find(received.begin(), received.end(), message) != received.end();
}

TEST_F(QueueTest, PollingAnEmptyQueueSleepsButDrawingNeverDoes) {
    struct Case {
        const char* name;
        int drawing_peeks;  // of the 2000, the first ones each follow a drawing
        bool sleeps;
    };
    for (const Case& c :
         {Case{"waiting for a key", 0, true}, Case{"output at full speed", 2000, false},
          Case{"output that stops, within a run of quiet peeks", 100, true}}) {
        int waits = wintest::idle_waits();
        int presents = wintest::presents();
        HDC dc = GetDC(window);
        MSG msg;
        for (int i = 0; i < 2000; ++i) {
            EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
            if (i < c.drawing_peeks) {
                TextOut(dc, 0, 0, "x", 1);
            }
        }
        ReleaseDC(window, dc);
        EXPECT_EQ(wintest::idle_waits() > waits, c.sleeps) << c.name;
        if (c.sleeps) {
            EXPECT_GT(wintest::presents(), presents) << "the screen is shown before sleeping";
        }
    }
}

// A modal loop's pass that took input returns before it sleeps, since the input may have ended
// the loop without leaving a message, as a click on a box's button does; one that took none
// sleeps. Here the click lands on the desktop, which takes it and posts nothing.
TEST_F(QueueTest, AModalPassThatTookInputReturnsBeforeItSleeps) {
    win::modal_pass();
    int waits = wintest::idle_waits();
    wintest::mouse_down(70, 20);
    wintest::mouse_up(70, 20);
    win::modal_pass();
    EXPECT_EQ(wintest::idle_waits(), waits) << "input came: the loop looks first";
    win::modal_pass();
    EXPECT_EQ(wintest::idle_waits(), waits + 1) << "nothing came: the pass sleeps";
}

TEST_F(QueueTest, ServeUntilReadyDispatchesWhileWaiting) {
    using Clock = std::chrono::steady_clock;
    PostMessage(window, WM_USER, 0, 0);
    wintest::type("k");
    auto start = Clock::now();
    EXPECT_EQ(win::serve_until_ready(fds[0], POLLIN, 30), 0) << "timed out";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_TRUE(has(WM_USER));
    EXPECT_TRUE(has(WM_CHAR)) << "keys are translated as the pump does";

    ASSERT_EQ(write(fds[1], "r", 1), 1);
    EXPECT_EQ(win::serve_until_ready(fds[0], POLLIN, -1), POLLIN);
}

TEST_F(QueueTest, TypedCharactersBecomeBytesOfTheSystemFontsCodePage) {
    const struct {
        const char* name;
        uint16_t vk;
        int16_t ch;
        bool key_down;                   // a WM_KEYDOWN reaches the window
        std::vector<WPARAM> characters;  // and these WM_CHARs
    } cases[] = {
        {"ASCII", 'A', 'a', true, {'a'}},
        {"Latin-1", 0, 0xE9, true, {0xE9}},
        {"beyond Latin-1, in the page", 0, 0x20AC, true, {0x80}},
        {"not in the page, no key of its own: dropped", 0, 0x142, false, {}},
        {"not in the page, on a key: the key without a character", 'L', 0x142, true, {}},
    };
    for (const auto& c : cases) {
        received.clear();
        characters.clear();
        wintest::key(c.vk, c.ch);
        test_window::pump();
        EXPECT_EQ(has(WM_KEYDOWN), c.key_down) << c.name;
        EXPECT_EQ(characters, c.characters) << c.name;
    }
}

volatile std::sig_atomic_t signals = 0;
void on_signal(int) {
    signals = signals + 1;
    win::request_close_from_signal();
}

TEST_F(QueueTest, ASignalClosesTheActiveWindowAndWakesAWait) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);

    // The wait is for a descriptor that only WM_DESTROY makes ready, so it returns early only if
    // the signal, arriving 50 ms into the wait, woke it and the close ran inside it.
    destroy_pipe = fds[1];
    itimerval timer{};
    timer.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(win::serve_until_ready(fds[0], POLLIN, 5000), POLLIN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(received,
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(wintest::window_exists(window));
    signal(SIGALRM, SIG_DFL);
}

}  // namespace
