// A stand-in for the remote-command library, bound through tolk::bind: remote_open hands out the
// scripted handle (or refuses with the scripted error text), remote_read hands out the scripted
// output one byte per call and then reports the end of the stream, remote_close returns the
// scripted result. Every call is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolk_double {

struct Remote {
    int16_t handle = 0;      // what remote_open returns; negative refuses
    std::string error_text;  // what a refusal writes into the caller's field (cut to its size)
    std::string output;      // the command's output, bytes zero included
    int16_t end_result = 0;  // what remote_read returns once the output is used up (0 or less)
    int16_t close_result = 0;
    // Runs inside remote_read before byte `index` of the output is handed out, e.g. to type a
    // key or ask for the window to close while the output flows.
    std::function<void(size_t index)> before_byte;
    // Runs inside remote_close before it returns.
    std::function<void()> on_close;
};

// Binds the double with `remote` as its script and empties the log.
void bind(Remote remote);
// Binds the library's own table again.
void unbind();

// The calls made, in order, arguments as the double saw them:
//   remote_open("host", 514, "user", "user", "echo hi ", 128)
//   remote_read(0, 1)
//   remote_close(0)
const std::vector<std::string>& calls();

}  // namespace tolk_double
