// The remote-command library's answer and receive path against a server on the other end of a
// socket pair that sends any bytes (status byte, error text, output) and then closes the
// connection or resets it: the error text handed on, or the output read back, is exactly what
// the server sent, cut where the library's rules say.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/testing/testing.h"
#include "platform/testing/tolk_testing.h"
#include "platform/tolk.h"

namespace {

[[noreturn]] void fault(const std::string& what, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what.c_str(), got.c_str(),
                 want.c_str());
    std::abort();
}

// Sends `stream`, then either reads the request to its end and closes (an end of stream), or
// closes with the request unread (a reset).
void serve(int fd, std::string_view stream, bool reset) {
    for (size_t sent = 0; sent < stream.size();) {
        ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    char sink[256];
    while (!reset && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

// One server thread for the whole run, serving one input at a time: a thread started per input
// would leave the sanitizers' record of it behind, and a long run would grow without bound.
class Server {
  public:
    Server() {
        std::thread([this] { run(); }).detach();
    }

    // Hands the server its end of the connection; `stream` must live until finish() returns.
    void start(int fd, std::string_view stream, bool reset) {
        std::lock_guard lock(mutex_);
        job_ = Job{fd, stream, reset};
        changed_.notify_all();
    }

    // Waits until the server has closed its end.
    void finish() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }

  private:
    struct Job {
        int fd;
        std::string_view stream;
        bool reset;
    };

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return job_.has_value(); });
            Job job = *job_;
            lock.unlock();
            serve(job.fd, job.stream, job.reset);
            lock.lock();
            job_.reset();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> job_;
};

// What the error field must hold after a refusal: the text up to a newline or zero byte, what
// fits, or the library's own words when the server said nothing.
std::string expected_refusal(std::string_view stream, bool reset, size_t room) {
    std::string want;
    if (stream.empty()) {
        want = std::string("the server ") + (reset ? "reset" : "closed") +
               " the connection unanswered";
    } else {
        std::string_view text = stream.substr(1);
        want = std::string(text.substr(0, std::min({text.find('\n'), text.find('\0'), room})));
        if (want.empty()) {
            want = "the server refused the command without saying why";
        }
    }
    return want.substr(0, room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool started = [] {
        wintest::reset();
        tolk::testing::set_time_limit(std::chrono::milliseconds(5000));
        return true;
    }();
    static_cast<void>(started);
    // Never destroyed: its thread serves until the process ends.
    static Server& server = *new Server;
    if (size == 0) {
        return 0;
    }
    // The first byte: a reset or an end of stream, the error field's size, the read size.
    bool reset = (bytes[0] & 1) != 0;
    auto error_size = static_cast<int16_t>((bytes[0] & 2) != 0 ? 17 : 128);
    auto read_size = static_cast<int16_t>(1 + (bytes[0] >> 2));
    std::string_view stream(reinterpret_cast<const char*>(bytes) + 1, size - 1);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return 0;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    server.start(ends[1], stream, reset);
    char error_text[128];
    std::memset(error_text, 'x', sizeof error_text);
    int16_t handle =
        tolk::testing::open_on_socket(ends[0], "user", "command", error_text, error_size);
    if (stream.empty() || stream[0] != '\0') {
        if (handle >= 0) {
            fault("refusal", "a handle", "none");
        }
        std::string want = expected_refusal(stream, reset, static_cast<size_t>(error_size) - 1);
        if (std::memchr(error_text, 0, static_cast<size_t>(error_size)) == nullptr ||
            error_text != want) {
            fault("error text", std::string(error_text, static_cast<size_t>(error_size)), want);
        }
        server.finish();
        return 0;
    }
    if (handle < 0) {
        fault("accepted command", error_text, "a handle");
    }
    std::string output;
    char buffer[64];
    int16_t got;
    while ((got = remote_read(handle, buffer, read_size)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    server.finish();
    if (output != stream.substr(1)) {
        fault("output", output, std::string(stream.substr(1)));
    }
    if (got != (reset ? -1 : 0)) {
        fault("end of output", std::to_string(got), reset ? "-1" : "0");
    }
    remote_close(handle);
    return 0;
}
