// The modes a terminal is given back with when several instances run on it: those the first of
// the running instances found, never those a gone group of instances left in the shared file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/display/terminal/terminal_modes.h"
#include "platform/posix/unique_fd.h"

namespace {

namespace modes = display::terminal_modes;

// The echo flag tells the modes apart: the terminal's present modes echo, the file's do not.
bool echoes(const termios& t) {
    return (t.c_lflag & ECHO) != 0;
}

TEST(TerminalModes, TheFirstRunningInstancesModesAreGivenBackNotAGoneOnes) {
    struct Case {
        const char* name;
        bool holder_runs;      // an instance that wrote the file still runs (holds its lock)
        bool want_file_modes;  // else the terminal's present modes
    };
    const Case cases[] = {
        {"an earlier instance runs on the terminal", true, true},
        {"the instances that wrote the file are gone", false, false},
    };
    char pattern[] = "/tmp/terminal_modes_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const char* outer = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> saved = outer ? std::optional<std::string>(outer) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    for (const Case& c : cases) {
        int master = -1;
        int terminal = -1;
        ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
        posix::UniqueFd master_fd(master);
        posix::UniqueFd terminal_fd(terminal);
        termios present{};
        ASSERT_EQ(::tcgetattr(terminal, &present), 0);
        present.c_lflag |= ECHO;
        ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &present), 0);

        std::string path = modes::shared_file(terminal);
        ASSERT_FALSE(path.empty());
        posix::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        termios raw = present;
        raw.c_lflag &= ~ECHO;
        ASSERT_EQ(::write(file.get(), &raw, sizeof raw), static_cast<ssize_t>(sizeof raw));
        if (c.holder_runs) {
            ASSERT_EQ(::flock(file.get(), LOCK_SH), 0);
        }

        termios taken{};
        ASSERT_TRUE(modes::take(terminal, taken)) << c.name;
        EXPECT_EQ(echoes(taken), !c.want_file_modes) << c.name;
        modes::release();
    }
    std::filesystem::remove_all(pattern);
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
