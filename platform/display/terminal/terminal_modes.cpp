// The instances on one terminal keep what they share in locks on the terminal's device itself,
// each through an open of its own: no file to write (a full disk, a read-only or foreign
// directory, a planted link cannot stand in the way), nothing left stale (the kernel drops a
// lock with its holder, however it ends, a killed one too), and only who can open the terminal
// can place one. The locks are open-file-description ones, so that an instance can ask whether
// anybody else holds one without letting go of its own.
//
// - Byte 0, membership: read-locked by each running instance; the one that can write-lock it is
//   alone.
// - From byte 1 on, the record: every running instance read-locks the byte at 1 + the record of
//   what the raw modes took away from the terminal as the first of them found it, so that the
//   record lasts as long as any of them runs. The raw modes change nothing else: the rest is read
//   from the terminal itself.
// - The whole device's flock, the gate: held while an instance joins or leaves, so that of two
//   that leave at once one sees the other gone.
#include "platform/display/terminal/terminal_modes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "platform/posix/lock.h"
#include "platform/posix/unique_fd.h"

namespace display::terminal_modes {
namespace {

// How long to wait for an instance that is joining or leaving; one that takes longer has hung.
constexpr int lock_limit_ms = 2000;

// What the terminal display's raw modes turn off, with each one's value in a new terminal, which
// is given back when the terminal's own is not known.
struct Flag {
    tcflag_t termios::*field;
    tcflag_t bit;
    bool cooked;
};
constexpr Flag raw_flags[] = {
    {&termios::c_iflag, BRKINT, false}, {&termios::c_iflag, PARMRK, false},
    {&termios::c_iflag, INLCR, false},  {&termios::c_iflag, IGNCR, false},
    {&termios::c_iflag, ICRNL, true},   {&termios::c_iflag, IXON, true},
    {&termios::c_oflag, ONLCR, true},   {&termios::c_lflag, ISIG, true},
    {&termios::c_lflag, ICANON, true},  {&termios::c_lflag, ECHO, true},
    {&termios::c_lflag, ECHONL, false}, {&termios::c_lflag, IEXTEN, true},
};
constexpr int flag_count = static_cast<int>(std::size(raw_flags));

// The record: a bit for each of raw_flags, then the read's minimum count and time, a byte each.
constexpr int min_shift = flag_count;
constexpr int time_shift = flag_count + 8;
constexpr off_t record_span = off_t{1} << (flag_count + 16);
constexpr off_t membership = 0;
constexpr off_t record_start = 1;

off_t record_of(const termios& modes) {
    off_t record = 0;
    for (int i = 0; i < flag_count; ++i) {
        if (modes.*raw_flags[i].field & raw_flags[i].bit) {
            record |= off_t{1} << i;
        }
    }
    return record | off_t{modes.c_cc[VMIN]} << min_shift | off_t{modes.c_cc[VTIME]} << time_shift;
}

void put_back(termios& modes, off_t record) {
    for (int i = 0; i < flag_count; ++i) {
        if (record & (off_t{1} << i)) {
            modes.*raw_flags[i].field |= raw_flags[i].bit;
        } else {
            modes.*raw_flags[i].field &= ~raw_flags[i].bit;
        }
    }
    modes.c_cc[VMIN] = static_cast<cc_t>(record >> min_shift);
    modes.c_cc[VTIME] = static_cast<cc_t>(record >> time_shift);
}

// A new terminal's: the flags cooked, one byte at a time.
off_t cooked_record() {
    off_t record = off_t{1} << min_shift;
    for (int i = 0; i < flag_count; ++i) {
        if (raw_flags[i].cooked) {
            record |= off_t{1} << i;
        }
    }
    return record;
}

bool set_lock(int fd, short type, off_t start) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether no other instance holds the membership lock; a lock the device does not take leaves
// this one alone as well. Takes the write lock when it answers yes.
bool alone(int fd) {
    return set_lock(fd, F_WRLCK, membership) || (errno != EAGAIN && errno != EACCES);
}

// The record the running instances hold, or -1 for none.
off_t held_record(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = record_start;
    lock.l_len = record_span;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK ||
        lock.l_start < record_start || lock.l_start >= record_start + record_span) {
        return -1;
    }
    return lock.l_start - record_start;
}

// The terminal's device opened anew, so that its locks are this instance's own. Found by the
// name of `fd` or of a standard stream on the same terminal: keys may come through /dev/tty,
// which is one device for every terminal.
posix::UniqueFd open_device(int fd) {
    unsigned int device = 0;
    if (::ioctl(fd, TIOCGDEV, &device) != 0) {
        return {};
    }
    for (int named : {fd, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        char path[PATH_MAX];
        if (::ttyname_r(named, path, sizeof path) != 0) {
            continue;
        }
        posix::UniqueFd file(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (file && ::fstat(file.get(), &status) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == makedev(major(device), minor(device))) {
            return file;
        }
    }
    return {};
}

// This process's open of the device, holding its locks while its terminal display runs.
posix::UniqueFd held;

}  // namespace

bool are_raw(const termios& modes) {
    for (const Flag& flag : raw_flags) {
        if (modes.*flag.field & flag.bit) {
            return false;
        }
    }
    return modes.c_cc[VMIN] == 1 && modes.c_cc[VTIME] == 0;
}

// Both decide under the gate when it can be had, and after its time limit without it. The modes
// are read under it too: read before, they could be those of an instance that then gave the
// original ones back as the last to leave.
bool take(int fd, termios& modes) {
    release();
    posix::UniqueFd device = open_device(fd);
    bool gated = device && posix::flock_within(device.get(), LOCK_EX, lock_limit_ms);
    if (::tcgetattr(fd, &modes) != 0) {
        return false;
    }
    off_t record = !device || alone(device.get()) ? -1 : held_record(device.get());
    if (record < 0 && are_raw(modes)) {
        record = cooked_record();
    }
    if (record >= 0) {
        put_back(modes, record);
    }
    // Joined only with both locks, so that a member always holds the record.
    if (device && set_lock(device.get(), F_RDLCK, membership) &&
        set_lock(device.get(), F_RDLCK, record_start + record_of(modes))) {
        if (gated) {
            ::flock(device.get(), LOCK_UN);
        }
        held = std::move(device);
    }
    return true;
}

void give_back(int fd, const termios& modes, int when) {
    if (held) {
        posix::flock_within(held.get(), LOCK_EX, lock_limit_ms);
    }
    if (!held || alone(held.get())) {
        ::tcsetattr(fd, when, &modes);
    }
    release();
}

void release() {
    held.reset();
}

}  // namespace display::terminal_modes
