// The terminal display on ncursesw: terminfo, the keys TERM's entry names and the terminal's
// output come from the library; this file starts and stops it, hands over its input and presents
// the rows of the screen that changed. How cells look, how input is decoded (with the keys the
// entry does not name) and how the terminal is given back on every way out are in
// terminal_look.cpp, terminal_input.cpp and terminal_sequences.cpp, and terminal_restore.cpp.
#include "platform/display/terminal/terminal.h"

#include "platform/display/terminal/terminal_input.h"
#include "platform/display/terminal/terminal_look.h"
#include "platform/display/terminal/terminal_modes.h"
#include "platform/display/terminal/terminal_restore.h"
#include "platform/display/terminal/terminal_sequences.h"
#include "platform/display/wait.h"
#include "platform/posix/setting.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display {
namespace {

using terminal_input::Clock;
using terminal_input::escape_delay_ms;
using terminal_look::Look;
using terminal_look::look_of;
using terminal_look::printable;
using terminal_look::role_count;
using terminal_restore::append_restore;
using terminal_restore::drain_winch_pipe;
using terminal_restore::install_backstops;
using terminal_restore::install_handlers;
using terminal_restore::mouse_off;
using terminal_restore::mouse_on;
using terminal_restore::open_winch_pipe;
using terminal_restore::remove_handlers;
using terminal_restore::restore;
using terminal_restore::running_terminal;
using terminal_restore::unwrap_stop_handler;
using terminal_restore::winch_pending;
using terminal_restore::winch_pipe;
using terminal_restore::wrap_stop_handler;

class Terminal final : public Display, public ComposedOutput {
  public:
    ~Terminal() override { stop(); }

    bool start(std::string& why) override;
    void stop() override;
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    std::string screen_identity() const override;
    bool take_events(std::vector<Event>& out) override;
    void wait(int timeout_ms, std::span<pollfd> extra, Waiting why) override;
    void beep() override {
        if (screen_) {
            ::beep();
        }
    }
    // Its words are kept for standard error, where they outlast the box.
    void box_shown(const std::string& caption, const std::string& text) override {
        boxes_.push_back(caption + ": " + text);
    }
    ComposedOutput* composed() override { return this; }
    void present(const Screen& screen) override;

  private:
    void prepare_restore();
    void report_boxes();
    void set_up_colours();
    void take_resize(std::vector<Event>& out);
    void draw_row(int row, const Cell* cells, int cols);
    void place_cursor(const Screen& screen);

    bool open_input(std::string& why);
    void close_input();

    SCREEN* screen_ = nullptr;
    // Keys come from standard input, or from the controlling terminal when standard input is
    // redirected.
    int input_fd_ = STDIN_FILENO;
    FILE* input_ = nullptr;
    int cols_ = 0;
    int rows_ = 0;
    bool colour_ = false;
    attr_t attrs_[role_count] = {};
    // Every row is drawn at the next frame, not only the damaged ones: after start and after the
    // terminal changed size.
    bool draw_all_ = true;
    std::vector<cchar_t> line_;  // a row's cells as the library takes them
    bool cursor_shown_ = true;
    Clock::time_point last_frame_{};
    long frames_ = 0;
    Clock::duration present_time_{};  // spent presenting, for the statistics
    Clock::duration longest_gap_{};   // between two frames, for the statistics
    bool stats_ = false;
    terminal_input::Decoder input_decoder_;
    std::vector<pollfd> fds_;
    // Every message box's caption and text, written to standard error once the terminal is
    // given back, so that a refusal can still be read after the window is gone.
    std::vector<std::string> boxes_;
};

void Terminal::prepare_restore() {
    restore.length = 0;
    append_restore(tigetstr(const_cast<char*>("sgr0")));
    append_restore(tigetstr(const_cast<char*>("cnorm")));
    append_restore(tigetstr(const_cast<char*>("rmkx")));
    append_restore(mouse_off);
    append_restore(tigetstr(const_cast<char*>("rmcup")));
}

bool Terminal::start(std::string& why) {
    if (screen_) {
        return true;
    }
    if (!isatty(STDOUT_FILENO)) {
        why = "the terminal display needs a terminal on standard output";
        return false;
    }
    if (!open_input(why)) {
        return false;
    }
    // Wide characters reach the terminal only under the user's (UTF-8) locale.
    std::setlocale(LC_ALL, "");
    restore.input = input_fd_;
    // Not the present modes when another instance runs on this terminal: they are its raw ones.
    restore.have_modes = terminal_modes::take(input_fd_, restore.modes);
    if (!open_winch_pipe()) {
        why = std::string("cannot watch the terminal's size: ") + std::strerror(errno);
        terminal_modes::release();
        close_input();
        return false;
    }
    // Installed before ncurses starts, so that it keeps ours for SIGWINCH.
    install_handlers();
    // The size is the terminal's own, never COLUMNS and LINES from the environment: those are
    // batch mode's screen size, and ncurses would prefer them to the terminal's.
    use_env(FALSE);
    use_tioctl(TRUE);
    screen_ = newterm(nullptr, stdout, input_ ? input_ : stdin);
    if (!screen_) {
        remove_handlers();
        terminal_modes::release();
        close_input();
        const char* term = std::getenv("TERM");
        why = std::string("cannot use the terminal type '") + (term ? term : "") + "'";
        return false;
    }
    set_term(screen_);
    wrap_stop_handler();
    prepare_restore();
    restore.active = 1;
    running_terminal = this;
    install_backstops();

    // Raw: Ctrl+Z, Ctrl+C and Ctrl+S are keys, not signals or flow control.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // The mouse reports come whole to the decoder: ncurses' key for their prefix would take
    // "ESC [ <" where TERM's entry says so, and leave the rest of a report to be typed.
    define_key(nullptr, KEY_MOUSE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    // The mouse reports are asked for and read here, not through ncurses, whose event queue
    // merges or drops presses and releases that arrive together.
    std::fputs(mouse_on, stdout);
    std::fflush(stdout);
    curs_set(0);
    cursor_shown_ = false;
    set_up_colours();
    cols_ = COLS;
    rows_ = LINES;
    draw_all_ = true;
    stats_ = posix::setting("WRSH_STATS") != nullptr;
    frames_ = 0;
    present_time_ = {};
    longest_gap_ = {};
    return true;
}

bool Terminal::open_input(std::string& why) {
    input_fd_ = STDIN_FILENO;
    if (isatty(STDIN_FILENO)) {
        return true;
    }
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    input_ = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!input_) {
        why =
            "standard input is not a terminal and there is no controlling terminal to read keys "
            "from";
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    input_fd_ = fd;
    return true;
}

void Terminal::close_input() {
    if (input_) {
        std::fclose(input_);
        input_ = nullptr;
    }
    input_fd_ = STDIN_FILENO;
}

void Terminal::set_up_colours() {
    colour_ = has_colors() && start_color() == OK && COLOR_PAIRS > role_count;
    bool sixteen = colour_ && COLORS >= 16;
    for (int i = 0; i < role_count; ++i) {
        Look look = look_of(static_cast<Role>(i), sixteen);
        if (colour_) {
            init_pair(static_cast<short>(i + 1), look.fg, look.bg);
            attrs_[i] = COLOR_PAIR(i + 1);
        } else {
            attrs_[i] = look.mono;
        }
    }
}

void Terminal::stop() {
    if (!screen_) {
        return;
    }
    set_term(screen_);
    // endwin leaves the screen and keypad modes ncurses set; the mouse modes are this display's.
    restore.active = 0;
    std::fputs(mouse_off, stdout);
    std::fflush(stdout);
    curs_set(1);
    keypad(stdscr, FALSE);
    // endwin would also give back the terminal's modes as ncurses found them, in the first
    // instance the original ones even while another still runs: it keeps the present ones, and
    // only the last instance to end gives the original ones back.
    def_shell_mode();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    running_terminal = nullptr;
    unwrap_stop_handler();
    remove_handlers();
    if (restore.have_modes) {
        terminal_modes::give_back(input_fd_, restore.modes, TCSADRAIN);
    } else {
        terminal_modes::release();
    }
    close_input();
    report_boxes();
    if (stats_) {
        using std::chrono::milliseconds;
        auto ms = std::chrono::duration_cast<milliseconds>(present_time_).count();
        auto gap = std::chrono::duration_cast<milliseconds>(longest_gap_).count();
        std::fprintf(stderr, "wrsh: %ld frames presented in %lld ms, at most %lld ms apart\n",
                     frames_, static_cast<long long>(ms), static_cast<long long>(gap));
    }
}

// One line each: the text's line breaks and other control characters become blanks.
void Terminal::report_boxes() {
    for (std::string& line : boxes_) {
        std::replace_if(
            line.begin(), line.end(), [](char c) { return c >= 0 && c < ' '; }, ' ');
        std::fprintf(stderr, "wrsh: %s\n", line.c_str());
    }
    boxes_.clear();
}

// The terminal device the screen is drawn on.
std::string Terminal::screen_identity() const {
    const char* device = ttyname(STDOUT_FILENO);
    return device != nullptr ? std::string("tty ") + device : std::string();
}

void Terminal::take_resize(std::vector<Event>& out) {
    winch_pending = 0;
    drain_winch_pipe();
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return;
    }
    if (size.ws_col == cols_ && size.ws_row == rows_) {
        return;
    }
    resizeterm(size.ws_row, size.ws_col);
    cols_ = size.ws_col;
    rows_ = size.ws_row;
    draw_all_ = true;  // everything is drawn again
    Event e;
    e.kind = Event::Kind::resize;
    e.cols = cols_;
    e.rows = rows_;
    out.push_back(e);
}

bool Terminal::take_events(std::vector<Event>& out) {
    if (!screen_) {
        return false;
    }
    size_t before = out.size();
    if (winch_pending) {
        take_resize(out);
    }
    wint_t ch;
    int kind;
    while ((kind = wget_wch(stdscr, &ch)) != ERR) {
        wint_t named = 0;
        bool alt = false;
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
            take_resize(out);
        } else if (kind == KEY_CODE_YES && ch > KEY_MAX &&
                   terminal_sequences::named_key(keyname(static_cast<int>(ch)), named, alt)) {
            input_decoder_.take({named, true, alt}, Clock::now(), out);
        } else {
            input_decoder_.take({ch, kind == KEY_CODE_YES}, Clock::now(), out);
        }
    }
    input_decoder_.finish_read(Clock::now(), out);
    return out.size() > before;
}

void Terminal::wait(int timeout_ms, std::span<pollfd> extra, Waiting) {
    pollfd own[] = {{input_fd_, POLLIN, 0}, {winch_pipe[0], POLLIN, 0}};
    // Wake up in time to take a lone Escape as the key.
    int limit = input_decoder_.wait_limit_ms(Clock::now());
    if (limit >= 0) {
        timeout_ms = timeout_ms < 0 ? limit : std::min(timeout_ms, limit);
    }
    wait_for(own, extra, timeout_ms, fds_);
}

// One call per row: the library takes the row's cells as they are, without moving the cursor.
void Terminal::draw_row(int row, const Cell* cells, int cols) {
    line_.resize(static_cast<size_t>(cols));
    for (int col = 0; col < cols; ++col) {
        wchar_t text[2] = {printable(cells[col].ch), L'\0'};
        auto role = static_cast<int>(cells[col].role);
        attr_t attr = role < role_count ? attrs_[role] : A_NORMAL;
        setcchar(&line_[static_cast<size_t>(col)], text, attr & ~A_COLOR,
                 static_cast<short>(PAIR_NUMBER(attr)), nullptr);
    }
    mvadd_wchnstr(row, 0, line_.data(), cols);
}

void Terminal::place_cursor(const Screen& screen) {
    bool visible = screen.cursor_visible && screen.cursor_col >= 0 && screen.cursor_row >= 0 &&
                   screen.cursor_col < cols_ && screen.cursor_row < rows_;
    if (visible) {
        move(screen.cursor_row, screen.cursor_col);
    }
    if (visible != cursor_shown_) {
        curs_set(visible ? 1 : 0);
        cursor_shown_ = visible;
    }
    leaveok(stdscr, visible ? FALSE : TRUE);
}

void Terminal::present(const Screen& screen) {
    if (!screen_) {
        return;
    }
    auto now = Clock::now();
    int cols = std::min(screen.cols, cols_);
    int rows = std::min(screen.rows, rows_);
    for (int row = 0; row < rows; ++row) {
        if (draw_all_ || screen.damage.row(row)) {
            draw_row(row, &screen.at(0, row), cols);
        }
    }
    draw_all_ = false;
    place_cursor(screen);
    refresh();
    if (frames_ > 0) {
        longest_gap_ = std::max(longest_gap_, now - last_frame_);
    }
    last_frame_ = now;
    ++frames_;
    if (stats_) {
        present_time_ += Clock::now() - now;
    }
}

}  // namespace

std::unique_ptr<Display> make_terminal() {
    return std::make_unique<Terminal>();
}

}  // namespace display
