// The terminal display's way back to the terminal from a fatal signal: the prepared bytes are
// written, and then the signal ends the program as it would have without the display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/display/terminal_restore.h"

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

TEST(TerminalRestoreDeathTest, FatalSignalsRestoreTheTerminalThenEndTheProgram) {
    struct Case {
        const char* name;
        int sig;
        bool from_terminal;  // else sent by another process
    };
    const Case cases[] = {
        {"interrupt key", SIGINT, true},   {"quit key", SIGQUIT, true},
        {"interrupt sent", SIGINT, false}, {"quit sent", SIGQUIT, false},
        {"abort sent", SIGABRT, false},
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
            ::testing::KilledBySignal(c.sig), "restored")
            << c.name;
    }
}

}  // namespace
