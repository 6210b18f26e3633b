// Asking and answering between instances: the request and answer protocol on the instances'
// Unix sockets, by which a starting instance takes its previous one's data (for
// GetInstanceData) and window classes in one answer.
#include <link.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// How long a starting instance waits for its previous one's whole answer, and how long an
// instance keeps an asker that has not taken its answer.
constexpr int answer_limit_ms = 1000;
constexpr long serve_interval_ns = 4'000'000;
constexpr uint32_t request_magic = 0x57495253;  // "WIRS"

// An answer: this header, then `pieces` times a PieceHead with its bytes, then `classes` times a
// ClassAnswer.
struct AnswerHead {
    uint32_t magic;
    uint32_t pieces;
    uint32_t classes;
};

struct PieceHead {
    uint64_t offset;
    uint64_t size;
};

// Bounds on what an answer may announce, far above what an executable has.
constexpr uint32_t max_pieces = 64;
constexpr uint32_t max_classes = 1024;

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

// Copies what an earlier instance holds at [data, data + count) out of `bytes`, which it holds
// at `address`; the range must lie in them.
int16_t copy_from(const uint8_t* address, const std::vector<uint8_t>& bytes, BYTE* data,
                  int16_t count) {
    auto begin = reinterpret_cast<uintptr_t>(address);
    auto at = reinterpret_cast<uintptr_t>(data);
    if (at < begin || at - begin > bytes.size() ||
        static_cast<size_t>(count) > bytes.size() - (at - begin)) {
        return 0;
    }
    std::memcpy(data, bytes.data() + (at - begin), static_cast<size_t>(count));
    return count;
}

// Only the executable's writable data is handed out: a range elsewhere is in no piece.
int16_t copy_from_snapshot(const Snapshot& snapshot, BYTE* data, int16_t count) {
    for (const Snapshot::Piece& piece : snapshot.data) {
        uintptr_t address = 0;
        if (address_in(image().writable, piece.offset, piece.bytes.size(), address)) {
            int16_t copied =
                copy_from(reinterpret_cast<const uint8_t*>(address), piece.bytes, data, count);
            if (copied != 0) {
                return copied;
            }
        }
    }
    return 0;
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

template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
    auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Appends [begin, end) of this process's memory. A writable segment holds, besides the program's
// variables, the guard zones a sanitizer may put between them: it is read as plain memory, byte
// by byte (volatile, so that no library copy, which a sanitizer checks, stands in for the loop).
__attribute__((no_sanitize("address"))) void append_memory(std::vector<uint8_t>& out,
                                                           uintptr_t begin, uintptr_t end) {
    size_t at = out.size();
    out.resize(at + (end - begin));
    auto* from = reinterpret_cast<const volatile uint8_t*>(begin);
    for (size_t i = 0; i < end - begin; ++i) {
        out[at + i] = from[i];
    }
}

// The classes this process shares. A procedure outside the executable's code (in a library) means
// nothing to another process, and a name too long to carry cannot be asked for.
std::vector<ClassAnswer> shared_classes() {
    std::vector<ClassAnswer> shared;
    if (instances.classes == nullptr) {
        return shared;
    }
    for (const WNDCLASS& wc : instances.classes()) {
        ClassAnswer answer{};
        if (wc.lpszClassName == nullptr || std::strlen(wc.lpszClassName) >= sizeof answer.name ||
            !offset_in(image().code, reinterpret_cast<uintptr_t>(wc.lpfnWndProc), 1,
                       answer.procedure)) {
            continue;
        }
        answer.wc = wc;
        answer.wc.lpfnWndProc = nullptr;
        answer.wc.lpszMenuName = nullptr;
        answer.wc.lpszClassName = nullptr;
        std::strcpy(answer.name, wc.lpszClassName);
        shared.push_back(answer);
    }
    return shared;
}

// The answer to a whole request: this process's writable data and its classes, as they are now;
// empty for a request that is not one.
std::vector<uint8_t> answer(const Request& request) {
    if (request.magic != request_magic) {
        return {};
    }
    std::vector<ClassAnswer> classes = shared_classes();
    std::vector<uint8_t> reply;
    append(reply, AnswerHead{request_magic, static_cast<uint32_t>(image().writable.size()),
                             static_cast<uint32_t>(classes.size())});
    for (auto [begin, end] : image().writable) {
        append(reply, PieceHead{begin - image().base, end - begin});
        append_memory(reply, begin, end);
    }
    for (const ClassAnswer& answer : classes) {
        append(reply, answer);
    }
    return reply;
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

// Reads the pieces of data an answer announces; each must lie in this process's writable data,
// laid out as the other's since both run the same executable.
bool receive_pieces(int fd, uint32_t count, std::vector<Snapshot::Piece>& pieces,
                    std::chrono::steady_clock::time_point deadline) {
    for (uint32_t i = 0; i < count; ++i) {
        PieceHead head{};
        uintptr_t address = 0;
        if (!receive_all(fd, &head, sizeof head, deadline) ||
            !address_in(image().writable, head.offset, head.size, address)) {
            return false;
        }
        Snapshot::Piece piece{head.offset, std::vector<uint8_t>(head.size)};
        if (!receive_all(fd, piece.bytes.data(), piece.bytes.size(), deadline)) {
            return false;
        }
        pieces.push_back(std::move(piece));
    }
    return true;
}

// Reads the classes an answer announces, their procedures translated to this process's code.
bool receive_classes(int fd, uint32_t count, std::vector<Snapshot::Class>& classes,
                     std::chrono::steady_clock::time_point deadline) {
    for (uint32_t i = 0; i < count; ++i) {
        ClassAnswer answer{};
        uintptr_t procedure = 0;
        if (!receive_all(fd, &answer, sizeof answer, deadline) ||
            std::memchr(answer.name, 0, sizeof answer.name) == nullptr ||
            !address_in(image().code, answer.procedure, 1, procedure)) {
            return false;
        }
        WNDCLASS wc = answer.wc;
        wc.lpfnWndProc = reinterpret_cast<WINDOWPROC>(procedure);
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = nullptr;
        classes.push_back(Snapshot::Class{answer.name, wc});
    }
    return true;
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

namespace win::kernel::detail {

bool take_snapshot(HINSTANCE handle, Snapshot& snapshot) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_limit_ms);
    Fd socket = send_request(handle, Request{request_magic}, deadline);
    AnswerHead head{};
    Snapshot taken;
    if (!socket || !receive_all(socket.get(), &head, sizeof head, deadline) ||
        head.magic != request_magic || head.pieces > max_pieces || head.classes > max_classes ||
        !receive_pieces(socket.get(), head.pieces, taken.data, deadline) ||
        !receive_classes(socket.get(), head.classes, taken.classes, deadline)) {
        return false;
    }
    snapshot = std::move(taken);
    return true;
}

}  // namespace win::kernel::detail

namespace win::kernel {

void serve_instance_requests() {
    if (instances.registry && time_to_serve(*instances.registry)) {
        answer_instance_requests();
    }
}

void answer_instance_requests() {
    if (!instances.registry) {
        return;
    }
    Registry& registry = *instances.registry;
    auto now = std::chrono::steady_clock::now();
    // Every asker in the listener's queue is taken: none is turned away for the number of others.
    for (;;) {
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

std::chrono::steady_clock::time_point instance_descriptors(std::vector<pollfd>& fds) {
    auto first_limit = std::chrono::steady_clock::time_point::max();
    if (!instances.registry) {
        return first_limit;
    }
    Registry& registry = *instances.registry;
    fds.push_back(pollfd{registry.listener.get(), POLLIN, 0});
    for (const Asker& asker : registry.askers) {
        bool receiving = asker.received < sizeof asker.request;
        fds.push_back(pollfd{asker.fd.get(), static_cast<short>(receiving ? POLLIN : POLLOUT), 0});
        first_limit = std::min(first_limit, asker.deadline);
    }
    return first_limit;
}

void share_classes(ClassList list) {
    instances.classes = list;
}

bool previous_instance_class(const char* name, WNDCLASS& wc) {
    if (name == nullptr || previous_instance() == 0) {
        return false;
    }
    for (const Snapshot::Class& c : instances.earlier.classes) {
        if (strcasecmp(c.name.c_str(), name) == 0) {
            wc = c.wc;
            wc.lpszClassName = name;
            return true;
        }
    }
    return false;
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
        return copy_from(fake->second.address, fake->second.bytes, data, count);
    }
    // What the previous instance holds was taken when this one started; no other is asked.
    if (instance != 0 && instance == instances.previous) {
        return copy_from_snapshot(instances.earlier, data, count);
    }
    return 0;
}
