// Stream mode (WRSH_BATCH=stream): the setting, and the sink that writes the command's output, as
// it is received, to a descriptor of ours (standard output) with flow control.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tolk/internal.h"

namespace tolk {

// Takes WRSH_BATCH from the environment: unset, empty or "screen" is the batch mode of the
// screen, "stream" streams. False with the reason when the value is unknown, or when stream mode
// cannot take standard input as the command's input (a directory). A closed standard input is
// opened on /dev/null, so that the command's input ends at once.
bool read_stream_setting(std::string& why);
bool streaming();

// A descriptor the output is streamed to. A pipe is written through a description of its own,
// made non-blocking, so that nothing that shares the original (the shell, the other stages of a
// pipeline) sees its flags change; a socket is sent to without waiting; anything else (a file,
// a device) is written as it is, since a write there does not wait for a reader.
struct StreamSink {
    int fd = -1;
    UniqueFd own;  // the pipe's own description, when fd is that
    bool socket = false;
    std::string name;      // for the message when it cannot be written
    uint64_t written = 0;  // bytes it took
};

// The sink for `fd`, named `name` ("standard output") in messages.
StreamSink open_sink(int fd, const char* name);

// Writes the block from `from` to `to` to `sink` whole. While it is behind (a slow reader), the
// wait serves the window and forwards standard input, but receives nothing, so that the output
// is never buffered beyond the one block. A closed pipe or socket ends the program as it ends a
// remote shell's client: by SIGPIPE, or with exit code 1 where that signal is ignored. Any other
// failure (a full disk) is said once, in a box, and ends the program with exit code 1: the output
// can no longer go where it was asked to.
void stream_block(StreamSink& sink, const char* from, const char* to);

// The stream cannot go on (its output cannot be written, or the connection failed while the
// output came): a box says `why`, and the program ends with exit code 1, so that a script does
// not take a cut output for the whole.
[[noreturn]] void stream_failed(const std::string& why);

}  // namespace tolk
