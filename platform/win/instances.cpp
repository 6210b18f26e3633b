// Instances: this process's instance handle, the previous instance, and GetInstanceData.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win.h"
#include "platform/win/kernel.h"

namespace {

// The instance handle of a program that keeps the registry to itself.
constexpr HINSTANCE private_instance = 1;

struct Fake {
    const BYTE* address;
    std::vector<uint8_t> bytes;
};

struct Instances {
    HINSTANCE self = 0;
    HINSTANCE previous = 0;
    std::map<HINSTANCE, Fake> fakes;
};

Instances instances;

// Call point for the window system's call log (wired once the log exists).
void log(const std::string& call) {
    static_cast<void>(call);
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

}  // namespace

namespace win::kernel {

bool start_instances(bool private_registry, std::string& why) {
    static_cast<void>(private_registry);
    static_cast<void>(why);
    instances = Instances{};
    instances.self = private_instance;
    return true;
}

void stop_instances() {
    instances = Instances{};
}

HINSTANCE this_instance() {
    return instances.self;
}

HINSTANCE previous_instance() {
    return instances.previous;
}

void serve_instance_requests() {}

void fake_instance(HINSTANCE instance, const void* address, std::vector<uint8_t> bytes) {
    instances.fakes[instance] = Fake{static_cast<const BYTE*>(address), std::move(bytes)};
}

}  // namespace win::kernel

int16_t GetInstanceData(HINSTANCE instance, BYTE* data, int16_t count) {
    log("GetInstanceData(" + std::to_string(instance) + ", " + std::to_string(count) + ")");
    if (count <= 0 || data == nullptr) {
        return 0;
    }
    auto fake = instances.fakes.find(instance);
    if (fake != instances.fakes.end()) {
        return copy_from_fake(fake->second, data, count);
    }
    return 0;
}
