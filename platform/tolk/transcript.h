// The transcript (WRSH_TRANSCRIPT=FILE): the file a session appends the command's output to as it
// arrives, and the rules for which file that may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/tolk/internal.h"

namespace tolk {

struct Transcript {
    UniqueFd fd;  // not open when none is asked for, or once it could not be written
    std::string path;
    uint64_t written = 0;  // bytes of this session's output the file got
};

// The transcript the setting names, open for appending; one that is not open when the setting is
// unset or empty. Nothing, with the reason in `why`, when the file may not or cannot be used.
std::optional<Transcript> open_transcript(std::string& why);

// Appends the bytes from `from` to `to`. When they cannot all be written the transcript stops
// there, and a message box says so once while the output goes on without it. The box serves the
// window, whose handlers may close the session that holds `transcript`: nothing of it is used
// once the box is up.
void record(Transcript& transcript, const char* from, const char* to);

}  // namespace tolk
