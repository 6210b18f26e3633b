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

// What a later instance asks of an earlier one when it starts: everything it may take from it,
// in one answer, so that once it has an earlier instance it can no longer fail to read it.
struct Request {
    uint32_t magic;
};

// A window class as an instance hands it over: its fields with the pointers cleared, which mean
// nothing in another process, its window procedure as an offset from the load address (the same
// code in every instance) and its name. The menu name is not carried: there are no menus.
struct ClassAnswer {
    WNDCLASS wc;
    uint64_t procedure;
    char name[256];
};

// What this instance took from its previous one when it started: that one's writable data, a
// piece per writable segment of the executable at its offset from the load address, and its
// window classes, their procedures at this process's addresses.
struct Snapshot {
    struct Piece {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    struct Class {
        std::string name;
        WNDCLASS wc;
    };
    std::vector<Piece> data;
    std::vector<Class> classes;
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
    std::vector<Asker> askers;  // being served; later ones wait in the listener's queue
};

struct Instances {
    HINSTANCE self = 0;
    HINSTANCE previous = 0;
    Snapshot earlier;  // the previous instance's data and classes
    std::optional<Registry> registry;
    std::map<HINSTANCE, Fake> fakes;
    win::kernel::ClassList classes = nullptr;
};

extern Instances instances;

// The socket on which instance `handle` of the executable `key` answers.
std::string socket_path(const std::string& directory, const std::string& key, int handle);
bool fill_address(sockaddr_un& address, const std::string& path);
// Asks instance `handle` for its data and classes; false when it does not answer, in full, within
// the time limit.
bool take_snapshot(HINSTANCE handle, Snapshot& snapshot);

}  // namespace win::kernel::detail
