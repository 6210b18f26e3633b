// Instances are processes of the same executable. Each running instance has an entry in a
// per-user registry directory: an entry file that it holds an flock on for its whole life, so
// an entry whose lock can be taken belongs to a process that is gone (crashed or killed) and is
// removed, and a Unix socket on which it answers later instances' GetInstanceData requests.
// The registry directory's own lock file serialises looking for instances and registering.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/kernel.h"

namespace {

// The instance handle of a program that keeps the registry to itself.
constexpr HINSTANCE private_instance = 1;
constexpr int max_instances = 1024;
constexpr int ask_limit_ms = 1000;
constexpr int answer_limit_ms = 100;
constexpr long serve_interval_ns = 4'000'000;
constexpr uint32_t request_magic = 0x57495251;  // "WIRQ"

using Fd = posix::UniqueFd;

// What is asked of an instance: `count` bytes at `offset` from its executable's load address,
// or the window class named `name`.
enum class Ask : uint16_t { data = 1, window_class = 2 };

struct Request {
    uint32_t magic;
    Ask kind;
    uint16_t count;
    uint64_t offset;
    char name[256];
};

// A class as an instance answers for it: its window procedure as an offset from the load
// address, the same code in every instance. The menu name is not carried: there are no menus.
struct ClassAnswer {
    uint16_t found;
    UINT style;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    uint64_t procedure;
};

struct Fake {
    const BYTE* address;
    std::vector<uint8_t> bytes;
};

struct Registry {
    std::string directory;
    std::string key;  // names this executable's entries
    std::string entry_path;
    std::string socket_path;
    Fd entry;  // flocked while this process runs
    Fd listener;
    timespec last_serve{};
};

struct Instances {
    HINSTANCE self = 0;
    HINSTANCE previous = 0;
    std::optional<Registry> registry;
    std::map<HINSTANCE, Fake> fakes;
    win::kernel::ClassLookup classes = nullptr;
};

Instances instances;

// The executable as the dynamic loader mapped it: its writable data, where instance data lives,
// and its code, where window procedures live.
struct Image {
    uintptr_t base = 0;
    std::vector<std::pair<uintptr_t, uintptr_t>> writable;  // [begin, end)
    std::vector<std::pair<uintptr_t, uintptr_t>> code;
};

int note_main_program(dl_phdr_info* info, size_t, void* data) {
    auto* image = static_cast<Image*>(data);
    image->base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        if ((segment.p_flags & PF_W) != 0) {
            image->writable.emplace_back(begin, begin + segment.p_memsz);
        }
        if ((segment.p_flags & PF_X) != 0) {
            image->code.emplace_back(begin, begin + segment.p_memsz);
        }
    }
    return 1;  // the main program comes first; the libraries are not looked at
}

const Image& image() {
    static const Image found = [] {
        Image image;
        dl_iterate_phdr(note_main_program, &image);
        return image;
    }();
    return found;
}

bool within(const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges, uintptr_t address,
            size_t count) {
    for (auto [begin, end] : ranges) {
        if (address >= begin && address <= end && count <= end - address) {
            return true;
        }
    }
    return false;
}

// The offset from the load address of `address`, or false when it is not in `ranges`.
bool offset_in(const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges, uintptr_t address,
               size_t count, uint64_t& offset) {
    if (!within(ranges, address, count)) {
        return false;
    }
    offset = address - image().base;
    return true;
}

// The address at `offset` from the load address, or false when [it, +count) is not in `ranges`.
bool address_in(const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges, uint64_t offset,
                size_t count, uintptr_t& address) {
    if (offset > UINTPTR_MAX - image().base) {
        return false;
    }
    address = image().base + static_cast<uintptr_t>(offset);
    return within(ranges, address, count);
}

// Copies what a faked instance holds at [data, data + count); the range must lie in its bytes.
int16_t copy_from_fake(const Fake& fake, BYTE* data, int16_t count) {
    auto begin = reinterpret_cast<uintptr_t>(fake.address);
    auto at = reinterpret_cast<uintptr_t>(data);
    if (at < begin || at - begin > fake.bytes.size() ||
        static_cast<size_t>(count) > fake.bytes.size() - (at - begin)) {
        return 0;
    }
    std::memcpy(data, fake.bytes.data() + (at - begin), static_cast<size_t>(count));
    return count;
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool send_all(int fd, const void* bytes, size_t count,
              std::chrono::steady_clock::time_point deadline) {
    auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t sent = ::send(fd, at, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            at += sent;
            count -= static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool receive_all(int fd, void* bytes, size_t count,
                 std::chrono::steady_clock::time_point deadline) {
    auto* at = static_cast<char*>(bytes);
    while (count > 0) {
        ssize_t got = ::recv(fd, at, count, MSG_DONTWAIT);
        if (got > 0) {
            at += got;
            count -= static_cast<size_t>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Only processes of this user may ask or answer; the directory's mode already says so, and the
// peer's credentials confirm it.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool fill_address(sockaddr_un& address, const std::string& path) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// --- The registry directory ---

bool is_private_directory(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR/wrsh when that is a directory of this user (a variable inherited across a
// change of user is not), else /tmp/wrsh-<uid>. Whichever it is must be a directory of this
// user that nobody else can enter, and not a symbolic link.
bool registry_directory(std::string& directory, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        directory = std::string(runtime) + "/wrsh";
    } else {
        directory = "/tmp/wrsh-" + std::to_string(::geteuid());
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create the instance directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (!is_private_directory(directory)) {
        why = "the instance directory " + directory +
              " is not a private directory of this user (owner, mode 0700, no symbolic link)";
        return false;
    }
    return true;
}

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

std::string socket_path(const std::string& directory, const std::string& key, int handle) {
    return directory + '/' + key + '.' + std::to_string(handle) + ".sock";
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
    if (::ftruncate(lock, 0) != 0 ||
        ::pwrite(lock, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) {
        return last + 1;  // the order may repeat; the handles stay distinct
    }
    return last + 1;
}

struct Live {
    int handle;
    uint64_t sequence;
};

// Looks at every entry: one whose lock can be taken is stale and goes, with its socket; the live
// entries of this executable are returned.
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
        Fd entry(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!entry) {
            continue;
        }
        if (::flock(entry.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socket_path(directory, key, handle).c_str());
            ::unlink(path.c_str());
            continue;
        }
        if (key == own_key) {
            char text[32] = {};
            ssize_t got = ::pread(entry.get(), text, sizeof text - 1, 0);
            live.push_back({handle, got > 0 ? std::strtoull(text, nullptr, 10) : 0});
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

HINSTANCE most_recent(const std::vector<Live>& live) {
    const Live* best = nullptr;
    for (const Live& other : live) {
        if (best == nullptr || other.sequence > best->sequence) {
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
        ::listen(registry.listener.get(), 8) != 0) {
        why = "cannot listen on " + registry.socket_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Creates this instance's entry (locked, holding its sequence number) and its socket.
bool enter(Registry& registry, int handle, uint64_t sequence, std::string& why) {
    registry.entry_path = registry.directory + '/' + entry_name(registry.key, handle);
    registry.socket_path = socket_path(registry.directory, registry.key, handle);
    registry.entry.reset(::open(registry.entry_path.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!registry.entry || ::flock(registry.entry.get(), LOCK_EX | LOCK_NB) != 0) {
        why = "cannot register in " + registry.entry_path + ": " + std::strerror(errno);
        registry.entry.reset();
        return false;
    }
    std::string text = std::to_string(sequence) + ' ' + std::to_string(::getpid()) + '\n';
    if (::write(registry.entry.get(), text.data(), text.size()) !=
            static_cast<ssize_t>(text.size()) ||
        !listen_on(registry, why)) {
        if (why.empty()) {
            why = "cannot write " + registry.entry_path + ": " + std::strerror(errno);
        }
        ::unlink(registry.entry_path.c_str());
        registry.entry.reset();
        return false;
    }
    return true;
}

bool register_instance(std::string& why) {
    Registry registry;
    if (!registry_directory(registry.directory, why) || !executable_key(registry.key, why)) {
        return false;
    }
    std::string lock_path = registry.directory + "/registry.lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0) {
        why = "cannot lock " + lock_path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<Live> live = sweep(registry.directory, registry.key);
    int handle = free_handle(live);
    if (handle == 0) {
        why = "too many instances of this program are running";
        return false;
    }
    if (!enter(registry, handle, next_sequence(lock.get()), why)) {
        return false;
    }
    instances.self = static_cast<HINSTANCE>(handle);
    instances.previous = most_recent(live);
    instances.registry = std::move(registry);
    return true;
}

// Ends this instance's registration; the window system's class lookup stays.
void leave() {
    if (instances.registry) {
        ::unlink(instances.registry->socket_path.c_str());
        ::unlink(instances.registry->entry_path.c_str());
    }
    win::kernel::ClassLookup classes = instances.classes;
    instances = Instances{};
    instances.classes = classes;
}

// --- Asking and answering ---

void answer_data(int fd, const Request& request, std::chrono::steady_clock::time_point deadline) {
    std::vector<uint8_t> reply(sizeof(int16_t));
    int16_t copied = 0;
    uintptr_t address = 0;
    // Only the executable's writable data is handed out; anything else is refused.
    if (request.count > 0 && request.count <= INT16_MAX &&
        address_in(image().writable, request.offset, request.count, address)) {
        copied = static_cast<int16_t>(request.count);
        auto* bytes = reinterpret_cast<const uint8_t*>(address);
        reply.insert(reply.end(), bytes, bytes + copied);
    }
    std::memcpy(reply.data(), &copied, sizeof copied);
    send_all(fd, reply.data(), reply.size(), deadline);
}

void answer_class(int fd, const Request& request, std::chrono::steady_clock::time_point deadline) {
    ClassAnswer reply{};
    const WNDCLASS* wc = nullptr;
    if (instances.classes != nullptr && std::memchr(request.name, 0, sizeof request.name)) {
        wc = instances.classes(request.name);
    }
    // A procedure outside the executable's code (in a library) means nothing to another process.
    if (wc != nullptr &&
        offset_in(image().code, reinterpret_cast<uintptr_t>(wc->lpfnWndProc), 1, reply.procedure)) {
        reply.found = 1;
        reply.style = wc->style;
        reply.cbClsExtra = wc->cbClsExtra;
        reply.cbWndExtra = wc->cbWndExtra;
        reply.hInstance = wc->hInstance;
        reply.hIcon = wc->hIcon;
        reply.hCursor = wc->hCursor;
        reply.hbrBackground = wc->hbrBackground;
    }
    send_all(fd, &reply, sizeof reply, deadline);
}

// Answers one request on `fd` from this process's own data or classes.
void answer(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_limit_ms);
    Request request{};
    if (!peer_is_this_user(fd) || !receive_all(fd, &request, sizeof request, deadline) ||
        request.magic != request_magic) {
        return;
    }
    if (request.kind == Ask::data) {
        answer_data(fd, request, deadline);
    } else if (request.kind == Ask::window_class) {
        answer_class(fd, request, deadline);
    }
}

// Connects to `instance` and sends `request`; an invalid descriptor when it cannot be asked.
Fd send_request(HINSTANCE instance, const Request& request,
                std::chrono::steady_clock::time_point deadline) {
    sockaddr_un address;
    if (!instances.registry || instance == 0 || instance == instances.self ||
        !fill_address(address, socket_path(instances.registry->directory, instances.registry->key,
                                           instance))) {
        return Fd();
    }
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket ||
        (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         (errno != EAGAIN || !wait_ready(socket.get(), POLLOUT, deadline))) ||
        !peer_is_this_user(socket.get()) ||
        !send_all(socket.get(), &request, sizeof request, deadline)) {
        return Fd();
    }
    return socket;
}

std::chrono::steady_clock::time_point ask_deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ask_limit_ms);
}

int16_t ask_data(HINSTANCE instance, BYTE* data, int16_t count) {
    Request request{request_magic, Ask::data, static_cast<uint16_t>(count), 0, {}};
    if (!offset_in(image().writable, reinterpret_cast<uintptr_t>(data), static_cast<size_t>(count),
                   request.offset)) {
        return 0;
    }
    auto deadline = ask_deadline();
    Fd socket = send_request(instance, request, deadline);
    int16_t copied = 0;
    if (!socket || !receive_all(socket.get(), &copied, sizeof copied, deadline) || copied <= 0 ||
        copied > count) {
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(copied));
    if (!receive_all(socket.get(), bytes.data(), bytes.size(), deadline)) {
        return 0;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    return copied;
}

bool time_to_serve(Registry& registry) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    long elapsed = (now.tv_sec - registry.last_serve.tv_sec) * 1'000'000'000L +
                   (now.tv_nsec - registry.last_serve.tv_nsec);
    if (elapsed < serve_interval_ns) {
        return false;
    }
    registry.last_serve = now;
    return true;
}

}  // namespace

namespace win::kernel {

bool start_instances(bool private_registry, std::string& why) {
    leave();
    if (private_registry) {
        instances.self = private_instance;
        return true;
    }
    return register_instance(why);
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

void serve_instance_requests() {
    if (!instances.registry || !time_to_serve(*instances.registry)) {
        return;
    }
    // A few requests per turn at most, so a flood of them cannot stall the window.
    for (int turn = 0; turn < 4; ++turn) {
        Fd asker(::accept4(instances.registry->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!asker) {
            return;
        }
        answer(asker.get());
    }
}

void share_classes(ClassLookup lookup) {
    instances.classes = lookup;
}

bool previous_instance_class(const char* name, WNDCLASS& wc) {
    Request request{request_magic, Ask::window_class, 0, 0, {}};
    if (name == nullptr || std::strlen(name) >= sizeof request.name) {
        return false;
    }
    std::strcpy(request.name, name);
    auto deadline = ask_deadline();
    Fd socket = send_request(previous_instance(), request, deadline);
    ClassAnswer answer{};
    uintptr_t procedure = 0;
    if (!socket || !receive_all(socket.get(), &answer, sizeof answer, deadline) ||
        answer.found != 1 || !address_in(image().code, answer.procedure, 1, procedure)) {
        return false;
    }
    wc = WNDCLASS{answer.style,      reinterpret_cast<WINDOWPROC>(procedure),
                  answer.cbClsExtra, answer.cbWndExtra,
                  answer.hInstance,  answer.hIcon,
                  answer.hCursor,    answer.hbrBackground,
                  nullptr,           name};
    return true;
}

void fake_instance(HINSTANCE instance, const void* address, std::vector<uint8_t> bytes) {
    instances.fakes[instance] = Fake{static_cast<const BYTE*>(address), std::move(bytes)};
}

}  // namespace win::kernel

int16_t GetInstanceData(HINSTANCE instance, BYTE* data, int16_t count) {
    win::log::call("GetInstanceData", instance, static_cast<const void*>(data), count);
    if (count <= 0 || data == nullptr) {
        return 0;
    }
    auto fake = instances.fakes.find(instance);
    if (fake != instances.fakes.end()) {
        return copy_from_fake(fake->second, data, count);
    }
    return ask_data(instance, data, count);
}
