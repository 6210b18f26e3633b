// The headless display's batch mode, end to end in a child process: standard input as keys,
// its end as a close request once the program waits for keys alone, message boxes and the last
// screen of each destroyed window on standard output.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/win.h"
#include "platform/win/platform.h"
#include "tests/support/test_window.h"

namespace {

// The child's window: typed characters go on the current row, Enter starts the next, '?' asks
// a question in a message box and writes its answer, '~' shows a box of control bytes, '*' waits
// for a host that stays silent, as the remote-command library does, and then writes what it sent;
// WM_DESTROY ends the loop, or with `exit_in_destroy` the process itself, as the console's destroy
// handler does.
struct Child {
    std::vector<std::string> rows{""};
    bool destroyed = false;
    bool exit_in_destroy = false;
};
Child child;

// Once standard input has ended, waits for a descriptor that never becomes ready for longer than
// the window system takes to find a program idle: each call is one slice of the library's wait
// for the host, without its 50 ms.
void wait_for_silent_host() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (poll(&in, 1, 5000) > 0 && (in.revents & POLLHUP) == 0) {
    }
    int host[2];
    EXPECT_EQ(pipe(host), 0);
    for (int slice = 0; slice < 1000; ++slice) {
        win::serve_until_ready(host[0], POLLIN, 0);
    }
    close(host[0]);
    close(host[1]);
}

LRESULT batch_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR:
            if (wparam == 13) {
                child.rows.emplace_back();
            } else if (wparam == '~') {
                // Text from outside (a server's error text) reaches standard output as glyphs,
                // never as raw control bytes a terminal would act on.
                MessageBox(0, "esc \x1b[2J \x9b end", "Bad\a", MB_OK);
            } else if (wparam == '?') {
                int16_t answer = MessageBox(0, "Are you sure?\nReally?", "Question", MB_OKCANCEL);
                child.rows.back() += answer == IDOK ? "[ok]" : "[cancel]";
            } else if (wparam == '*') {
                wait_for_silent_host();
                child.rows.back() += "late";
            } else {
                child.rows.back() += static_cast<char>(wparam);
            }
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            for (size_t i = 0; i < child.rows.size(); ++i) {
                TextOut(dc, 0, static_cast<int16_t>(i * 16), child.rows[i].data(),
                        static_cast<int16_t>(child.rows[i].size()));
            }
            EndPaint(window, &ps);
            return 0;
        }
        case WM_DESTROY:
            child.destroyed = true;
            if (child.exit_in_destroy) {
                win::stop();
                _exit(0);
            }
            return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

[[noreturn]] void run_child(bool exit_in_destroy) {
    child.exit_in_destroy = exit_in_destroy;
    std::string why;
    if (!win::start(std::make_unique<display::Headless>(40, 12, true), why)) {
        _exit(3);
    }
    test_window::register_class("batch_class", batch_proc);
    test_window::open_window("batch_class", WS_OVERLAPPEDWINDOW, 0, 0, 320, 192, "Batch");
    while (!child.destroyed) {
        test_window::pump();
    }
    win::stop();
    _exit(0);
}

// Runs the child with `input` and then, a moment later, `more` on its standard input; returns
// what it wrote on standard output.
std::string run_batch(const std::string& input, const std::string& more, bool exit_in_destroy,
                      int& status) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        alarm(20);  // a hung child must not hang the test
        run_child(exit_in_destroy);
    }
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    if (!more.empty()) {
        usleep(100000);
        EXPECT_EQ(write(in[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    }
    close(in[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    waitpid(pid, &status, 0);
    return output;
}

TEST(HeadlessBatch, InputBecomesKeysAndTheEndClosesTheWindow) {
    struct Case {
        const char* name;
        std::string input;
        std::string more;  // written after a pause, so that the child reads it apart
        bool exit_in_destroy;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"plain run",
         "ab\rh\xC3\xA9llo ?\r\xFF"
         "x\r\r",
         "", false,
         "[message box] Question\nAre you sure?\nReally?\n[end]\n"
         "[window] Batch\nab\nh\xC3\xA9llo [ok]\n\xC3\xBFx\n[end]\n"},
        {"no input at all", "", "", false, "[window] Batch\n[end]\n"},
        {"control bytes in a box", "~", "", false,
         "[message box] Bad\xEF\xBF\xBD\nesc \xEF\xBF\xBD[2J \xE2\x80\xBA end\n[end]\n"
         "[window] Batch\n[end]\n"},
        {"a character split between two reads", "h\xC3", "\xA9!", false,
         "[window] Batch\nh\xC3\xA9!\n[end]\n"},
        {"a sequence cut short by the end of input: its bytes as Latin-1, shown in Windows-1252",
         "a\xE2\x82", "", false, "[window] Batch\na\xC3\xA2\xE2\x80\x9A\n[end]\n"},
        {"the program ends inside WM_DESTROY", "bye", "", true, "[window] Batch\nbye\n[end]\n"},
        {"a long wait for the host after the end of input: the window stays until it answers", "*",
         "", false, "[window] Batch\nlate\n[end]\n"},
    };
    for (const Case& c : cases) {
        int status = 0;
        std::string output = run_batch(c.input, c.more, c.exit_in_destroy, status);
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
}

TEST(HeadlessKeys, CharactersMapToTheirKeys) {
    struct Case {
        char32_t ch;
        uint16_t vk;
        int16_t produced;
    };
    const std::vector<Case> cases = {
        {13, 0x0D, 13},
        {8, 0x08, 8},
        {27, 0x1B, 27},
        {9, 0x09, 9},
        {10, 0, 10},
        {'a', 'A', 'a'},
        {'Z', 'Z', 'Z'},
        {'7', '7', '7'},
        {' ', 0x20, ' '},
        // Punctuation whose codes are those of cursor keys must not become them.
        {'!', 0, '!'},
        {'(', 0, '('},
        {U'é', 0, 0xE9},
        {U'\U0001F600', 0, '?'},
    };
    for (const Case& c : cases) {
        display::Event e = display::key_for(c.ch);
        EXPECT_EQ(e.kind, display::Event::Kind::key);
        EXPECT_EQ(e.vk, c.vk) << static_cast<uint32_t>(c.ch);
        EXPECT_EQ(e.ch, c.produced) << static_cast<uint32_t>(c.ch);
    }
}

}  // namespace
