// The modes a terminal had before the instances on it took it over, kept in a file of the
// per-user directory that each of them holds a shared lock on while it runs. The lock, not the
// file, says whether any instance runs: the kernel drops it with the process, even one killed.
#include "platform/display/terminal/terminal_modes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/lock.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/user_directory.h"

namespace display::terminal_modes {
namespace {

// How long to wait for an instance that is writing the modes; one that takes longer has hung.
constexpr int lock_limit_ms = 2000;

// This process's shared lock on the file, held while its terminal display runs.
posix::UniqueFd held;

posix::UniqueFd open_file(const std::string& path) {
    posix::UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat status {};
    if (fd && (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        fd.reset();
    }
    return fd;
}

bool read_modes(int fd, termios& modes) {
    return ::pread(fd, &modes, sizeof modes, 0) == static_cast<ssize_t>(sizeof modes);
}

bool write_modes(int fd, const termios& modes) {
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, &modes, sizeof modes, 0) == static_cast<ssize_t>(sizeof modes);
}

}  // namespace

std::string shared_file(int fd) {
    // The terminal itself, also through /dev/tty, which is the same device for every terminal.
    unsigned int device = 0;
    std::string directory;
    std::string unused;
    if (!::isatty(fd) || ::ioctl(fd, TIOCGDEV, &device) != 0 ||
        !posix::user_directory(directory, unused)) {
        return {};
    }
    return directory + "/terminal-" + std::to_string(major(device)) + '-' +
           std::to_string(minor(device)) + ".modes";
}

// The first instance on the terminal (the only one that gets the exclusive lock: nobody holds a
// shared one) writes the present modes; the others wait for its shared lock, which it takes
// only once they are written, and read them. Either way the modes are taken before this
// process changes any, and the lock is kept until the terminal has been given back.
bool take(int fd, termios& modes) {
    release();
    std::string path = shared_file(fd);
    posix::UniqueFd file = path.empty() ? posix::UniqueFd() : open_file(path);
    if (!file) {
        return ::tcgetattr(fd, &modes) == 0;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
        if (::tcgetattr(fd, &modes) != 0) {
            return false;
        }
        if (write_modes(file.get(), modes) &&
            posix::flock_within(file.get(), LOCK_SH, lock_limit_ms)) {
            held = std::move(file);
        }
        return true;
    }
    if (posix::flock_within(file.get(), LOCK_SH, lock_limit_ms) && read_modes(file.get(), modes)) {
        held = std::move(file);
        return true;
    }
    return ::tcgetattr(fd, &modes) == 0;
}

void release() {
    held.reset();
}

}  // namespace display::terminal_modes
