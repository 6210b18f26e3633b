// WRSH_BATCH and the stream's sink: the command's output written to a descriptor of ours as each
// block arrives, waiting for a slow reader without receiving more meanwhile.
#include "platform/tolk/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/posix/setting.h"
#include "platform/win.h"
#include "platform/win/platform.h"

namespace tolk {

namespace {

bool stream_mode = false;

// The program ends here, as a signal would end it: the window system's display is given back,
// and nothing else runs, since the output it would wait for has nowhere to go.
[[noreturn]] void end_program(int code) {
    win::stop();
    _exit(code);
}

// A pipe's own description: opened again through /proc, which makes a new one for the same pipe.
// None when that cannot be done (no /proc); the pipe is then written as it is.
UniqueFd own_description(int fd) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return UniqueFd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

// Writes what it can of `size` bytes without waiting: the count, or -1 with errno set.
ssize_t write_some(const StreamSink& sink, const char* from, size_t size) {
    if (sink.socket) {
        return send(sink.fd, from, size, MSG_DONTWAIT);
    }
    return write(sink.fd, from, size);
}

// A reader that has gone: its end of the pipe or socket is closed.
bool reader_gone(int error) {
    return error == EPIPE || error == ECONNRESET;
}

[[noreturn]] void cannot_write(const StreamSink& sink, int error) {
    // With SIGPIPE at its default the write has already ended the program; it is ignored here.
    if (reader_gone(error)) {
        end_program(1);
    }
    stream_failed("cannot write " + sink.name + ": " + error_name(error) + ". It got the first " +
                  std::to_string(sink.written) + " bytes of the output.");
}

}  // namespace

void stream_failed(const std::string& why) {
    MessageBox(0, why.c_str(), "ERROR", MB_OK);
    end_program(1);
}

bool read_stream_setting(std::string& why) {
    const char* value = posix::setting("WRSH_BATCH");
    std::string_view mode = value != nullptr ? value : "";
    if (mode.empty() || mode == "screen") {
        stream_mode = false;
        return true;
    }
    if (mode != "stream") {
        why = "unknown batch mode \"" + std::string(mode) + "\" in WRSH_BATCH (screen or stream)";
        return false;
    }
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISDIR(status.st_mode)) {
        why = "standard input is a directory: with WRSH_BATCH=stream it is the command's input";
        return false;
    }
    // Closed, it would have the output go nowhere, which a stage of a pipeline never means.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        why = "standard output is closed: with WRSH_BATCH=stream it takes the command's output";
        return false;
    }
    stream_mode = true;
    return true;
}

bool streaming() {
    return stream_mode;
}

StreamSink open_sink(int fd, const char* name) {
    StreamSink sink;
    sink.fd = fd;
    sink.name = name;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return sink;
    }
    if (S_ISFIFO(status.st_mode)) {
        sink.own = own_description(fd);
        if (sink.own) {
            sink.fd = sink.own.get();
        }
    }
    sink.socket = S_ISSOCK(status.st_mode);
    return sink;
}

void stream_block(StreamSink& sink, const char* from, const char* to) {
    while (from < to) {
        ssize_t written = write_some(sink, from, static_cast<size_t>(to - from));
        if (written > 0) {
            from += written;
            sink.written += static_cast<uint64_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until(sink.fd, POLLOUT, no_deadline);
        } else if (written < 0 && errno != EINTR) {
            cannot_write(sink, errno);
        }
    }
}

}  // namespace tolk
