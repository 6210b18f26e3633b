// The transcript (WRSH_TRANSCRIPT=FILE): the file a session appends the command's output to as it
// arrives, and the rules for which file that may be.
#pragma once

#include <optional>
#include <string>

#include "platform/tolk/internal.h"

namespace tolk {

struct Transcript {
    UniqueFd fd;  // not open when none is asked for
    std::string path;
};

// The transcript the setting names, open for appending; one that is not open when the setting is
// unset or empty. Nothing, with the reason in `why`, when the file may not or cannot be used.
std::optional<Transcript> open_transcript(std::string& why);

}  // namespace tolk
