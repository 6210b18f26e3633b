// The registry of running instances: the per-user directory, this instance's entry and its
// liveness lock, sweeping out the entries of processes that are gone, and the previous instance.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/lock.h"
#include "platform/posix/user_directory.h"
#include "platform/win.h"
#include "platform/win/kernel/instances_internal.h"
#include "platform/win/kernel/kernel.h"

namespace win::kernel::detail {

Instances instances;

std::string socket_path(const std::string& directory, const std::string& key, int handle) {
    return directory + '/' + key + '.' + std::to_string(handle) + ".sock";
}

}  // namespace win::kernel::detail

namespace {

using namespace win::kernel::detail;

// The instance handle of a program that keeps the registry to itself.
constexpr HINSTANCE private_instance = 1;
constexpr int max_instances = 1024;
constexpr int lock_limit_ms = 2000;
// Askers waiting to be taken; one that finds the queue full tries again until its time limit.
constexpr int queued_askers = 64;

// Instances are those of one executable file: its path and the file's identity, so that a
// program rebuilt at the same path is not asked for data laid out differently.
bool executable_key(std::string& key, std::string& why) {
    char path[PATH_MAX];
    struct stat status {};
    // The running file itself, which a rebuild at the same path does not change.
    if (::realpath("/proc/self/exe", path) == nullptr || ::stat("/proc/self/exe", &status) != 0) {
        why = std::string("cannot find this program's executable: ") + std::strerror(errno);
        return false;
    }
    std::string identity = std::string(path) + '\n' + std::to_string(status.st_dev) + ':' +
                           std::to_string(status.st_ino) + ':' + std::to_string(status.st_size) +
                           ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
                           std::to_string(status.st_mtim.tv_nsec);
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : identity) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    key = hex;
    return true;
}

std::string entry_name(const std::string& key, int handle) {
    return key + '.' + std::to_string(handle) + ".entry";
}

// Splits "<key>.<handle>.entry"; false for any other name.
bool parse_entry_name(const std::string& name, std::string& key, int& handle) {
    const std::string suffix = ".entry";
    size_t dot = name.find('.');
    if (dot == std::string::npos || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    std::string number = name.substr(dot + 1, name.size() - suffix.size() - dot - 1);
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    key = name.substr(0, dot);
    handle = std::stoi(number);
    return true;
}

// The next number in the registry's sequence, kept in its lock file, so that "the most recent
// instance" means the one registered last.
uint64_t next_sequence(int lock) {
    char text[32] = {};
    ssize_t got = ::pread(lock, text, sizeof text - 1, 0);
    uint64_t last = got > 0 ? std::strtoull(text, nullptr, 10) : 0;
    std::string next = std::to_string(last + 1) + '\n';
    // Unsaved, the order may repeat; the handles stay distinct.
    [[maybe_unused]] bool saved =
        ::ftruncate(lock, 0) == 0 &&
        ::pwrite(lock, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
    return last + 1;
}

// An entry of this executable: its handle, and for a running instance its sequence number and
// the screen it shows on.
struct Live {
    int handle;
    bool running;
    uint64_t sequence;
    std::string screen;
};

// Reads "<sequence> <pid>\n<screen>\n" from an entry.
Live read_entry(int fd, int handle) {
    char text[512] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::string content(text, got > 0 ? static_cast<size_t>(got) : 0);
    size_t line = content.find('\n');
    size_t end = line == std::string::npos ? line : content.find('\n', line + 1);
    std::string screen = line == std::string::npos || end == std::string::npos
                             ? ""
                             : content.substr(line + 1, end - line - 1);
    return Live{handle, true, std::strtoull(content.c_str(), nullptr, 10), screen};
}

// Opens `path` without blocking (a FIFO would wait for a writer) and without following a link;
// anything but a regular file is not ours and is left alone.
Fd open_regular(const std::string& path, int flags, mode_t mode = 0) {
    Fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode));
    struct stat status {};
    if (fd && (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        errno = EINVAL;
        return Fd();
    }
    return fd;
}

// Looks at every entry: one whose lock can be taken is stale and goes, with its socket; the
// entries of this executable are returned, a name that is not a regular file as a taken handle.
std::vector<Live> sweep(const std::string& directory, const std::string& own_key) {
    std::vector<Live> live;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return live;
    }
    while (dirent* item = ::readdir(listing)) {
        std::string key;
        int handle = 0;
        if (!parse_entry_name(item->d_name, key, handle)) {
            continue;
        }
        std::string path = directory + '/' + item->d_name;
        Fd entry = open_regular(path, O_RDONLY);
        if (!entry) {
            if (key == own_key) {
                live.push_back({handle, false, 0, {}});
            }
            continue;
        }
        if (::flock(entry.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socket_path(directory, key, handle).c_str());
            ::unlink(path.c_str());
            continue;
        }
        if (key == own_key) {
            live.push_back(read_entry(entry.get(), handle));
        }
    }
    ::closedir(listing);
    return live;
}

int free_handle(const std::vector<Live>& live) {
    for (int handle = 1; handle <= max_instances; ++handle) {
        bool taken = false;
        for (const Live& other : live) {
            taken = taken || other.handle == handle;
        }
        if (!taken) {
            return handle;
        }
    }
    return 0;
}

// The instance registered last among those running on `screen`; none for a screen of its own.
HINSTANCE most_recent(const std::vector<Live>& live, const std::string& screen) {
    const Live* best = nullptr;
    for (const Live& other : live) {
        if (!screen.empty() && other.running && other.screen == screen &&
            (best == nullptr || other.sequence > best->sequence)) {
            best = &other;
        }
    }
    return best != nullptr ? static_cast<HINSTANCE>(best->handle) : 0;
}

bool listen_on(Registry& registry, std::string& why) {
    sockaddr_un address;
    if (!fill_address(address, registry.socket_path)) {
        why = "the instance directory's path is too long for a socket: " + registry.directory;
        return false;
    }
    registry.listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::unlink(registry.socket_path.c_str());
    if (!registry.listener ||
        ::bind(registry.listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(registry.listener.get(), queued_askers) != 0) {
        why = "cannot listen on " + registry.socket_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Creates this instance's entry (locked, holding its sequence number) and its socket.
bool enter(Registry& registry, int handle, uint64_t sequence, const std::string& screen,
           std::string& why) {
    registry.entry_path = registry.directory + '/' + entry_name(registry.key, handle);
    registry.socket_path = socket_path(registry.directory, registry.key, handle);
    registry.entry.reset(::open(registry.entry_path.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!registry.entry || ::flock(registry.entry.get(), LOCK_EX | LOCK_NB) != 0) {
        why = "cannot register in " + registry.entry_path + ": " + std::strerror(errno);
        registry.entry.reset();
        return false;
    }
    std::string text =
        std::to_string(sequence) + ' ' + std::to_string(::getpid()) + '\n' + screen + '\n';
    if (::write(registry.entry.get(), text.data(), text.size()) !=
        static_cast<ssize_t>(text.size())) {
        why = "cannot write " + registry.entry_path + ": " + std::strerror(errno);
    } else if (listen_on(registry, why)) {
        return true;
    }
    // The entry is held, so the socket path is this instance's, bound or not.
    ::unlink(registry.socket_path.c_str());
    ::unlink(registry.entry_path.c_str());
    registry.entry.reset();
    return false;
}

bool register_instance(const std::string& screen, std::string& why) {
    Registry registry;
    if (!posix::user_directory(registry.directory, why) || !executable_key(registry.key, why)) {
        return false;
    }
    std::string lock_path = registry.directory + "/registry.lock";
    Fd lock = open_regular(lock_path, O_RDWR | O_CREAT, 0600);
    if (!lock || !posix::flock_within(lock.get(), LOCK_EX, lock_limit_ms)) {
        const char* reason = errno == EWOULDBLOCK ? "another process holds it"
                             : errno == EINVAL    ? "not a regular file"
                                                  : std::strerror(errno);
        why = "cannot lock " + lock_path + ": " + reason;
        return false;
    }
    std::vector<Live> live = sweep(registry.directory, registry.key);
    int handle = free_handle(live);
    if (handle == 0) {
        why = "too many instances of this program are running";
        return false;
    }
    if (!enter(registry, handle, next_sequence(lock.get()), screen, why)) {
        return false;
    }
    instances.self = static_cast<HINSTANCE>(handle);
    instances.previous = most_recent(live, screen);
    instances.registry = std::move(registry);
    return true;
}

// The previous instance's data and classes, taken now, after the registry's lock is given back:
// one that does not give them in time is no previous instance, so that this one starts as a
// first instance instead of failing to read it later.
void take_from_previous() {
    if (instances.previous != 0 && !take_snapshot(instances.previous, instances.earlier)) {
        instances.previous = 0;
    }
}

// Ends this instance's registration; the window system's class lookup stays.
void leave() {
    if (instances.registry) {
        ::unlink(instances.registry->socket_path.c_str());
        ::unlink(instances.registry->entry_path.c_str());
    }
    win::kernel::ClassList classes = instances.classes;
    instances = Instances{};
    instances.classes = classes;
}

}  // namespace

namespace win::kernel {

bool start_instances(bool private_registry, const std::string& screen, std::string& why) {
    leave();
    if (private_registry || screen.empty()) {
        instances.self = private_instance;
        return true;
    }
    if (!register_instance(screen, why)) {
        return false;
    }
    take_from_previous();
    return true;
}

void stop_instances() {
    leave();
}

HINSTANCE this_instance() {
    return instances.self;
}

// A later instance creates its windows from the classes of the earlier one, so an earlier
// instance counts only once the window system shares its classes.
HINSTANCE previous_instance() {
    return instances.classes != nullptr ? instances.previous : 0;
}

}  // namespace win::kernel
