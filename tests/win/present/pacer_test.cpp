// The frame pacer: how long a wait may last, a busy program's quiet peeks that still find every
// source, and an idle program's wait, which has no timeout and is ended by a key, a close signal,
// another instance's request, or a held arrow's next repeat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/frame/frame_geometry.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"
#include "platform/win/present/pacer.h"
#include "platform/win/windows/window_table.h"
#include "tests/support/test_window.h"

namespace {

using win::core::Clock;
using namespace std::chrono_literals;

TEST(Pacer, AWaitEndsByTheFirstThingDueAndHasNoTimeoutWhenNothingIs) {
    const Clock::time_point now = Clock::time_point{} + 1h;
    struct Case {
        const char* name;
        std::optional<Clock::duration> due;  // from now; none: nothing due
        bool frame_pending;
        Clock::duration since_frame;
        int timeout_ms;
    };
    const Case cases[] = {
        {"nothing due, the screen shown", std::nullopt, false, 5ms, -1},
        {"a repeat in 30 ms", 30ms, false, 5ms, 30},
        {"a repeat in 0.2 ms: a whole millisecond, not a spin", 200us, false, 5ms, 1},
        {"a repeat already late", -5ms, false, 5ms, 0},
        {"a frame to show, the last one 10 ms ago", std::nullopt, true, 10ms, 6},
        {"a frame to show, overdue", std::nullopt, true, 40ms, 0},
        {"a frame to show and a sooner repeat", 2ms, true, 10ms, 2},
        {"a frame to show and a later repeat", 50ms, true, 10ms, 6},
        {"an asker's limit two days away", 48h, false, 5ms, 172800000},
        {"a limit beyond the longest timeout", 1000h * 24, false, 5ms, INT_MAX},
    };
    for (const Case& c : cases) {
        Clock::time_point due = c.due ? now + *c.due : win::core::nothing_due;
        EXPECT_EQ(win::core::wait_timeout_ms(now, due, c.frame_pending, now - c.since_frame),
                  c.timeout_ms)
            << c.name;
    }
}

using test_window::record_proc;

// Each source of the queue, made pending just after a drawing (when a peek may take the quiet
// path): the very next peek finds what it holds.
TEST(Pacer, ABusyProgramsNextPeekFindsEverySource) {
    struct Case {
        const char* name;
        void (*make_pending)(HWND window);
        UINT message;
    };
    const Case cases[] = {
        {"a posted message", [](HWND w) { PostMessage(w, WM_USER, 0, 0); }, WM_USER},
        {"a key a test typed", [](HWND) { wintest::type("k"); }, WM_KEYDOWN},
        {"a paint request, a paint per message",
         [](HWND w) {
             wintest::paint_each(true);
             InvalidateRect(w, nullptr, TRUE);
         },
         WM_PAINT},
        {"a close signal", [](HWND) { win::request_close_from_signal(); }, WM_SYSCOMMAND},
    };
    for (const Case& c : cases) {
        wintest::reset();
        ASSERT_TRUE(test_window::register_class("pacer_class", record_proc));
        HWND window = test_window::open_window("pacer_class", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240);
        ASSERT_NE(window, 0);
        test_window::pump();
        HDC dc = GetDC(window);
        MSG msg;
        for (int i = 0; i < 100; ++i) {  // a program streaming output, past a turn of the clock
            TextOut(dc, 0, 0, "x", 1);
            EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        }
        TextOut(dc, 0, 0, "x", 1);
        ReleaseDC(window, dc);
        c.make_pending(window);
        ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) << c.name;
        EXPECT_EQ(msg.message, c.message) << c.name;
    }
}

// --- An idle program in a child process, on a display whose input is a pipe ---

// Keys come as bytes on `input`; every wait says on `waits` whether it had a timeout ('t') or
// none ('u') before it sleeps, on the input and the window system's descriptors.
class PipeDisplay final : public display::Display,
                          public display::ComposedOutput,
                          public display::BatchOutput {
  public:
    PipeDisplay(int input, int waits) : input_(input), waits_(waits) {}
    bool start(std::string&) override { return true; }
    void stop() override {}
    int cols() const override { return 80; }
    int rows() const override { return 25; }
    std::string screen_identity() const override { return "pacer test"; }
    bool take_events(std::vector<display::Event>& out) override {
        size_t before = out.size();
        out.insert(out.end(), queued.begin(), queued.end());
        queued.clear();
        char bytes[16];
        ssize_t n;
        while ((n = read(input_, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                out.push_back(display::key_for(static_cast<unsigned char>(bytes[i])));
            }
        }
        return out.size() > before;
    }
    void wait(int timeout_ms, std::span<pollfd> extra, display::Waiting) override {
        char said = timeout_ms < 0 ? 'u' : 't';
        ssize_t ignored = write(waits_, &said, 1);  // a full pipe drops the note
        static_cast<void>(ignored);
        std::vector<pollfd> fds{{input_, POLLIN, 0}};
        fds.insert(fds.end(), extra.begin(), extra.end());
        poll(fds.data(), fds.size(), timeout_ms);
        for (size_t i = 0; i < extra.size(); ++i) {
            extra[i].revents = fds[i + 1].revents;
        }
    }
    display::ComposedOutput* composed() override { return this; }
    display::BatchOutput* batch() override { return this; }
    void present(const display::Screen&) override {}
    void beep() override {}
    std::optional<int16_t> answer_box(const std::string&, const std::string&, uint16_t) override {
        return IDOK;
    }
    void window_destroyed(const std::string&, const std::vector<std::string>&) override {}

    std::vector<display::Event> queued;  // taken with the next look at input

  private:
    int input_;
    int waits_;
};

// What ends the child's wait, and so the child.
enum class Wake { key, close_signal, instance_request, held_arrow };

struct Child {
    bool typed = false;      // a WM_CHAR came
    bool destroyed = false;  // WM_DESTROY came
    int lines_down = 0;      // WM_VSCROLL SB_LINEDOWN
};
Child child;

LRESULT child_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CHAR) {
        child.typed = true;
    } else if (message == WM_DESTROY) {
        child.destroyed = true;
    } else if (message == WM_VSCROLL && wparam == SB_LINEDOWN) {
        ++child.lines_down;
    }
    return record_proc(window, message, wparam, lparam);
}

// The run-time's handler, run on a thread of its own so that the signal interrupts no wait:
// only the window system's signal pipe can end it.
void close_on_signals() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::thread([term] {
        for (int signal = 0;;) {
            sigwait(&term, &signal);
            win::request_close_from_signal();
        }
    }).detach();
}

// Runs the window system in its message loop, as the console waits for a key, until `wake`'s
// outcome: a typed character (also after answering another instance), the window destroyed, or
// the held arrow's third repeat. Exit status 0 then; SIGALRM ends a child that is never woken.
[[noreturn]] void run_child(Wake wake, int input, int waits) {
    alarm(20);
    close_on_signals();
    auto display = std::make_unique<PipeDisplay>(input, waits);
    PipeDisplay* shown = display.get();
    std::string why;
    if (!win::start(std::move(display), why) ||
        !test_window::register_class("pacer_child", child_proc)) {
        _exit(3);
    }
    HWND window =
        test_window::open_window("pacer_child", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 480, 320);
    SetScrollRange(window, SB_VERT, 0, 100, TRUE);
    if (wake == Wake::held_arrow) {
        win::frame::BarLayout bar = win::frame::bar_layout(*win::find_window(window), SB_VERT);
        display::Event press;
        press.kind = display::Event::Kind::mouse_down;
        press.col = bar.across;
        press.row = bar.along + bar.length - 1;  // the down arrow, held from here on
        shown->queued.push_back(press);
    }
    MSG msg;
    for (;;) {
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        bool done = wake == Wake::held_arrow     ? child.lines_down >= 3
                    : wake == Wake::close_signal ? child.destroyed
                                                 : child.typed;
        if (done) {
            _exit(0);
        }
    }
}

class IdleWait : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pacer_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_dir = pattern;
        setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        ASSERT_EQ(pipe2(input, O_NONBLOCK | O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(waits, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {input[0], input[1], waits[0], waits[1]}) {
            close(fd);
        }
        win::kernel::share_classes(nullptr);
        std::string why;
        win::kernel::start_instances(true, "", why);
        std::filesystem::remove_all(runtime_dir);
    }

    void start(Wake wake) {
        pid = fork();
        if (pid == 0) {
            run_child(wake, input[0], waits[1]);
        }
        ASSERT_GT(pid, 0);
    }

    // Waits, ten seconds at most, until the child sleeps in a wait without a timeout.
    bool idles_without_timeout() {
        auto end = Clock::now() + 10s;
        while (Clock::now() < end) {
            pollfd ready{waits[0], POLLIN, 0};
            poll(&ready, 1, 100);
            char said;
            while (read(waits[0], &said, 1) == 1) {
                if (said == 'u') {
                    return true;
                }
            }
        }
        return false;
    }

    // The child's exit status; it ends itself within 20 s when nothing wakes it.
    int outcome() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string runtime_dir;
    int input[2] = {-1, -1};
    int waits[2] = {-1, -1};
    pid_t pid = 0;
};

TEST_F(IdleWait, AKeyEndsAWaitWithoutTimeout) {
    start(Wake::key);
    ASSERT_TRUE(idles_without_timeout());
    ASSERT_EQ(write(input[1], "k", 1), 1);
    EXPECT_EQ(outcome(), 0) << "the key was taken";
}

TEST_F(IdleWait, ACloseSignalEndsAWaitWithoutTimeout) {
    start(Wake::close_signal);
    ASSERT_TRUE(idles_without_timeout());
    kill(pid, SIGTERM);
    EXPECT_EQ(outcome(), 0) << "the window was closed";
}

std::vector<WNDCLASS> no_classes() {
    return {};
}

TEST_F(IdleWait, AnotherInstancesRequestEndsAWaitWithoutTimeout) {
    start(Wake::instance_request);
    ASSERT_TRUE(idles_without_timeout());
    // Starting as a later instance on the same screen asks the idle one, which counts only if
    // it answers within the time limit.
    win::kernel::share_classes(no_classes);
    std::string why;
    ASSERT_TRUE(win::kernel::start_instances(false, "pacer test", why)) << why;
    EXPECT_NE(win::kernel::previous_instance(), 0) << "the idle instance answered";
    ASSERT_EQ(write(input[1], "k", 1), 1);
    EXPECT_EQ(outcome(), 0);
}

// A held arrow repeats with no input at all: the wait ends by its next repeat.
TEST_F(IdleWait, AHeldArrowsRepeatEndsAWait) {
    start(Wake::held_arrow);
    EXPECT_EQ(outcome(), 0) << "three repeats came";
}

}  // namespace
