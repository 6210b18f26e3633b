// The process entry: hands the operating system's words to the program as its command line,
// takes the remote-command library's text, stream and signal settings, starts the window system
// on the display the platform settings choose, calls WinMain and ends through exit processing with
// its result.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/display/headless/headless.h"
#include "platform/display/terminal/terminal.h"
#include "platform/posix/setting.h"
#include "platform/runtime.h"
#include "platform/runtime/options.h"
#include "platform/runtime/words.h"
#include "platform/runtime/x11_module_loader.h"
#include "platform/tolk/second_connection.h"
#include "platform/tolk/stream.h"
#include "platform/tolk/text_settings.h"
#include "platform/win/platform.h"

namespace {

constexpr int default_cols = 80;
constexpr int default_rows = 25;

// Start-up failed: one line on standard error and exit code 255, with no exit routine run.
[[noreturn]] void fail(std::string why) {
    for (char& c : why) {
        if (std::iscntrl(static_cast<unsigned char>(c))) {
            c = ' ';
        }
    }
    std::fprintf(stderr, "wrsh: %s\n", why.c_str());
    std::fflush(stderr);
    _exit(255);
}

// Closing the window ends the program with exit code 0; before there is a window to close (a
// message box is none: closing it only answers it) or after the last one, the program ends the
// same way at once, wherever start-up is.
void on_close_signal(int signal) {
    if (!win::request_close_from_signal(signal == SIGHUP ? display::CloseReason::hang_up
                                                         : display::CloseReason::leave)) {
        display::restore_terminal_now();
        _exit(0);
    }
}

// SIGTERM and SIGHUP close the window as its close box would, so the program ends through its
// own destroy path and the terminal is restored. SIGXFSZ is ignored, so that a write past the file
// size limit fails with EFBIG as one on a full disk fails with ENOSPC: the transcript says so in
// its box and the output goes on in the window.
void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string executable_path(const char* fallback) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) == sizeof path) {
        return fallback != nullptr ? fallback : "";
    }
    return std::string(path, static_cast<size_t>(length));
}

// A count from the environment, or `fallback` when it is unset or not a count in range.
int count_from(const char* name, int fallback, int limit) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return fallback;
    }
    std::string_view digits(text);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value < 1 ||
        value > limit) {
        return fallback;
    }
    return value;
}

std::unique_ptr<display::Display> batch_display() {
    return std::make_unique<display::Headless>(
        count_from("COLUMNS", default_cols, win::max_screen_cols),
        count_from("LINES", default_rows, win::max_screen_rows),
        /*batch=*/true, tolk::streaming());
}

// Stream mode's output and input are standard output and standard input, which the terminal
// display takes for the screen and the keys.
std::unique_ptr<display::Display> terminal_display(std::string& why) {
    if (tolk::streaming()) {
        why =
            "WRSH_BATCH=stream puts the command's output on standard output, where the terminal "
            "display draws: redirect standard output, or choose another display";
        return nullptr;
    }
    return display::make_terminal();
}

bool terminal_usable() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// WRSH_DISPLAY names the display; without it the terminal is used when standard output is one,
// and the batch display otherwise. The X11 display comes from its module beside `program`.
std::unique_ptr<display::Display> choose_display(const std::string& program, std::string& why) {
    const char* setting = posix::setting("WRSH_DISPLAY");
    std::string_view name = setting != nullptr ? setting : "";
    if (name == "headless") {
        return batch_display();
    }
    if (name == "terminal") {
        return terminal_display(why);
    }
    if (name == "x11") {
        return runtime::load_x11_display(program, why);
    }
    if (!name.empty()) {
        why = "unknown display \"" + std::string(name) +
              "\" in WRSH_DISPLAY (headless, terminal or x11)";
        return nullptr;
    }
    if (isatty(STDOUT_FILENO) == 1 && terminal_usable()) {
        return terminal_display(why);
    }
    return batch_display();
}

}  // namespace

// Gives each closed standard stream /dev/null: left closed, its number would go to the next
// descriptor opened (the window system's wake pipe, the connection, the transcript), which would
// then be read as input or written with the batch output and the messages.
bool open_closed_standard_streams(std::string& why) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            why = "a standard stream is closed, and /dev/null cannot stand in for it";
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    std::string why;
    std::string command_line;
    // A process may be started with no words at all, not even its name.
    std::span<const char* const> os_words;
    if (argc > 1) {
        os_words = std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1));
    }
    if (!os_words.empty() && runtime::answer_option(os_words[0], stdout)) {
        std::fflush(stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    if (!runtime::join_command_line(os_words, command_line, why)) {
        fail(why);
    }
    std::string program = executable_path(argc > 0 ? argv[0] : nullptr);
    runtime::set_words(program, command_line);
    install_signal_handlers();
    if (!tolk::read_text_settings(why) || !tolk::read_stream_setting(why) ||
        !tolk::read_signal_setting(why) || !open_closed_standard_streams(why)) {
        fail(why);
    }
    std::unique_ptr<display::Display> display = choose_display(program, why);
    if (display == nullptr) {
        fail(why);
    }
    if (!win::start(std::move(display), why)) {
        win::stop();
        fail(why);
    }
    int16_t result =
        WinMain(win::this_instance(), win::previous_instance(), command_line.data(), SW_SHOWNORMAL);
    runtime::exit(result);
}
