// The program's settings in the environment, all read by one rule: an empty value is unset.
#pragma once

#include <cstdlib>

namespace posix {

// The value of the setting `name`, or null when it is unset or empty.
inline const char* setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace posix
