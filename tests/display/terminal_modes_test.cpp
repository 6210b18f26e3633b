// Several instances of the terminal display on one terminal, each a process of its own: while any
// of them runs the terminal keeps their raw modes, and when the last one ends, in whatever order
// and however the others ended, it has the modes it had before the first of them started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/display/terminal/terminal.h"
#include "platform/posix/unique_fd.h"

namespace {

using posix::UniqueFd;

// A terminal display running in a child process on the terminal `terminal`, started and stopped
// on the parent's word.
class Instance {
  public:
    // False when the display did not start.
    bool start(int terminal) { return begin(terminal) && started(); }
    // Forks the child, which closes `close_in_child` first, and does not wait for its display.
    bool begin(int terminal, int close_in_child = -1) {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            if (close_in_child >= 0) {
                ::close(close_in_child);
            }
            ::close(to_child[1]);
            ::close(from_child[0]);
            run(terminal, to_child[0], from_child[1]);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_child_.reset(to_child[1]);
        from_child_.reset(from_child[0]);
        return pid_ > 0;
    }
    bool started() { return answer() == 's'; }
    pid_t pid() const { return pid_; }
    void stop() {
        char word = 's';
        EXPECT_EQ(::write(to_child_.get(), &word, 1), 1);
        EXPECT_EQ(answer(), 'd');
        reap();
    }
    void end_by(int sig) {
        ::kill(pid_, sig);
        reap();
    }

  private:
    // The display on the terminal as the program's standard streams.
    [[noreturn]] static void run(int terminal, int words, int answers) {
        ::dup2(terminal, STDIN_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        ::dup2(terminal, STDERR_FILENO);
        ::setenv("TERM", "xterm", 1);
        auto display = display::make_terminal();
        std::string why;
        char word = display->start(why) ? 's' : 'f';
        if (::write(answers, &word, 1) == 1 && word == 's' && ::read(words, &word, 1) == 1) {
            display->stop();
            word = 'd';
            static_cast<void>(::write(answers, &word, 1));
        }
        ::_exit(0);
    }
    char answer() {
        char word = 0;
        return ::read(from_child_.get(), &word, 1) == 1 ? word : 0;
    }
    void reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    pid_t pid_ = -1;
    UniqueFd to_child_;
    UniqueFd from_child_;
};

bool same(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

std::string describe(const termios& t) {
    return "iflag " + std::to_string(t.c_iflag) + " oflag " + std::to_string(t.c_oflag) +
           " lflag " + std::to_string(t.c_lflag) + " min " + std::to_string(t.c_cc[VMIN]) +
           " time " + std::to_string(t.c_cc[VTIME]);
}

// A pseudo-terminal whose modes are its own, in and outside what the raw modes change; its
// output is drained without blocking.
struct Pty {
    UniqueFd master;
    UniqueFd terminal;
    termios before{};

    bool open() {
        int master_end = -1;
        int terminal_end = -1;
        winsize size{4, 10, 0, 0};
        if (::openpty(&master_end, &terminal_end, nullptr, nullptr, &size) != 0) {
            return false;
        }
        master = UniqueFd(master_end);
        terminal = UniqueFd(terminal_end);
        ::fcntl(master_end, F_SETFL, O_NONBLOCK);
        if (::tcgetattr(terminal_end, &before) != 0) {
            return false;
        }
        before.c_iflag = (before.c_iflag & ~IXON) | BRKINT;
        before.c_lflag &= ~ECHOCTL;
        return ::tcsetattr(terminal_end, TCSANOW, &before) == 0;
    }

    void drain() const {
        char output[4096];
        while (::read(master.get(), output, sizeof output) > 0) {
        }
    }
};

TEST(TerminalModes, TheLastInstanceToEndGivesBackTheModesFromBeforeTheFirst) {
    // Each step: an instance ("a", "b", "c") starts (+), stops (-), is killed outright (!) or
    // ends by a signal the display handles (~); and then the terminal is checked: raw (no
    // signal keys, no lines, no echo: Ctrl+C is a key), the modes from before, or those of a new
    // terminal.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* expected;  // "raw" after every step but the last, then "before" or "new"
    };
    const Case cases[] = {
        {"the first ends first", {"a+", "b+", "a-", "b-"}, "before"},
        {"the second ends first", {"a+", "b+", "b-", "a-"}, "before"},
        {"the first killed", {"a+", "b+", "a!", "b-"}, "before"},
        {"both end by signals", {"a+", "b+", "a~", "b~"}, "before"},
        {"one joins after the first ended", {"a+", "b+", "a-", "c+", "b-", "c-"}, "before"},
        // Raw modes left by a killed instance are not the terminal's own: a new terminal's.
        {"after an instance killed alone", {"a+", "a!", "b+", "b-"}, "new"},
    };
    for (const Case& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.open());
        int terminal = pty.terminal.get();
        const termios& before = pty.before;

        std::map<char, Instance> instances;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& step = c.steps[i];
            Instance& instance = instances[step[0]];
            switch (step[1]) {
                case '+':
                    ASSERT_TRUE(instance.start(terminal)) << c.name << ", " << step;
                    break;
                case '-':
                    instance.stop();
                    break;
                case '!':
                    instance.end_by(SIGKILL);
                    break;
                case '~':
                    instance.end_by(SIGUSR1);
                    break;
            }
            pty.drain();
            termios now{};
            ASSERT_EQ(::tcgetattr(terminal, &now), 0);
            bool last = i + 1 == c.steps.size();
            if (!last) {
                EXPECT_EQ(now.c_lflag & (ISIG | ICANON | ECHO), 0u)
                    << c.name << ", after " << step << ": not raw: " << describe(now);
            } else if (std::string(c.expected) == "before") {
                EXPECT_TRUE(same(now, before))
                    << c.name << ": " << describe(now) << ", expected " << describe(before);
            } else {
                termios fresh = before;
                fresh.c_iflag = (fresh.c_iflag & ~BRKINT) | IXON;
                EXPECT_TRUE(same(now, fresh))
                    << c.name << ": " << describe(now) << ", expected " << describe(fresh);
            }
        }
    }
}

// How many of process `pid`'s descriptors name the file `path`.
int opens_of(pid_t pid, const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        count += std::filesystem::read_symlink(entry.path(), error) == path ? 1 : 0;
    }
    return count;
}

// An instance that starts while the last one leaves waits for it, and then finds the modes that
// one gave back, not its raw ones: it must not take those for the terminal's own. The test holds
// the gate as the leaving instance would, and stops the new one once it waits there.
TEST(TerminalModes, AnInstanceStartingAsTheLastLeavesFindsTheModesGivenBack) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    int terminal = pty.terminal.get();
    const termios& before = pty.before;
    std::string name = ::ttyname(terminal);

    Instance first;
    ASSERT_TRUE(first.start(terminal));
    UniqueFd gate(::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(gate.get(), LOCK_EX), 0);
    Instance second;
    ASSERT_TRUE(second.begin(terminal, gate.get()));
    // Its standard streams and the inherited terminal, then its own open of the device, made
    // before it waits for the gate.
    constexpr timespec pause{0, 1'000'000};
    for (int i = 0; i < 10'000 && opens_of(second.pid(), name) < 5; ++i) {
        ::nanosleep(&pause, nullptr);
    }
    ASSERT_EQ(opens_of(second.pid(), name), 5) << "the second instance did not open the device";
    ::kill(second.pid(), SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(second.pid(), &status, WUNTRACED), second.pid());

    // The first leaves as the last one does, the gate held: the original modes go back.
    first.end_by(SIGKILL);
    struct flock member {};
    member.l_type = F_WRLCK;
    member.l_whence = SEEK_SET;
    member.l_len = 1;
    ASSERT_EQ(::fcntl(gate.get(), F_OFD_GETLK, &member), 0);
    bool waited = member.l_type == F_UNLCK;
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &before), 0);
    ::flock(gate.get(), LOCK_UN);
    ::kill(second.pid(), SIGCONT);
    ASSERT_TRUE(second.started());
    pty.drain();
    second.stop();
    if (!waited) {
        GTEST_SKIP() << "the second instance stopped waiting for the gate before it was stopped";
    }
    termios now{};
    ASSERT_EQ(::tcgetattr(terminal, &now), 0);
    EXPECT_TRUE(same(now, before)) << describe(now) << ", expected " << describe(before);
}

}  // namespace
