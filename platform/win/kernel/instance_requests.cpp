// Asking and answering between instances: the request and answer protocol on the instances'
// Unix sockets, for GetInstanceData and for the window classes an earlier instance shares.
#include <link.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/kernel/instances_internal.h"
#include "platform/win/kernel/kernel.h"

namespace win::kernel::detail {

bool fill_address(sockaddr_un& address, const std::string& path) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace win::kernel::detail

namespace {

using namespace win::kernel::detail;

constexpr int ask_limit_ms = 1000;
constexpr int answer_limit_ms = 100;
constexpr long serve_interval_ns = 4'000'000;
constexpr size_t max_askers = 16;
constexpr uint32_t request_magic = 0x57495251;  // "WIRQ"

// A class as an instance answers for it: its fields with the pointers cleared, which mean
// nothing in another process, and its window procedure as an offset from the load address, the
// same code in every instance. The menu name is not carried: there are no menus.
struct ClassAnswer {
    uint16_t found;
    WNDCLASS wc;
    uint64_t procedure;
};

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

// Sends or receives all `count` bytes at `at` before `deadline`.
bool transfer_all(int fd, bool sending, char* at, size_t count,
                  std::chrono::steady_clock::time_point deadline) {
    while (count > 0) {
        ssize_t done = sending ? ::send(fd, at, count, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : ::recv(fd, at, count, MSG_DONTWAIT);
        if (done > 0) {
            at += done;
            count -= static_cast<size_t>(done);
        } else if (done == 0 || (errno != EAGAIN && errno != EINTR) ||
                   !wait_ready(fd, sending ? POLLOUT : POLLIN, deadline)) {
            return false;
        }
    }
    return true;
}

bool send_all(int fd, const void* bytes, size_t count,
              std::chrono::steady_clock::time_point deadline) {
    return transfer_all(fd, true, static_cast<char*>(const_cast<void*>(bytes)), count, deadline);
}

bool receive_all(int fd, void* bytes, size_t count,
                 std::chrono::steady_clock::time_point deadline) {
    return transfer_all(fd, false, static_cast<char*>(bytes), count, deadline);
}

// Only processes of this user may ask or answer; the directory's mode already says so, and the
// peer's credentials confirm it.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

std::vector<uint8_t> answer_data(const Request& request) {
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
    return reply;
}

std::vector<uint8_t> answer_class(const Request& request) {
    ClassAnswer reply{};
    const WNDCLASS* wc = nullptr;
    if (instances.classes != nullptr && std::memchr(request.name, 0, sizeof request.name)) {
        wc = instances.classes(request.name);
    }
    // A procedure outside the executable's code (in a library) means nothing to another process.
    if (wc != nullptr &&
        offset_in(image().code, reinterpret_cast<uintptr_t>(wc->lpfnWndProc), 1, reply.procedure)) {
        reply.found = 1;
        reply.wc = *wc;
        reply.wc.lpfnWndProc = nullptr;
        reply.wc.lpszMenuName = nullptr;
        reply.wc.lpszClassName = nullptr;
    }
    auto* bytes = reinterpret_cast<const uint8_t*>(&reply);
    return std::vector<uint8_t>(bytes, bytes + sizeof reply);
}

// The answer to a whole request, from this process's own data or classes; empty for a request
// that is not one.
std::vector<uint8_t> answer(const Request& request) {
    if (request.magic != request_magic) {
        return {};
    }
    if (request.kind == Ask::data) {
        return answer_data(request);
    }
    if (request.kind == Ask::window_class) {
        return answer_class(request);
    }
    return {};
}

// Moves one asker on as far as its socket allows without waiting: reads its request, then
// sends the answer. False once it is done with, answered or not.
bool move_on(Asker& asker) {
    if (asker.received < sizeof asker.request) {
        ssize_t got =
            ::recv(asker.fd.get(), reinterpret_cast<char*>(&asker.request) + asker.received,
                   sizeof asker.request - asker.received, MSG_DONTWAIT);
        if (got <= 0) {
            return got < 0 && (errno == EAGAIN || errno == EINTR);
        }
        asker.received += static_cast<size_t>(got);
        if (asker.received < sizeof asker.request) {
            return true;
        }
        asker.reply = answer(asker.request);
    }
    while (asker.sent < asker.reply.size()) {
        ssize_t done = ::send(asker.fd.get(), asker.reply.data() + asker.sent,
                              asker.reply.size() - asker.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done <= 0) {
            return done < 0 && (errno == EAGAIN || errno == EINTR);
        }
        asker.sent += static_cast<size_t>(done);
    }
    return false;
}

// A Unix socket connects at once or not at all: EAGAIN says the instance's queue of askers is
// full, and it empties as the instance serves them, so the connect is tried again.
bool connect_until(int fd, const sockaddr_un& address,
                   std::chrono::steady_clock::time_point deadline) {
    constexpr timespec pause{0, 1'000'000};
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::nanosleep(&pause, nullptr);
    }
    return true;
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
    if (!socket || !connect_until(socket.get(), address, deadline) ||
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

void serve_instance_requests() {
    if (!instances.registry || !time_to_serve(*instances.registry)) {
        return;
    }
    Registry& registry = *instances.registry;
    auto now = std::chrono::steady_clock::now();
    // New askers while there is room; the rest wait in the listener's queue.
    while (registry.askers.size() < max_askers) {
        Fd fd(::accept4(registry.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            break;
        }
        if (peer_is_this_user(fd.get())) {
            registry.askers.push_back(Asker{
                std::move(fd), {}, 0, {}, 0, now + std::chrono::milliseconds(answer_limit_ms)});
        }
    }
    // Each turn every asker gets one try of its socket, never a wait: a silent or slow one
    // costs a system call, and is dropped at its time limit.
    std::erase_if(registry.askers,
                  [now](Asker& asker) { return now >= asker.deadline || !move_on(asker); });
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
    wc = answer.wc;
    wc.lpfnWndProc = reinterpret_cast<WINDOWPROC>(procedure);
    wc.lpszClassName = name;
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
