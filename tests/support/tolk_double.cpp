// The stand-in remote-command library: scripted handles, output and results, each call logged.
#include "tests/support/tolk_double.h"

#include <algorithm>
#include <cstring>

#include "platform/tolk.h"

namespace tolk_double {
namespace {

// Plays one scripted remote command: bind() stores the script and installs a table whose functions
// log each call and answer from that script. The state is a single global, so the read position
// belongs to the script and not to a handle. unbind() leaves the state alone, so the log can still
// be read afterwards.
struct State {
    Remote remote;
    size_t next_byte = 0;
    std::vector<std::string> calls;
};

State state;

// Built by appending: prepending to a temporary string (`"\"" + std::string(s)`) makes GCC 12
// warn of an overlapping copy that cannot happen (-Wrestrict) in optimised builds.
std::string quoted(const char* s) {
    if (s == nullptr) {
        return "NULL";
    }
    std::string text = "\"";
    text += s;
    text += '"';
    return text;
}

int16_t open(const char* host, uint16_t port, const char* local_user, const char* remote_user,
             const char* command, char* error_text, int16_t error_size) {
    state.calls.push_back("remote_open(" + quoted(host) + ", " + std::to_string(port) + ", " +
                          quoted(local_user) + ", " + quoted(remote_user) + ", " + quoted(command) +
                          ", " + std::to_string(error_size) + ")");
    // The text is cut to leave room for the final zero: a size of 128 takes at most 127
    // characters, a size of 1 only the zero.
    if (state.remote.handle < 0 && error_size > 0) {
        size_t n = std::min(state.remote.error_text.size(), static_cast<size_t>(error_size) - 1);
        std::memcpy(error_text, state.remote.error_text.data(), n);
        error_text[n] = 0;
    }
    return state.remote.handle;
}

int16_t read(int16_t handle, char* buffer, int16_t count) {
    state.calls.push_back("remote_read(" + std::to_string(handle) + ", " + std::to_string(count) +
                          ")");
    // Reads past the end repeat the same result.
    if (state.next_byte >= state.remote.output.size()) {
        return state.remote.end_result;
    }
    if (state.remote.before_byte) {
        state.remote.before_byte(state.next_byte);
    }
    *buffer = state.remote.output[state.next_byte++];
    return 1;
}

int16_t close(int16_t handle) {
    state.calls.push_back("remote_close(" + std::to_string(handle) + ")");
    if (state.remote.on_close) {
        state.remote.on_close();
    }
    return state.remote.close_result;
}

tolk::proc as_proc(auto fn) {
    return reinterpret_cast<tolk::proc>(fn);
}

// The position is the ordinal: 2 opens, 3 reads, 5 closes.
const tolk::exports table = {
    {nullptr, nullptr, as_proc(open), as_proc(read), nullptr, as_proc(close)}};

}  // namespace

void bind(Remote remote) {
    state = State{std::move(remote), 0, {}};
    tolk::bind(&table);
}

void unbind() {
    tolk::bind(nullptr);
}

// Refers to the live log: later calls extend it and bind() replaces it, so copy it to keep it.
const std::vector<std::string>& calls() {
    return state.calls;
}

}  // namespace tolk_double
