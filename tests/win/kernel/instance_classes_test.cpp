// A later instance of a program creates windows of the class its first instance registered,
// without registering it itself, and their messages reach the same window procedure in its own
// process. Both instances are real processes on a private runtime directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/display/headless/headless.h"
#include "platform/win.h"
#include "platform/win/platform.h"
#include "tests/support/test_window.h"

namespace {

int handled_here = 0;

LRESULT shared_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) {
        ++handled_here;
        return 0x1234;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

bool start_platform() {
    std::string why;
    return win::start(std::make_unique<display::Headless>(80, 25, false), why);
}

// The first instance: registers the class, says so, and polls its queue (answering the later
// instance from there) until it is killed.
[[noreturn]] void first_instance(int ready) {
    alarm(20);
    if (!start_platform()) {
        _exit(3);
    }
    test_window::register_class("shared_class", shared_proc, CS_HREDRAW | CS_VREDRAW);
    char byte = 1;
    if (write(ready, &byte, 1) != 1) {
        _exit(4);
    }
    for (;;) {
        test_window::pump();
    }
}

TEST(LaterInstance, CreatesWindowsOfTheFirstInstancesClass) {
    char pattern[] = "/tmp/instance_classes_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("XDG_RUNTIME_DIR", pattern, 1);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t first = fork();
    if (first == 0) {
        close(ready[0]);
        first_instance(ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    ASSERT_TRUE(start_platform());
    EXPECT_NE(win::previous_instance(), 0);
    HWND window = CreateWindow("shared_class", "Later", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, 0, 0,
                               win::this_instance(), nullptr);
    EXPECT_NE(window, 0);
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0x1234);
    EXPECT_EQ(handled_here, 1);
    EXPECT_EQ(CreateWindow("other_class", "", 0, 0, 0, 80, 80, 0, 0, 1, nullptr), 0)
        << "a class neither instance registered";
    DestroyWindow(window);
    win::stop();

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    std::filesystem::remove_all(pattern);
}

}  // namespace
