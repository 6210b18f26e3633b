// The terminal display's way back to the terminal as it was found, reachable from signal
// handlers, exit processing and the terminate handler, and its job-control and resize signals.
#include "platform/display/terminal/terminal_restore.h"

#include "platform/display/terminal/terminal.h"
#include "platform/display/terminal/terminal_modes.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace display::terminal_restore {

Restore restore;

int winch_pipe[2] = {-1, -1};
volatile sig_atomic_t winch_pending = 0;

// Async-signal-safe: writes the prepared bytes and puts the modes back.
void restore_now() {
    if (!restore.active) {
        return;
    }
    restore.active = 0;
    ssize_t ignored = write(STDOUT_FILENO, restore.bytes, restore.length);
    static_cast<void>(ignored);
    if (restore.have_modes) {
        terminal_modes::give_back(restore.input, restore.modes, TCSANOW);
    }
}

namespace {

// The signals whose default action ends the program, without exit processing: crashes, and
// those another process may send (raw mode keeps the keyboard from sending the interrupt and
// quit signals), the real-time ones among them. SIGTERM and SIGHUP are not here: the run-time
// takes them as a close request. Each gives the terminal back and then takes its old action, so
// that the program ends as the signal says (a core where there would be one, the status of a
// process killed by it).
constexpr int named_ending_signals[] = {
    SIGINT, SIGQUIT, SIGPIPE, SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
    SIGIO,  SIGSYS,  SIGTRAP, SIGSTKFLT, SIGPWR,  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT,
};
struct sigaction old_actions[NSIG];
bool handled[NSIG] = {};
struct sigaction old_winch;

bool is_crash(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
}

// One that was ignored stays ignored; one that already has a handler keeps it, as that handler
// need not end the program (a profiler's), but for a crash, whose handler (a sanitizer's) is
// run after the terminal is given back.
bool takes_over(int sig, const struct sigaction& old) {
    return old.sa_handler != SIG_IGN && (old.sa_handler == SIG_DFL || is_crash(sig));
}

void on_ending(int sig, siginfo_t* info, void*) {
    restore_now();
    sigaction(sig, &old_actions[sig], nullptr);
    // A fault happens again when the handler returns, now under the old action. Any other signal
    // is raised again: one sent by a process, and also one the terminal itself sends (an
    // interrupt key while the modes let it through), whose code is positive as a fault's is.
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
                 info != nullptr && info->si_code > 0;
    if (!fault) {
        raise(sig);
    }
}

template <typename Each>
void for_each_ending_signal(Each each) {
    for (int sig : named_ending_signals) {
        each(sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        each(sig);
    }
}

void on_winch(int) {
    int saved = errno;
    winch_pending = 1;
    char byte = 0;
    ssize_t ignored = write(winch_pipe[1], &byte, 1);
    static_cast<void>(ignored);
    errno = saved;
}

// A stop sent by another process (raw mode keeps Ctrl+Z a key): ncurses' own handler gives the
// terminal back while stopped and takes it again on continuing, but knows nothing of the mouse
// modes, which this display turns on itself. They are turned off around it.
struct sigaction ncurses_tstp;
bool tstp_wrapped = false;

void on_stop(int sig) {
    ssize_t ignored = write(STDOUT_FILENO, mouse_off, std::strlen(mouse_off));
    if (ncurses_tstp.sa_flags & SA_SIGINFO) {
        ncurses_tstp.sa_sigaction(sig, nullptr, nullptr);
    } else if (ncurses_tstp.sa_handler != SIG_DFL) {
        ncurses_tstp.sa_handler(sig);
    } else {
        raise(SIGSTOP);
    }
    ignored = write(STDOUT_FILENO, mouse_on, std::strlen(mouse_on));
    static_cast<void>(ignored);
}

// Backstops for ways out that pass no stop(): std::exit from anywhere, an exception that ends
// the program.
void stop_at_exit() {
    if (running_terminal) {
        running_terminal->stop();
    }
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void stop_on_terminate() {
    restore_now();
    if (previous_terminate) {
        previous_terminate();
    }
    std::abort();
}

}  // namespace

Display* running_terminal = nullptr;

void append_restore(const char* bytes) {
    if (!bytes || bytes == reinterpret_cast<const char*>(-1)) {
        return;
    }
    size_t n = std::strlen(bytes);
    if (restore.length + n < sizeof restore.bytes) {
        std::memcpy(restore.bytes + restore.length, bytes, n);
        restore.length += n;
    }
}

void install_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_ending;
    action.sa_flags = SA_SIGINFO;
    // Another signal waits until the terminal has been given back.
    sigfillset(&action.sa_mask);
    for_each_ending_signal([&](int sig) {
        sigaction(sig, nullptr, &old_actions[sig]);
        handled[sig] = takes_over(sig, old_actions[sig]);
        if (handled[sig]) {
            sigaction(sig, &action, nullptr);
        }
    });
    struct sigaction winch {};
    winch.sa_handler = on_winch;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, &old_winch);
}

void wrap_stop_handler() {
    sigaction(SIGTSTP, nullptr, &ncurses_tstp);
    tstp_wrapped = ncurses_tstp.sa_handler != SIG_IGN;
    if (tstp_wrapped) {
        struct sigaction action {};
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTSTP, &action, nullptr);
    }
}

void unwrap_stop_handler() {
    if (tstp_wrapped) {
        sigaction(SIGTSTP, &ncurses_tstp, nullptr);
        tstp_wrapped = false;
    }
}

void remove_handlers() {
    for_each_ending_signal([](int sig) {
        if (handled[sig]) {
            sigaction(sig, &old_actions[sig], nullptr);
            handled[sig] = false;
        }
    });
    sigaction(SIGWINCH, &old_winch, nullptr);
}

bool open_winch_pipe() {
    if (winch_pipe[0] >= 0) {
        return true;
    }
    return pipe2(winch_pipe, O_NONBLOCK | O_CLOEXEC) == 0;
}

void drain_winch_pipe() {
    char buffer[64];
    while (read(winch_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

void install_backstops() {
    static bool backstops = false;
    if (!backstops) {
        backstops = true;
        std::atexit(stop_at_exit);
        previous_terminate = std::set_terminate(stop_on_terminate);
    }
}

}  // namespace display::terminal_restore

namespace display {

void restore_terminal_now() {
    terminal_restore::restore_now();
}

}  // namespace display
