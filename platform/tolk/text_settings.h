// The text settings of the remote commands' output, WRSH_CHARSET and WRSH_ESCAPES, which the
// run-time reads at start-up. Both are off unless set.
#pragma once

#include <string>

#include "platform/tolk/text_filter.h"

namespace tolk {

// Takes both settings from the environment for the remote commands opened from now on. False,
// with the reason and the settings left as they were, when a value is unknown.
bool read_text_settings(std::string& why);

// The settings a remote command opened now is filtered by.
TextSettings text_settings();

}  // namespace tolk
