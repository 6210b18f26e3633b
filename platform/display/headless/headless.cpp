// The headless display: the screen kept in memory for tests, batch input decoded into key presses,
// batch output printed.
#include "platform/display/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text/utf8.h"

#include "platform/display/keys.h"
#include "platform/display/wait.h"

namespace display {
namespace {

constexpr int16_t answer_ok = 1;
constexpr int test_wait_limit_ms = 50;

// One line on standard error, whatever the box holds.
void write_box_line(const std::string& caption, const std::string& text) {
    std::string line = "wrsh: " + caption + ": " + text;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c >= 0 && c < ' '; }, ' ');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Event key_for(char32_t ch) {
    return key_event(key_of(ch), ch <= 0x7FFF ? static_cast<int16_t>(ch) : int16_t{'?'});
}

Headless::Headless(int cols, int rows, bool batch, bool stream)
    : cols_(cols), rows_(rows), batch_(batch || stream), stream_(stream), input_ended_(stream) {}

Headless::~Headless() = default;

// Batch output that cannot be written (a full disk, the file size limit) is said once on
// standard error: the window's last screen would otherwise be lost without a word.
void Headless::print(const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) {
        return;
    }
    if (!print_failed_) {
        print_failed_ = true;
        std::fprintf(stderr, "wrsh: cannot write the batch output to standard output: %s\n",
                     std::strerror(errno));
    }
}

bool Headless::start(std::string&) {
    return true;
}

void Headless::stop() {
    std::fflush(stdout);
}

bool Headless::take_events(std::vector<Event>& out) {
    if (batch_ && !input_ended_) {
        read_batch_input();
    }
    if (pending_.empty()) {
        return false;
    }
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    return true;
}

void Headless::wait(int timeout_ms, std::span<pollfd> extra, Waiting why) {
    // The end of batch input closes the window only once the program waits for nothing else,
    // so that output still arriving is shown first.
    if (batch_ && input_ended_ && !close_delivered_ && why == Waiting::for_input &&
        pending_.empty()) {
        Event close;
        close.kind = Event::Kind::close;
        pending_.push_back(close);
        close_delivered_ = true;
    }
    if (!pending_.empty()) {
        no_wait(extra);
        return;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    bool watch_input = batch_ && !input_ended_;
    // A test's input is pushed by the test itself between waits, so nothing could end a wait
    // without a limit: it lasts a tick at most, and the test's loop goes on.
    if (!batch_ && (timeout_ms < 0 || timeout_ms > test_wait_limit_ms)) {
        timeout_ms = test_wait_limit_ms;
    }
    wait_for(std::span<pollfd>(&input, watch_input ? 1 : 0), extra, timeout_ms, fds_);
    if (input.revents != 0) {
        input_ready_ = true;
    }
}

void Headless::present(const Screen& screen) {
    bool all = screen.cols != screen_.cols || screen.rows != screen_.rows;
    if (all) {
        screen_.cols = screen.cols;
        screen_.rows = screen.rows;
        screen_.cells = screen.cells;
    } else {
        for (int row = 0; row < screen.rows; ++row) {
            if (screen.damage.row(row)) {
                std::copy_n(&screen.at(0, row), screen.cols, &screen_.at(0, row));
            }
        }
    }
    screen_.cursor_visible = screen.cursor_visible;
    screen_.cursor_col = screen.cursor_col;
    screen_.cursor_row = screen.cursor_row;
    ++presents_;
}

std::optional<int16_t> Headless::answer_box(const std::string& caption, const std::string& text,
                                            uint16_t) {
    if (boxes_as_windows_) {
        return std::nullopt;
    }
    if (stream_) {
        write_box_line(caption, text);
        return answer_ok;
    }
    if (batch_) {
        print("[message box] " + caption + "\n" + text + "\n[end]\n");
        return answer_ok;
    }
    if (answers_.empty()) {
        return answer_ok;
    }
    int16_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void Headless::window_destroyed(const std::string& title,
                                const std::vector<std::string>& client_rows) {
    if (!batch_ || stream_) {
        return;
    }
    std::vector<std::string> rows;
    for (const std::string& row : client_rows) {
        size_t end = row.find_last_not_of(' ');
        rows.push_back(end == std::string::npos ? std::string() : row.substr(0, end + 1));
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    std::string out = "[window] " + title + "\n";
    for (const std::string& row : rows) {
        out += row + "\n";
    }
    print(out + "[end]\n");
}

void Headless::push(const Event& event) {
    pending_.push_back(event);
}

void Headless::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    Event e;
    e.kind = Event::Kind::resize;
    e.cols = cols;
    e.rows = rows;
    pending_.push_back(e);
}

void Headless::script_answers(std::vector<int16_t> answers) {
    answers_.assign(answers.begin(), answers.end());
}

// Reads what standard input holds now, never blocking: poll() first unless wait() already saw
// it readable.
void Headless::read_batch_input() {
    if (!input_ready_) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return;
        }
    }
    input_ready_ = false;
    unsigned char buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        decode(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        input_ended_ = true;
        // An unfinished sequence at the end is taken byte by byte.
        for (char byte : partial_) {
            push_character(static_cast<unsigned char>(byte));
        }
        partial_.clear();
    }
}

void Headless::decode(const unsigned char* bytes, size_t count) {
    std::string data = partial_;
    data.append(reinterpret_cast<const char*>(bytes), count);
    partial_.clear();
    std::string_view rest = data;
    while (!rest.empty()) {
        utf8::Decoded decoded = utf8::decode(rest);
        if (decoded.cut) {
            partial_ = rest;  // may still complete with the next read
            return;
        }
        if (decoded.size == 0) {
            // A byte that begins no character where it stands: Latin-1.
            push_character(static_cast<unsigned char>(rest.front()));
            rest.remove_prefix(1);
        } else {
            push_character(decoded.ch);
            rest.remove_prefix(decoded.size);
        }
    }
}

void Headless::push_character(char32_t ch) {
    pending_.push_back(key_for(ch));
}

}  // namespace display
