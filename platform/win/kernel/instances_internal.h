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

extern Instances instances;

// The socket on which instance `handle` of the executable `key` answers.
std::string socket_path(const std::string& directory, const std::string& key, int handle);
bool fill_address(sockaddr_un& address, const std::string& path);

}  // namespace win::kernel::detail
