// Shared parts of the remote-command library: the owned descriptor, the time limit, the waits that
// keep the window served, and the bounded error text.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tolk {

using Clock = std::chrono::steady_clock;

// A socket descriptor closed when its owner goes; -1 is none.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// How long connecting, and then sending the request and reading the answer, may take each.
std::chrono::milliseconds time_limit();
inline Clock::time_point deadline_from_now() {
    return Clock::now() + time_limit();
}

// Waits for `events` on `fd` while the window keeps being served. Returns the events seen, or 0
// once `deadline` has passed.
short wait_until(int fd, short events, Clock::time_point deadline);

// Copies `text` into the caller's field of `size` bytes, cut to fit and always zero-terminated.
void put_text(char* field, int16_t size, std::string_view text);

}  // namespace tolk
