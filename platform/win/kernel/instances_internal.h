// What the two halves of the instance registry share: the registry's state and the names of
// its sockets. Instances are processes of the same executable. Each running instance has an
// entry in a per-user registry directory: an entry file that it holds an flock on for its whole
// life, so an entry whose lock can be taken belongs to a process that is gone (crashed or killed)
// and is removed, and a Unix socket on which it answers later instances' GetInstanceData
// requests. The registry directory's own lock file serialises looking for instances and
// registering. instance_registry.cpp keeps the directory; instance_requests.cpp asks and answers.
#pragma once

#include <sys/un.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/win.h"
#include "platform/win/kernel/kernel.h"

namespace win::kernel::detail {

using Fd = posix::UniqueFd;

// What fake_instance says an earlier instance holds at `address` (tests).
struct Fake {
    const BYTE* address;
    std::vector<uint8_t> bytes;
};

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

// An instance asking this one, in the state its request and answer have reached: the request
// bytes received so far, the answer and how much of it went out.
struct Asker {
    Fd fd;
    Request request;
    size_t received;
    std::vector<uint8_t> reply;
    size_t sent;
    std::chrono::steady_clock::time_point deadline;
};

struct Registry {
    std::string directory;
    std::string key;  // names this executable's entries
    std::string entry_path;
    std::string socket_path;
    Fd entry;  // flocked while this process runs
    Fd listener;
    timespec last_serve{};
    std::vector<Asker> askers;  // being served, at most a few at a time
};

struct Instances {
    HINSTANCE self = 0;
    HINSTANCE previous = 0;
    std::optional<Registry> registry;
    std::map<HINSTANCE, Fake> fakes;
    win::kernel::ClassLookup classes = nullptr;
};

extern Instances instances;

// The socket on which instance `handle` of the executable `key` answers.
std::string socket_path(const std::string& directory, const std::string& key, int handle);
bool fill_address(sockaddr_un& address, const std::string& path);

}  // namespace win::kernel::detail
