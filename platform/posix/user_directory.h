// The per-user directory where running instances keep their registry.
#pragma once

#include <string>

namespace posix {

// $XDG_RUNTIME_DIR/wrsh when that variable names a directory of this user (one inherited across
// a change of user does not), else /tmp/wrsh-<uid>; created when missing. False, with the reason,
// when it cannot be created or is not this user's alone (owner, mode 0700, no symbolic link).
bool user_directory(std::string& directory, std::string& why);

}  // namespace posix
