// The terminal display's way back to the terminal from a signal that ends the program: the
// prepared bytes are written, and then the signal ends the program as it would have without the
// display; a signal the program ignores or already handles is left as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/display/terminal/terminal_restore.h"

namespace {

namespace restore = display::terminal_restore;

// Installs the handlers with "restored" as the bytes to write, sent to standard error, where the
// death test reads them.
void prepare() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    restore::restore.length = 0;
    restore::append_restore("restored\n");
    restore::restore.active = 1;
    restore::install_handlers();
}

// Sends `sig` to this thread with the code the kernel gives the signals it sends itself, as the
// terminal's interrupt and quit keys are.
void send_as_kernel(int sig) {
    siginfo_t info{};
    info.si_signo = sig;
    info.si_code = SI_KERNEL;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), sig, &info);
}

// Killed by `sig`; or, where a handler was there before the display's (a sanitizer's, for a
// crash), ended by that handler after the terminal was given back.
std::function<bool(int)> ends_as(int sig) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    if (before.sa_handler == SIG_DFL) {
        return ::testing::KilledBySignal(sig);
    }
    return [sig](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    };
}

TEST(TerminalRestoreDeathTest, EndingSignalsRestoreTheTerminalThenEndTheProgram) {
    struct Case {
        std::string name;
        int sig;
        bool from_terminal;  // else sent by another process
    };
    std::vector<Case> cases = {
        {"interrupt key", SIGINT, true},
        {"quit key", SIGQUIT, true},
        {"interrupt", SIGINT, false},
        {"quit", SIGQUIT, false},
        {"broken pipe", SIGPIPE, false},
        {"alarm", SIGALRM, false},
        {"user 1", SIGUSR1, false},
        {"user 2", SIGUSR2, false},
        {"CPU time limit", SIGXCPU, false},
        {"file size limit", SIGXFSZ, false},
        {"virtual alarm", SIGVTALRM, false},
        {"profiling alarm", SIGPROF, false},
        {"I/O possible", SIGIO, false},
        {"bad system call", SIGSYS, false},
        {"trap", SIGTRAP, false},
        {"stack fault", SIGSTKFLT, false},
        {"power failure", SIGPWR, false},
        {"abort", SIGABRT, false},
        {"segmentation fault", SIGSEGV, false},
        {"bus error", SIGBUS, false},
        {"arithmetic error", SIGFPE, false},
        {"illegal instruction", SIGILL, false},
        {"first real-time", SIGRTMIN, false},
        {"last real-time", SIGRTMAX, false},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                prepare();
                if (c.from_terminal) {
                    send_as_kernel(c.sig);
                } else {
                    kill(getpid(), c.sig);
                }
                _exit(3);
            },
            ends_as(c.sig), "restored")
            << c.name;
    }
}

void count_profile_tick(int) {}

// A signal the program was started ignoring stays ignored; one with a handler already (a
// profiler's, which does not end the program) keeps it: neither ends the program nor gives the
// terminal back while it runs on.
TEST(TerminalRestoreDeathTest, IgnoredAndHandledSignalsAreLeftAlone) {
    struct Case {
        const char* name;
        int sig;
        void (*before)(int);
    };
    const Case cases[] = {
        {"ignored broken pipe", SIGPIPE, SIG_IGN},
        {"profiler's tick", SIGPROF, count_profile_tick},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                signal(c.sig, c.before);
                prepare();
                kill(getpid(), c.sig);
                _exit(3);
            },
            ::testing::ExitedWithCode(3), ::testing::Not(::testing::HasSubstr("restored")))
            << c.name;
    }
}

}  // namespace
