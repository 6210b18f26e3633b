// The window system's kernel side: the global-memory handle table and the registry of running
// instances. Called by the window system's start, stop and message retrieval; implemented in
// memory.cpp, instance_registry.cpp and instance_requests.cpp.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

namespace win::kernel {

// Registers this process as a running instance of its executable on `screen` (a display's
// screen identity) and finds the most recent earlier one on the same screen, from which it takes
// at once all that a later instance reads: its data for GetInstanceData and its window classes.
// An earlier instance that does not give them within the time limit (stopped, hung, busy) counts
// as none, so GetInstanceData of a previous instance cannot fail afterwards. An empty `screen`
// (a batch run), like `private_registry` (tests, so that concurrently running test programs never
// see each other), keeps the registry to this process. False, with a one-line reason, when the
// registry cannot be used.
bool start_instances(bool private_registry, const std::string& screen, std::string& why);
void stop_instances();
HINSTANCE this_instance();
HINSTANCE previous_instance();
// Answers other instances' requests; called from message retrieval, cheap when nothing is asked,
// and at most every few milliseconds.
void serve_instance_requests();
// The same at once: after a wait that their descriptors may have ended.
void answer_instance_requests();
// Appends the descriptors on which other instances' requests arrive or move on (the listening
// socket, each asker's), for a wait to watch; returns when the first asker is given up, or
// time_point::max() when none is being served.
std::chrono::steady_clock::time_point instance_descriptors(std::vector<pollfd>& fds);
// Window classes belong to the program, so each instance has those an earlier one registered.
// The window system hands over the list of its classes (lpszClassName valid until the classes
// change), from which this process answers other instances; previous_instance_class fills `wc`
// with the class `name` as the previous instance had it (its procedure translated to this
// process, lpszClassName = `name`, no menu name), false when it had none. Until the window system
// shares its classes, previous_instance() is 0: a later instance could not create its windows.
using ClassList = std::vector<WNDCLASS> (*)();
void share_classes(ClassList list);
bool previous_instance_class(const char* name, WNDCLASS& wc);
// Tests: GetInstanceData(instance, address, n) copies from `bytes` as if `instance` were an
// earlier process with those bytes at `address`.
void fake_instance(HINSTANCE instance, const void* address, std::vector<uint8_t> bytes);

// Frees every block and forgets injected failures.
void reset_memory();
// The next `count` GlobalAlloc calls fail.
void fail_global_alloc(int count);

}  // namespace win::kernel
